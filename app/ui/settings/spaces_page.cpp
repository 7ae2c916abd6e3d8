/*
 * Builds the Spaces settings page from three parts. The first is a card for the theme shared by
 * all workspaces. The second is a card of editor rows kept in step with the store's workspace
 * list. The third is a "New Space" button under them. The swatch and button handlers only start
 * store coroutines through platform::spawn. refresh() reads the store back into the widgets and
 * runs once at the end of construction.
 */
#include "app/ui/settings/spaces_page.h"

#include "app/state/mail_store.h"
#include "app/theme/olv.h"
#include "app/ui/settings/settings_card.h"
#include "app/ui/settings/settings_row.h"
#include "app/ui/settings/settings_style.h"
#include "app/ui/settings/theme_swatches.h"
#include "app/ui/settings/workspace_editor_row.h"
#include "app/ui/sidebar/workspace_glyph.h"
#include "app/ui/widgets/icons.h"
#include "platform/async/spawn.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace wrenlow::app {

SpacesPage::SpacesPage(MailStore& store, Olv& olv, QWidget* parent)
    : SettingsPage(store, QStringLiteral("spaces"), QStringLiteral("Spaces"), parent), olv_(olv) {
    SettingsCard* all = addCard();
    auto* allRow = new QWidget;
    auto* allColumn = new QVBoxLayout(allRow);
    allColumn->setContentsMargins(16, 12, 14, 12);
    allColumn->setSpacing(8);
    const Workspace everything = MailStore::allWorkspaces();
    const QString emoji = everything.emoji.value_or(QString());
    auto* allTitle = settings_style::title(everything.name, 13, QFont::Medium);
    // The emoji leads the name where a font can draw it.
    if (!emoji.isEmpty() && fontsCanShow(emoji, allTitle->font())) {
        allTitle->setText(emoji + QStringLiteral("  ") + everything.name);
    }
    allColumn->addWidget(allTitle);
    allColumn->addWidget(
        settings_style::secondary(QStringLiteral("Theme of the view across every space."), 11.5));
    allSwatches_ = new ThemeSwatches;
    allColumn->addWidget(allSwatches_);
    allRow->setAccessibleName(MailStore::allWorkspaces().name);
    all->addRow(allRow);
    connect(allSwatches_, &ThemeSwatches::picked, this, [this](const QString& key) {
        // Passes -1 as the workspace index for the theme of the all-workspaces view.
        platform::spawn(this->store().setWorkspaceTheme(-1, key),
                        QStringLiteral("all-workspaces theme"));
    });

    editorCard_ = addCard();

    newSpace_ = settings_style::secondaryButton(QStringLiteral("New Space"));
    newSpace_->setIcon(makeIcon(IconKind::plus, olv.text(), 14));
    newSpace_->setAccessibleName(QStringLiteral("New Space"));
    connect(newSpace_, &QPushButton::clicked, this, [this] {
        // A new space starts named "New Space", with the current theme's name from olv_, an empty
        // braced third argument and the ✨ emoji.
        platform::spawn(this->store().addWorkspace(QStringLiteral("New Space"), olv_.t().name, {},
                                                   QStringLiteral("✨")),
                        QStringLiteral("new workspace"));
    });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(newSpace_);
    buttons->addStretch();
    column()->addLayout(buttons);
    finish();
    refresh();
}

void SpacesPage::refresh() {
    allSwatches_->setChosen(MailStore::allWorkspaces().themeKey);
    const QList<Workspace>& workspaces = store().workspaces();
    // Editors are reused by position: surplus rows go from the end and missing rows are appended.
    // With 3 editors and 5 workspaces, rows with indexes 3 and 4 are added. With 5 editors and 2
    // workspaces, the last three are removed.
    while (editors_.size() > workspaces.size()) {
        editorCard_->removeRow(editors_.takeLast());
    }
    while (editors_.size() < workspaces.size()) {
        auto* editor = new WorkspaceEditorRow(store(), int(editors_.size()));
        editors_.append(editor);
        editorCard_->addRow(editor);
    }
    // Delete is offered only while at least two workspaces exist, so the last workspace can't be
    // removed from this page.
    const bool deletable = workspaces.size() >= 2;
    for (int i = 0; i < workspaces.size(); ++i) {
        // Every editor is re-pointed at its index and workspace, because rows are matched by
        // position and a removal earlier in the list shifts the rest.
        editors_[i]->setWorkspace(i, workspaces[i], deletable);
    }
    // With no workspaces, the editor card is hidden rather than shown empty.
    editorCard_->setVisible(!workspaces.isEmpty());
}

} // namespace wrenlow::app
