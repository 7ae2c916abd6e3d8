/*
 * Declares the Spaces settings page, which holds the theme object by reference and exposes its
 * swatches, editor rows and New Space button through getters.
 */
#pragma once

#include "app/ui/settings/settings_page.h"

#include <QList>

class QPushButton;

namespace wrenlow::app {

class Olv;
class SettingsCard;
class ThemeSwatches;
class WorkspaceEditorRow;

// "Spaces": the all-workspaces theme, one editor per workspace and "New Space".
class SpacesPage : public SettingsPage {
    Q_OBJECT

public:
    SpacesPage(MailStore& store, Olv& olv, QWidget* parent = nullptr);

    ThemeSwatches* allWorkspacesSwatches() const { return allSwatches_; }
    const QList<WorkspaceEditorRow*>& editors() const { return editors_; }
    QPushButton* newSpaceButton() const { return newSpace_; }

protected:
    void refresh() override;

private:
    // A reference, so the Olv must outlive the page.
    Olv& olv_;
    ThemeSwatches* allSwatches_;
    SettingsCard* editorCard_;
    // Holds one row per store workspace, in the store's order; refresh() grows and shrinks it from
    // the end.
    QList<WorkspaceEditorRow*> editors_;
    QPushButton* newSpace_;
};

} // namespace wrenlow::app
