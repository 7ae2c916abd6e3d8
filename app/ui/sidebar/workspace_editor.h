#pragma once

#include <QCoroTask>
#include <QSet>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>
#include <optional>

class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace wrenlow::app {

class MailStore;
class Olv;

// The workspace editor's content (shown in a 680 × 520 modal): emoji and name, the colour, the
// member accounts, and Delete / Cancel / Create or Save. It closes its modal with a map
// {"name", "theme", "accounts", "emoji"} for Create/Save, "delete" after a confirmed delete,
// and nothing for Cancel.
class WorkspaceEditor : public QWidget {
    Q_OBJECT

public:
    static constexpr int maxHeight = 680;
    static constexpr int width = 520;

    // `index`: the workspace to edit, none for a new one.
    WorkspaceEditor(MailStore& store, const Olv& olv, std::optional<int> index,
                    QWidget* parent = nullptr);

    QLineEdit* nameField() const { return name_; }
    QLineEdit* emojiField() const { return emoji_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* deleteButton() const { return delete_; }
    QString chosenTheme() const { return theme_; }
    QStringList members() const;

    // Create/Save: does nothing while the trimmed name is empty.
    void submit();
    void chooseTheme(const QString& key);
    void toggleMember(const QString& accountId);

Q_SIGNALS:
    void changed();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void closeWith(const QVariant& value);
    static QCoro::Task<> confirmDelete(QPointer<WorkspaceEditor> editor);

    MailStore& store_;
    const Olv& olv_;
    std::optional<int> index_;
    QStringList initialOrder_;
    QSet<QString> members_;
    QString theme_;
    QLineEdit* emoji_;
    QLineEdit* name_;
    QPushButton* save_;
    QPushButton* delete_ = nullptr;
};

// Opens the editor for the workspace at `index` (none: a new workspace) and applies it.
QCoro::Task<> openWorkspaceEditor(QWidget* context, MailStore* store, std::optional<int> index);

} // namespace wrenlow::app
