#pragma once

#include "app/ui/attachments/attachment_files.h"
#include "app/ui/widgets/olvane_menu.h"
#include "mail/mime/mime_message.h"

#include <QByteArray>
#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace wrenlow::app {

class MailStore;
class Olv;

// The bytes of an attachment: from the message when it holds the part, else fetched from the
// server through the message's session. Fails with "could not decode attachment" when there
// are none.
QCoro::Task<QByteArray> attachmentBytes(QPointer<MailStore> store, mail::MessagePtr message,
                                        AttachmentInfo info);

// Images open in the lightbox (the shell shows it in windows at least 720 wide; narrower
// windows get a full-screen page); other files are written to the private folder and opened
// with the desktop's handler. Failures show "Could not open attachment: ...".
void openAttachment(QWidget* context, MailStore& store, Olv& olv, mail::MessagePtr message,
                    AttachmentInfo info);
// Saves into Downloads ("Saved <name>"; "Could not save attachment: ..." on failure).
void downloadAttachment(QWidget* context, MailStore& store, mail::MessagePtr message,
                        AttachmentInfo info);
// Asks where to save with the save panel ("Save Attachment").
void saveAttachmentAs(QWidget* context, MailStore& store, mail::MessagePtr message,
                      AttachmentInfo info);
// Writes the calendar part to "invitation.ics" in the private folder and opens it.
void openCalendarInvite(QWidget* context, const mail::MimeMessage& message);

// The chip's menu: "Preview Attachment", "Save to Downloads", "Save Attachment As…".
MenuEntries attachmentMenuEntries();
void runAttachmentMenuChoice(QWidget* context, MailStore& store, Olv& olv, mail::MessagePtr message,
                             AttachmentInfo info, const QString& choice);

// Whether an action on this attachment is running (a second one does not start meanwhile).
bool attachmentBusy(const mail::MessagePtr& message, const AttachmentInfo& info);

// What saving asks the user for a path with (default: the save panel). Empty: cancelled.
using SavePathPicker = std::function<QString(QWidget* context, const QString& suggestedPath)>;
void setSavePathPicker(SavePathPicker picker);
// What opening a written file uses (default: the desktop's handler through QDesktopServices).
using FileOpener = std::function<bool(const QString& path)>;
void setFileOpener(FileOpener opener);

} // namespace wrenlow::app
