/*
 * Implements the editor row for one workspace, plus two emoji helpers. The row keeps a copy of the
 * workspace in workspace_ and its position in index_, both replaced by setWorkspace. Each
 * control's handler copies workspace_, changes one field and passes the copy to save(). save()
 * keeps it locally and spawns the store's updateWorkspace for index_. nextWorkspaceEmoji walks a
 * fixed cycle of emoji, and shownWorkspaceEmoji falls back to ✨.
 */
#include "app/ui/settings/workspace_editor_row.h"

#include "app/state/mail_store.h"
#include "app/ui/settings/account_picker.h"
#include "app/ui/settings/settings_style.h"
#include "app/ui/settings/theme_swatches.h"
#include "app/ui/sidebar/workspace_glyph.h"
#include "app/ui/widgets/window_context.h"
#include "platform/async/spawn.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace wrenlow::app {

namespace {

const QStringList& emojiCycle() {
    // A static list of 16 entries, built on the first call.
    static const QStringList cycle{
        QStringLiteral("🌊"),    QStringLiteral("🏠"),    QStringLiteral("💼"),
        QStringLiteral("🎨"),    QStringLiteral("🎧"),    QStringLiteral("📚"),
        QStringLiteral("🔬"),    QStringLiteral("✨"),    QStringLiteral("🌙"),
        QStringLiteral("🔥"),    QStringLiteral("🌿"),    QStringLiteral("⚡️"),
        QStringLiteral("🪐"), QStringLiteral("🧪"), QStringLiteral("🎮"),
        QStringLiteral("💡")};
    return cycle;
}

} // namespace

QString nextWorkspaceEmoji(const std::optional<QString>& current) {
    const QStringList& cycle = emojiCycle();
    // A missing emoji and one that isn't in the cycle both give -1, which restarts at the first
    // entry.
    const qsizetype at = current ? cycle.indexOf(*current) : -1;
    if (at < 0) {
        return cycle.first();
    }
    // The cycle wraps: the last entry, index 15, leads back to index 0.
    return cycle[(at + 1) % cycle.size()];
}

QString shownWorkspaceEmoji(const std::optional<QString>& emoji) {
    // An empty string counts the same as no emoji.
    return emoji && !emoji->isEmpty() ? *emoji : QStringLiteral("✨");
}

WorkspaceEditorRow::WorkspaceEditorRow(MailStore& store, int index, QWidget* parent)
    : QWidget(parent), store_(store), index_(index) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(10);
    auto* top = new QHBoxLayout;
    top->setSpacing(10);

    emoji_ = new QPushButton;
    emoji_->setFlat(true);
    emoji_->setProperty("wrenlowRole", QStringLiteral("textButton"));
    emoji_->setFixedSize(36, 36);
    emoji_->setFont(fontOfSize(19));
    emoji_->setStyleSheet(QStringLiteral("QPushButton { padding: 0px; border-radius: 9px; }"));
    emoji_->setToolTip(QStringLiteral("Change emoji"));
    emoji_->setAccessibleName(QStringLiteral("Change emoji"));
    emoji_->setCursor(Qt::PointingHandCursor);
    connect(emoji_, &QPushButton::clicked, this, [this] {
        Workspace changed = workspace_;
        // Cycles from the stored emoji, not the button text, which may be the name's initial.
        changed.emoji = nextWorkspaceEmoji(workspace_.emoji);
        save(changed);
    });
    top->addWidget(emoji_);

    name_ = new QLineEdit;
    name_->setAccessibleName(QStringLiteral("Space name"));
    name_->setPlaceholderText(QStringLiteral("Name"));
    name_->setMinimumWidth(120);
    // A compact field that sits on one line with the picker and the button.
    name_->setStyleSheet(QStringLiteral("QLineEdit { padding: 5px 10px; border-radius: 8px; }"
                                        " QLineEdit:focus { padding: 4px 9px; }"));
    name_->setFont(fontOfSize(13.5, QFont::Medium));
    // editingFinished fires on Return or when the field loses focus.
    connect(name_, &QLineEdit::editingFinished, this, &WorkspaceEditorRow::submitName);
    top->addWidget(name_, 1);

    accounts_ = new AccountPicker(store);
    connect(accounts_, &AccountPicker::selectionChanged, this, [this](const QStringList& ids) {
        Workspace changed = workspace_;
        changed.accountIds = ids;
        save(changed);
    });
    top->addWidget(accounts_);

    delete_ = settings_style::secondaryButton(QStringLiteral("Delete"));
    delete_->setAccessibleName(QStringLiteral("Delete"));
    connect(delete_, &QPushButton::clicked, this, [this] {
        // Removes the workspace at index_ as of the click, that is, the index set by the last
        // setWorkspace.
        platform::spawn(store_.removeWorkspace(index_), QStringLiteral("workspace removal"));
    });
    top->addWidget(delete_);
    column->addLayout(top);

    swatches_ = new ThemeSwatches;
    // The 46 px left margin lines the swatches up past the 36 px emoji button and the 10 px
    // spacing.
    swatches_->setContentsMargins(46, 0, 0, 0);
    connect(swatches_, &ThemeSwatches::picked, this, [this](const QString& key) {
        Workspace changed = workspace_;
        changed.themeKey = key;
        save(changed);
    });
    column->addWidget(swatches_);
}

void WorkspaceEditorRow::setWorkspace(int index, const Workspace& workspace, bool deletable) {
    index_ = index;
    workspace_ = workspace;
    // Without an emoji font the button would show a box; the name's initial stands in, as in
    // the sidebar.
    const QString emoji = shownWorkspaceEmoji(workspace.emoji);
    const QString initial = workspace.name.trimmed().left(1).toUpper();
    // The initial is used only when the emoji can't be drawn and the trimmed name has a first
    // character; a blank name keeps the emoji.
    emoji_->setText(fontsCanShow(emoji, emoji_->font()) || initial.isEmpty() ? emoji : initial);
    // The store's name is written in only while the field isn't focused, or when its text is
    // blank, so a refresh doesn't overwrite what is being typed.
    if (!name_->hasFocus() || name_->text().trimmed().isEmpty()) {
        // Skipping an unchanged text avoids a setText, which would move the cursor and clear the
        // field's undo history.
        if (name_->text() != workspace.name) {
            name_->setText(workspace.name);
        }
    }
    // A workspace with no account list shows an empty selection.
    accounts_->setSelection(workspace.accountIds.value_or(QStringList()));
    delete_->setVisible(deletable);
    swatches_->setChosen(workspace.themeKey);
    setAccessibleName(workspace.name);
}

void WorkspaceEditorRow::submitName() {
    const QString name = name_->text().trimmed();
    if (name.isEmpty()) {
        name_->setText(workspace_.name); // an empty name is never saved
        return;
    }
    // A trimmed name equal to the current one saves nothing.
    if (name == workspace_.name) {
        return;
    }
    Workspace changed = workspace_;
    changed.name = name;
    save(changed);
}

void WorkspaceEditorRow::save(const Workspace& changed) {
    // workspace_ is updated before the store call, so the next edit builds on this change even
    // before setWorkspace brings back the stored state.
    workspace_ = changed;
    platform::spawn(store_.updateWorkspace(index_, changed.name, changed.themeKey,
                                           changed.accountIds, changed.emoji),
                    QStringLiteral("workspace update"));
}

} // namespace wrenlow::app
