/*
 * Picks the path of a bundle file to import or export, either through a replacement function
 * installed with setOpenDialog or setSaveDialog or through a Qt file dialog. Each chooser checks
 * its override first; when that is empty it builds a QFileDialog for the caller's window, filtered
 * to the bundle extension and opened in the documents folder. runDialog then turns the dialog's
 * finished signal into a completed future that the caller awaits. The overrides live in
 * function-local statics, so one setting holds for every later call until it is set again.
 */
#include "app/ui/account_transfer/transfer_file_dialogs.h"

#include "platform/async/completer.h"

#include <QCoroFuture>
#include <QFileDialog>
#include <QStandardPaths>

namespace wrenlow::app {

namespace {

// Created on first use and shared by every call; a default-constructed, empty function means no
// override is installed.
TransferFileDialogs::OpenDialog& openOverride() {
    static TransferFileDialogs::OpenDialog dialog;
    return dialog;
}

TransferFileDialogs::SaveDialog& saveOverride() {
    static TransferFileDialogs::SaveDialog dialog;
    return dialog;
}

// The filter lists only names ending in "." plus the extension, with a label in front of the
// pattern in parentheses.
QString nameFilter() {
    return QStringLiteral("Wrenlow account bundles (*.") + TransferFileDialogs::extension +
           QLatin1Char(')');
}

// Runs a window-modal file dialog without a nested event loop: the answer arrives through
// `finished`. A dialog that goes away unanswered (its window closed) counts as cancelled.
QCoro::Task<std::optional<QString>> runDialog(QPointer<QFileDialog> dialog) {
    platform::Completer<std::optional<QString>> answer;
    // The dialog is the connection's context, so the slot cannot run after the dialog is gone. The
    // answer is a path only when the dialog was accepted with at least one selected file;
    // otherwise it is empty, which callers read as cancelled.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [answer, dialog](int result) mutable {
        std::optional<QString> chosen;
        if (result == QDialog::Accepted && dialog && !dialog->selectedFiles().isEmpty()) {
            chosen = dialog->selectedFiles().first();
        }
        answer.complete(chosen);
        // The dialog deletes itself once it has answered, so callers never own it.
        dialog->deleteLater();
    });
    // Covers a dialog destroyed without answering, for example when its window closes; it then
    // counts as cancelled.
    QObject::connect(dialog, &QObject::destroyed,
                     [answer]() mutable { answer.complete(std::optional<QString>()); });
    // open() shows the dialog window-modal and returns at once, so the waiting happens in the
    // co_await below.
    dialog->open();
    co_return co_await answer.future();
}

QCoro::Task<std::optional<QString>> systemOpen(QPointer<QWidget> parent) {
    // Parented to the caller's top-level window so it is modal to that window; with no parent it
    // is a free-standing dialog.
    auto* dialog = new QFileDialog(parent ? parent->window() : nullptr,
                                   QStringLiteral("Import Wrenlow Account Bundle"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // ExistingFile accepts only a file that is already on disk.
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(nameFilter());
    dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    return runDialog(dialog);
}

QCoro::Task<std::optional<QString>> systemSave(QPointer<QWidget> parent, QString title,
                                               QString suggestedName) {
    auto* dialog = new QFileDialog(parent ? parent->window() : nullptr, title);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // AnyFile lets the user type a new name. The default suffix adds the extension when the typed
    // name has none, so "backup" becomes "backup." plus the extension.
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(nameFilter());
    dialog->setDefaultSuffix(TransferFileDialogs::extension);
    dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    // Pre-fills the name field with the suggested file name.
    dialog->selectFile(suggestedName);
    return runDialog(dialog);
}

} // namespace

void TransferFileDialogs::setOpenDialog(OpenDialog dialog) {
    openOverride() = std::move(dialog);
}

void TransferFileDialogs::setSaveDialog(SaveDialog dialog) {
    saveOverride() = std::move(dialog);
}

QCoro::Task<std::optional<QString>> TransferFileDialogs::chooseBundleToOpen(QWidget* parent) {
    // An installed override replaces the system dialog completely and receives the raw parent
    // pointer.
    if (openOverride()) {
        return openOverride()(parent);
    }
    return systemOpen(parent);
}

QCoro::Task<std::optional<QString>>
TransferFileDialogs::chooseBundleToSave(QWidget* parent, QString title, QString suggestedName) {
    if (saveOverride()) {
        return saveOverride()(parent, std::move(title), std::move(suggestedName));
    }
    return systemSave(parent, std::move(title), std::move(suggestedName));
}

} // namespace wrenlow::app
