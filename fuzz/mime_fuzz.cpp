// libFuzzer entry: parses arbitrary bytes as a message and reads everything the program reads
// from a record, then edits and re-renders it.

#include "mail/mime/mime_message.h"

#include <cstddef>
#include <cstdint>

using wrenlow::mail::BodyPart;
using wrenlow::mail::MimeMessage;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto message = MimeMessage::parse(bytes);
    (void)message->headers();
    (void)message->subject();
    (void)message->date();
    (void)message->from();
    (void)message->sender();
    (void)message->replyTo();
    (void)message->to();
    (void)message->cc();
    (void)message->bcc();
    (void)message->messageId();
    (void)message->inReplyTo();
    (void)message->references();
    (void)message->header("Content-Type");
    (void)message->decodeTextPlainPart();
    (void)message->decodeTextHtmlPart();
    (void)message->hasAttachments();
    if (auto root = message->bodyStructure()) {
        int parts = 0;
        root->forEach([&](const BodyPart& part) {
            (void)part.fileName();
            (void)part.charset();
            if (++parts <= 8) { // each call parses the message again
                (void)message->decodedPartContent(part.section);
            }
        });
    }
    for (const auto& attachment : message->attachments()) {
        (void)message->decodedPartContent(attachment.section);
    }
    if (message->render() != bytes) {
        __builtin_trap(); // an unchanged record renders its input byte for byte
    }
    message->setHeader("X-Wrenlow-Envelope-Only", "1");
    (void)MimeMessage::parse(message->render())->subject();
    (void)message->renderWithoutBcc();
    return 0;
}
