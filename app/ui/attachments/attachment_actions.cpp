/*
 * Carries out attachment actions: opening, saving to Downloads, saving to a chosen path, and
 * opening a calendar invitation. The open and save entry points each spawn the run coroutine. That
 * coroutine refuses to start while the same message and fetch id are already in the shared running
 * set. It then gets the bytes through attachmentBytes, acts on them, and turns any failure into an
 * error toast. attachmentBusy reads that same set. The save-path picker and file opener are
 * function-local statics that the setters replace for all later actions.
 */
#include "app/ui/attachments/attachment_actions.h"

#include "app/services/mail_session/mail_session.h"
#include "app/state/mail_store.h"
#include "app/ui/attachments/lightbox.h"
#include "app/ui/widgets/toast.h"
#include "platform/async/spawn.h"
#include "platform/error.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QUrl>

namespace wrenlow::app {

namespace {

// The static is created on first use, so a setter called before any action still replaces the
// default.
SavePathPicker& savePicker() {
    static SavePathPicker picker = [](QWidget* context, const QString& suggested) {
        return QFileDialog::getSaveFileName(context, QStringLiteral("Save Attachment"), suggested);
    };
    return picker;
}

FileOpener& fileOpener() {
    static FileOpener opener = [](const QString& path) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    };
    return opener;
}

// Keys of actions whose bytes are still being fetched. The set is shared by run and
// attachmentBusy.
QSet<QString>& running() {
    static QSet<QString> keys;
    return keys;
}

// The key joins the message object's address and the part's fetch id. The same part of the same
// message object always gives the same key; a different MessagePtr object for the same part gives
// a different one.
QString busyKey(const mail::MessagePtr& message, const AttachmentInfo& info) {
    return QString::number(quintptr(message.get())) + QLatin1Char('/') +
           QString::fromLatin1(info.fetchId);
}

void errorToast(QWidget* context, const QString& text) {
    ToastOptions options;
    options.error = true;
    showToast(context, text, options);
}

enum class Kind { open, download, saveAs };

QCoro::Task<> run(QPointer<QWidget> context, QPointer<MailStore> store, Olv* olv,
                  mail::MessagePtr message, AttachmentInfo info, Kind kind) {
    const QString key = busyKey(message, info);
    if (running().contains(key)) {
        co_return;
    }
    running().insert(key);
    const QString name = attachmentFileName(info.fileName);
    QByteArray bytes;
    std::exception_ptr failure;
    // The exception is held instead of handled here, so the key leaves the running set on both the
    // success and failure paths.
    try {
        QCoro::Task<QByteArray> fetching = attachmentBytes(store, message, info);
        bytes = co_await std::move(fetching);
    } catch (...) {
        failure = std::current_exception();
    }
    // The key is removed as soon as the fetch ends. Busy therefore covers only the fetch, not the
    // save panel or file write that follows.
    running().remove(key);
    // If the widget or the store was destroyed during the fetch, nothing is shown, not even an
    // error.
    if (!context || !store) {
        co_return;
    }
    try {
        if (failure) {
            // Rethrowing sends a fetch failure through the same catch, and so the same toast, as
            // failures of the action itself.
            std::rethrow_exception(failure);
        }
        switch (kind) {
        case Kind::open:
            if (isImageAttachment(name)) {
                // Only the open kind dereferences olv. Download and save-as pass a null Olv, which
                // is never touched on their paths.
                showImage(context, *store, *olv, name, bytes);
            } else {
                const QString path = writeOpenedAttachment(name, bytes);
                if (!fileOpener()(path)) {
                    throw Error(QStringLiteral("no application opens %1").arg(name));
                }
            }
            break;
        case Kind::download:
            showToast(context, QStringLiteral("Saved ") + saveBytesToDownloads(name, bytes));
            break;
        case Kind::saveAs: {
            QString suggested;
            // If the Downloads folder cannot be resolved, the suggestion falls back to the bare
            // file name.
            try {
                suggested = QDir(downloadsDirectory()).filePath(name);
            } catch (...) {
                suggested = name;
            }
            const QString path = savePicker()(context, suggested);
            // An empty path means the picker was cancelled; nothing is written and no toast
            // appears.
            if (path.isEmpty()) {
                break;
            }
            // QSaveFile writes to a temporary file and replaces the target only on commit. A
            // failed open, a short write or a failed commit therefore leaves any existing file as
            // it was.
            QSaveFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() ||
                !file.commit()) {
                throw Error(file.errorString());
            }
            showToast(context, QStringLiteral("Saved ") + QFileInfo(path).fileName());
            break;
        }
        }
    } catch (...) {
        const QString text = errorText(std::current_exception());
        // Open failures get one prefix and both save kinds share the other; the rest of the
        // message comes from errorText.
        errorToast(context, (kind == Kind::open ? QStringLiteral("Could not open attachment: ")
                                                : QStringLiteral("Could not save attachment: ")) +
                                text);
    }
}

} // namespace

QCoro::Task<QByteArray> attachmentBytes(QPointer<MailStore> store, mail::MessagePtr message,
                                        AttachmentInfo info) {
    if (!message) {
        throw Error(QStringLiteral("could not decode attachment"));
    }
    // Content already held by the message is used only when it is non-empty; an empty or absent
    // part falls through to a server fetch.
    if (std::optional<QByteArray> held = message->decodedPartContent(info.fetchId);
        held && !held->isEmpty()) {
        co_return *held;
    }
    // A null store yields no session and fails with the same message as missing data.
    const MailStore::SessionPtr session = store ? store->sessionForMessage(message) : nullptr;
    if (!session) {
        throw Error(QStringLiteral("could not decode attachment"));
    }
    const std::optional<MailSession::MailboxInfo> mailbox = store->mailboxForMessage(message);
    QCoro::Task<QByteArray> fetching = session->fetchPart(message, mailbox, info.fetchId);
    const QByteArray bytes = co_await std::move(fetching);
    // An empty fetch result is treated as a failure, so callers never receive zero bytes.
    if (bytes.isEmpty()) {
        throw Error(QStringLiteral("could not decode attachment"));
    }
    co_return bytes;
}

void openAttachment(QWidget* context, MailStore& store, Olv& olv, mail::MessagePtr message,
                    AttachmentInfo info) {
    platform::spawn(run(context, &store, &olv, std::move(message), std::move(info), Kind::open),
                    QStringLiteral("open attachment"));
}

void downloadAttachment(QWidget* context, MailStore& store, mail::MessagePtr message,
                        AttachmentInfo info) {
    platform::spawn(
        run(context, &store, nullptr, std::move(message), std::move(info), Kind::download),
        QStringLiteral("save attachment"));
}

void saveAttachmentAs(QWidget* context, MailStore& store, mail::MessagePtr message,
                      AttachmentInfo info) {
    platform::spawn(
        run(context, &store, nullptr, std::move(message), std::move(info), Kind::saveAs),
        QStringLiteral("save attachment"));
}

// Unlike the other actions, this runs synchronously and is not tracked in the running set.
void openCalendarInvite(QWidget* context, const mail::MimeMessage& message) {
    try {
        const mail::BodyPart* part = calendarInvitePart(message);
        const std::optional<QByteArray> bytes =
            part ? message.decodedPartContent(part->section) : std::nullopt;
        if (!bytes || bytes->isEmpty()) {
            throw Error(QStringLiteral("calendar data is unavailable"));
        }
        const QString path = writeOpenedAttachment(QStringLiteral("invitation.ics"), *bytes);
        if (!fileOpener()(path)) {
            throw Error(QStringLiteral("no application opens calendar invitations"));
        }
    } catch (...) {
        errorToast(context, QStringLiteral("Could not open invitation: ") +
                                errorText(std::current_exception()));
    }
}

MenuEntries attachmentMenuEntries() {
    MenuEntries entries;
    entries.append(MenuEntry{QStringLiteral("preview"), QStringLiteral("Preview Attachment"),
                             IconKind::eye, std::nullopt});
    // This std::nullopt entry sits between the preview item and the two save items.
    entries.append(std::nullopt);
    entries.append(MenuEntry{QStringLiteral("download"), QStringLiteral("Save to Downloads"),
                             IconKind::download, std::nullopt});
    entries.append(MenuEntry{QStringLiteral("saveAs"), QStringLiteral("Save Attachment As…"),
                             IconKind::download, std::nullopt});
    return entries;
}

// The choice must match an id from attachmentMenuEntries; any other string does nothing.
void runAttachmentMenuChoice(QWidget* context, MailStore& store, Olv& olv, mail::MessagePtr message,
                             AttachmentInfo info, const QString& choice) {
    if (choice == QLatin1String("preview")) {
        openAttachment(context, store, olv, std::move(message), std::move(info));
    } else if (choice == QLatin1String("download")) {
        downloadAttachment(context, store, std::move(message), std::move(info));
    } else if (choice == QLatin1String("saveAs")) {
        saveAttachmentAs(context, store, std::move(message), std::move(info));
    }
}

bool attachmentBusy(const mail::MessagePtr& message, const AttachmentInfo& info) {
    return running().contains(busyKey(message, info));
}

void setSavePathPicker(SavePathPicker picker) {
    savePicker() = std::move(picker);
}

void setFileOpener(FileOpener opener) {
    fileOpener() = std::move(opener);
}

} // namespace wrenlow::app
