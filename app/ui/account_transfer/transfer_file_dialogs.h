#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

namespace wrenlow::app {

// The file dialogs of the account transfer, both limited to "wrenlowaccounts" files. They
// answer with the chosen path (none when cancelled) and throw when the dialog failed; the
// screen reads and writes the file itself. Replaceable, so that tests (which run offscreen)
// can answer for the user.
class TransferFileDialogs {
public:
    static inline const QString extension = QStringLiteral("wrenlowaccounts");

    using OpenDialog = std::function<QCoro::Task<std::optional<QString>>(QWidget* parent)>;
    using SaveDialog = std::function<QCoro::Task<std::optional<QString>>(
        QWidget* parent, QString title, QString suggestedName)>;

    // An empty function restores the system dialog.
    static void setOpenDialog(OpenDialog dialog);
    static void setSaveDialog(SaveDialog dialog);

    static QCoro::Task<std::optional<QString>> chooseBundleToOpen(QWidget* parent);
    static QCoro::Task<std::optional<QString>> chooseBundleToSave(QWidget* parent, QString title,
                                                                  QString suggestedName);
};

} // namespace wrenlow::app
