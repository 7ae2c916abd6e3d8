/*
 * Builds the modal form for creating or editing a workspace and turns its result into store calls.
 * The constructor picks edit or new mode from the index, seeds the theme and member set, and ties
 * every swatch and member toggle to the changed signal so one edit refreshes them all. Cancel, the
 * header's close and Save/Create close the enclosing modal through closeWith; Delete first awaits
 * a confirmation. openWorkspaceEditor shows the form, waits for the modal's value and passes it,
 * with the index and name captured before opening, to applyEditor, which adds, updates or removes
 * the workspace.
 */
#include "app/ui/sidebar/workspace_editor.h"

#include "app/models/workspace/workspace_theme.h"
#include "app/services/avatar/avatar_identity.h"
#include "app/state/mail_store.h"
#include "app/theme/olv.h"
#include "app/ui/shell/shell_style.h"
#include "app/ui/sidebar/sidebar_menus.h"
#include "app/ui/sidebar/workspace_editor_parts.h"
#include "app/ui/widgets/family_modal.h"
#include "app/ui/widgets/section_label.h"
#include "app/ui/widgets/sheet_header.h"
#include "app/ui/widgets/window_context.h"
#include "platform/async/spawn.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace wrenlow::app {

namespace {

// Default for the emoji field: its placeholder, and its text for a new workspace or one without an
// emoji.
const QString kEnvelope = QStringLiteral("\u2709\uFE0F");
// Text colour of the Delete button.
const QColor kRed = QColor::fromRgba(0xFFD92D20);

// Runs after the modal has closed, when the store may be gone or disposed, hence the QPointer
// check. Cancel's empty QVariant gives an empty map below and does nothing.
QCoro::Task<> applyEditor(QPointer<MailStore> store, std::optional<int> index, QVariant value,
                          QString editedName) {
    if (!store || store->disposed()) {
        co_return;
    }
    // A delete goes through only if the index still exists and the workspace there still has the
    // name seen when the editor opened; if another workspace now sits at that index, nothing is
    // removed.
    if (value.toString() == QLatin1String("delete")) {
        if (index && *index < store->workspaces().size() &&
            store->workspaces()[*index].name == editedName) {
            co_await store->removeWorkspace(*index);
        }
        co_return;
    }
    const QVariantMap result = value.toMap();
    if (result.isEmpty()) {
        co_return;
    }
    const QString name = result.value(QStringLiteral("name")).toString();
    const QString theme = result.value(QStringLiteral("theme")).toString();
    const QStringList accounts = result.value(QStringLiteral("accounts")).toStringList();
    const QString emoji = result.value(QStringLiteral("emoji")).toString();
    // With an index the existing workspace's fields are replaced; without one a new workspace is
    // added.
    if (index) {
        co_await store->updateWorkspace(*index, name, theme, accounts, emoji);
    } else {
        co_await store->addWorkspace(name, theme, accounts, emoji);
    }
}

} // namespace

WorkspaceEditor::WorkspaceEditor(MailStore& store, const Olv& olv, std::optional<int> index,
                                 QWidget* parent)
    : QWidget(parent), store_(store), olv_(olv), index_(index), emoji_(new QLineEdit(this)),
      name_(new QLineEdit(this)) {
    setObjectName(QStringLiteral("workspaceEditor"));
    setStyleSheet(shell_style::focusRules(olv));
    // A missing or out-of-range index puts the editor in new-workspace mode, and index_ is cleared
    // so confirmDelete and the rest treat it as new.
    const bool editing = index_ && *index_ >= 0 && *index_ < store.workspaces().size();
    if (!editing) {
        index_.reset();
    }
    const Workspace* workspace = editing ? &store.workspaces()[*index_] : nullptr;

    // Initial values: the workspace's, or for a new one the current theme and scope.
    theme_ =
        WorkspaceTheme::byKey(workspace ? workspace->themeKey : store.currentWorkspace().themeKey)
            .key();
    // Starting members: an edited workspace with an explicit list keeps the ids whose account
    // still exists, in stored order; one without a list holds every account; a new workspace
    // starts with the accounts now in scope.
    if (workspace) {
        if (workspace->accountIds) {
            for (const QString& id : *workspace->accountIds) {
                if (store.accountById(id)) {
                    initialOrder_.append(id);
                }
            }
        } else {
            for (const MailStore::AccountPtr& account : store.accountRecords()) {
                initialOrder_.append(account->id);
            }
        }
    } else {
        for (const MailStore::AccountPtr& account : store.scopedAccounts()) {
            initialOrder_.append(account->id);
        }
    }
    // members_ is the live membership that toggles change; initialOrder_ stays fixed and only
    // orders the result in members().
    members_ = QSet<QString>(initialOrder_.cbegin(), initialOrder_.cend());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The header's close button, like Cancel, closes with an empty value, which applyEditor
    // ignores.
    layout->addWidget(new SheetHeader(
        editing ? QStringLiteral("Edit Workspace") : QStringLiteral("New Workspace"), {},
        [this] { closeWith({}); }, this));

    auto* body = new QWidget(this);
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(24, 4, 24, 0);
    bodyLayout->setSpacing(10);

    auto* fields = new QHBoxLayout;
    fields->setSpacing(10);
    emoji_->setAlignment(Qt::AlignCenter);
    emoji_->setPlaceholderText(kEnvelope);
    emoji_->setText(workspace ? workspace->emoji.value_or(kEnvelope) : kEnvelope);
    emoji_->setAccessibleName(QStringLiteral("Workspace emoji"));
    emoji_->setFixedWidth(64);
    emoji_->setFont(fontOfSize(18));
    name_->setPlaceholderText(QStringLiteral("Workspace name"));
    name_->setAccessibleName(QStringLiteral("Workspace name"));
    name_->setText(workspace ? workspace->name : QString());
    name_->setFont(fontOfSize(14));
    fields->addWidget(emoji_);
    fields->addWidget(name_, 1);
    bodyLayout->addLayout(fields);
    connect(name_, &QLineEdit::returnPressed, this, &WorkspaceEditor::submit);

    bodyLayout->addSpacing(8);
    bodyLayout->addWidget(new SectionLabel(QStringLiteral("Workspace color"), body));
    auto* swatches = new QHBoxLayout;
    swatches->setSpacing(4);
    for (const WorkspaceTheme& theme : WorkspaceTheme::all()) {
        auto* swatch = new ThemeSwatch(olv, theme, body);
        swatch->setChosen(theme.key() == theme_);
        connect(swatch, &ThemeSwatch::clicked, this,
                [this, key = theme.key()] { chooseTheme(key); });
        // Each swatch re-checks itself against theme_ on every changed signal, so choosing one
        // theme clears the mark on the previous one.
        connect(this, &WorkspaceEditor::changed, swatch,
                [this, swatch] { swatch->setChosen(swatch->theme().key() == theme_); });
        swatches->addWidget(swatch);
    }
    swatches->addStretch(1);
    bodyLayout->addLayout(swatches);

    bodyLayout->addSpacing(8);
    bodyLayout->addWidget(new SectionLabel(QStringLiteral("Accounts in this workspace"), body));
    if (store.accountRecords().isEmpty()) {
        auto* none = new QLabel(
            QStringLiteral("Add an email account first. You can return here later."), body);
        none->setWordWrap(true);
        none->setAccessibleName(none->text());
        none->setFont(fontOfSize(13));
        QPalette palette = none->palette();
        palette.setColor(QPalette::WindowText, olv.textSecondary());
        none->setPalette(palette);
        bodyLayout->addWidget(none);
        bodyLayout->addStretch(1);
    } else {
        auto* scroll = new QScrollArea(body);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->viewport()->setAutoFillBackground(false);
        auto* list = new QWidget(scroll);
        list->setAutoFillBackground(false);
        auto* listLayout = new QVBoxLayout(list);
        listLayout->setContentsMargins(0, 0, 0, 0);
        listLayout->setSpacing(0);
        for (const MailStore::AccountPtr& account : store.accountRecords()) {
            auto* toggle =
                new MemberToggle(olv, account->id, account->displayName.trimmed(), account->email,
                                 accountColor(*account), account->avatarUrl, list);
            toggle->setMember(members_.contains(account->id));
            connect(toggle, &MemberToggle::clicked, this,
                    [this, id = account->id] { toggleMember(id); });
            // Each toggle likewise re-reads its membership from members_ whenever changed fires.
            connect(this, &WorkspaceEditor::changed, toggle,
                    [this, toggle] { toggle->setMember(members_.contains(toggle->accountId())); });
            listLayout->addWidget(toggle);
        }
        listLayout->addStretch(1);
        scroll->setWidget(list);
        shell_style::clearScrollArea(scroll);
        bodyLayout->addWidget(scroll, 1);
    }
    layout->addWidget(body, 1);

    // Buttons: Delete (editing, two or more workspaces) at the start; Cancel and Create/Save.
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(24, 12, 24, 20);
    buttons->setSpacing(8);
    // Delete appears only when editing and at least two workspaces exist, so the last workspace
    // cannot be removed here.
    if (editing && store.workspaces().size() >= 2) {
        delete_ = new QPushButton(QStringLiteral("Delete"), this);
        delete_->setAccessibleName(delete_->text());
        delete_->setFlat(true);
        delete_->setProperty("wrenlowRole", QStringLiteral("textButton"));
        delete_->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; }").arg(shell_style::css(kRed)));
        // The confirmation runs in a spawned coroutine holding only a QPointer, since the editor
        // may be destroyed while the dialog is open.
        connect(delete_, &QPushButton::clicked, this, [this] {
            platform::spawn(confirmDelete(this), QStringLiteral("workspace delete"));
        });
        buttons->addWidget(delete_);
    }
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setAccessibleName(cancel->text());
    cancel->setFlat(true);
    cancel->setProperty("wrenlowRole", QStringLiteral("textButton"));
    connect(cancel, &QPushButton::clicked, this, [this] { closeWith({}); });
    buttons->addWidget(cancel);
    save_ = new QPushButton(editing ? QStringLiteral("Save") : QStringLiteral("Create"), this);
    save_->setAccessibleName(save_->text());
    save_->setDefault(true);
    connect(save_, &QPushButton::clicked, this, &WorkspaceEditor::submit);
    buttons->addWidget(save_);
    layout->addLayout(buttons);
}

// Example: initial order [b, a], a toggled off and c toggled on gives [b, c]; c's place follows
// the store's account order, not the order of clicks.
QStringList WorkspaceEditor::members() const {
    // Members keep the order they had; newly added ones follow in account order.
    QStringList ordered;
    for (const QString& id : initialOrder_) {
        if (members_.contains(id)) {
            ordered.append(id);
        }
    }
    for (const MailStore::AccountPtr& account : store_.accountRecords()) {
        if (members_.contains(account->id) && !ordered.contains(account->id)) {
            ordered.append(account->id);
        }
    }
    return ordered;
}

void WorkspaceEditor::chooseTheme(const QString& key) {
    theme_ = WorkspaceTheme::byKey(key).key();
    Q_EMIT changed();
}

void WorkspaceEditor::toggleMember(const QString& accountId) {
    // remove returns false when the id was absent, so one call both tests and removes; an absent
    // id is then added.
    if (!members_.remove(accountId)) {
        members_.insert(accountId);
    }
    Q_EMIT changed();
}

// With an empty trimmed name the form stays open and focus returns to the name field. The theme is
// sent as the theme's name, not its key, and the trimmed emoji may be empty.
void WorkspaceEditor::submit() {
    const QString name = name_->text().trimmed();
    if (name.isEmpty()) {
        name_->setFocus(Qt::OtherFocusReason);
        return;
    }
    QVariantMap result;
    result.insert(QStringLiteral("name"), name);
    result.insert(QStringLiteral("theme"), WorkspaceTheme::byKey(theme_).name);
    result.insert(QStringLiteral("accounts"), members());
    result.insert(QStringLiteral("emoji"), emoji_->text().trimmed());
    closeWith(result);
}

void WorkspaceEditor::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Focus is set on a later event-loop turn, after showing has finished; the QPointer skips it
    // if the field is gone by then.
    QTimer::singleShot(0, name_, [field = QPointer<QLineEdit>(name_)] {
        if (field) {
            field->setFocus(Qt::OtherFocusReason);
        }
    });
}

void WorkspaceEditor::closeWith(const QVariant& value) {
    if (FamilyModal* modal = FamilyModal::of(this)) {
        modal->close(value);
    }
}

QCoro::Task<> WorkspaceEditor::confirmDelete(QPointer<WorkspaceEditor> editor) {
    // Checked again because the coroutine runs after the click and the store may have changed
    // since the button was built.
    if (!editor || !editor->index_ || editor->store_.workspaces().size() < 2) {
        co_return;
    }
    const QString name = editor->store_.workspaces()[*editor->index_].name;
    const QString confirm = QStringLiteral("Delete Workspace");
    const QString title = QStringLiteral("Delete Workspace?");
    const QString message = sidebar_menus::deleteWorkspaceFromEditorMessage(name);
    const bool confirmed = co_await showFamilyConfirmation(editor, confirm, message, title);
    // The editor may have closed while the confirmation was shown, so it is checked again before
    // closing with "delete".
    if (confirmed && editor) {
        editor->closeWith(QStringLiteral("delete"));
    }
}

// The index and name are captured before the modal opens so applyEditor can tell whether the same
// workspace still sits at that index afterwards; guard keeps the store checkable after the await.
QCoro::Task<> openWorkspaceEditor(QWidget* context, MailStore* store, std::optional<int> index) {
    QPointer<MailStore> guard(store);
    auto* editor = new WorkspaceEditor(*store, olvOf(context), index);
    const std::optional<int> edited =
        index && *index >= 0 && *index < store->workspaces().size() ? index : std::nullopt;
    const QString editedName = edited ? store->workspaces()[*edited].name : QString();
    const QString barrier = QStringLiteral("Close Workspace Editor");
    const QVariant value = co_await showFamilyModal(
        context, barrier, editor, WorkspaceEditor::maxHeight, WorkspaceEditor::width);
    co_await applyEditor(guard, edited, value, editedName);
}

} // namespace wrenlow::app
