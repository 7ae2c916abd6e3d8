#pragma once

#include "app/models/workspace/workspace.h"

#include <QString>
#include <QWidget>
#include <optional>

class QLineEdit;
class QPushButton;

namespace wrenlow::app {

class AccountPicker;
class MailStore;
class ThemeSwatches;

// The emoji every click on a workspace's emoji button moves to: the next one of the fixed
// cycle (wrapping after the last); an emoji outside the cycle, or none, moves to the first.
QString nextWorkspaceEmoji(const std::optional<QString>& current);
// The emoji a workspace shows (✨ when it has none).
QString shownWorkspaceEmoji(const std::optional<QString>& emoji);

// One workspace in the Spaces page: emoji button, name field, account picker, "Delete" (with
// at least two workspaces) and the theme swatches under them. Every change saves the
// workspace with the changed part and its other fields as they are.
class WorkspaceEditorRow : public QWidget {
    Q_OBJECT

public:
    WorkspaceEditorRow(MailStore& store, int index, QWidget* parent = nullptr);

    // Shows the workspace at `index` (the field keeps what is being typed into it).
    void setWorkspace(int index, const Workspace& workspace, bool deletable);
    int index() const { return index_; }

    QPushButton* emojiButton() const { return emoji_; }
    QLineEdit* nameField() const { return name_; }
    AccountPicker* accountPicker() const { return accounts_; }
    QPushButton* deleteButton() const { return delete_; }
    ThemeSwatches* swatches() const { return swatches_; }

private:
    void save(const Workspace& changed);
    void submitName();

    MailStore& store_;
    int index_;
    Workspace workspace_;
    QPushButton* emoji_;
    QLineEdit* name_;
    AccountPicker* accounts_;
    QPushButton* delete_;
    ThemeSwatches* swatches_;
};

} // namespace wrenlow::app
