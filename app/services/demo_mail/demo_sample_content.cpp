// The demo account's sample mailboxes: two short conversations and four stand-alone messages
// of different kinds, all fictional.

#include "app/services/demo_mail/demo_mail_session.h"
#include "mail/mime/message_builder.h"

namespace wrenlow::app {

using mail::MailAddress;
using mail::MessageBuilder;
using mail::MessagePtr;

namespace {

// Fixed sample correspondents, built once at static initialisation and shared by every call of
// fillSampleContent.
const MailAddress priya{QStringLiteral("Priya Raman"),
                        QStringLiteral("priya.raman@lumenworks.example")};
const MailAddress dad{QStringLiteral("Tomas Varga"),
                      QStringLiteral("tomas.varga@homepost.example")};
const MailAddress digest{QStringLiteral("The Field Notes Digest"),
                         QStringLiteral("digest@fieldnotes.example")};
const MailAddress rail{QStringLiteral("Northline Rail"),
                       QStringLiteral("bookings@northline.example")};
const MailAddress billing{QStringLiteral("Cobalt Hosting Billing"),
                          QStringLiteral("billing@cobalthost.example")};
const MailAddress ci{QStringLiteral("Buildkeeper CI"), QStringLiteral("ci@buildkeeper.example")};

// A very small PDF: enough for the attachment row to show a real file with binary bytes.
QByteArray invoicePdf() {
    // The C-string constructor copies up to the first zero byte, so the content must not contain
    // one.
    QByteArray pdf("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
                   "2 0 obj<</Type/Pages/Kids[]/Count 0>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n");
    return pdf;
}

} // namespace

// Stores nine messages: seven in Inbox and two in Sent, with Archive and Trash left empty. UIDs
// are drawn in order with nextUid, so on a fresh counter they run from 1001 for the invitation to
// 1009 for the build report.
void DemoMailSession::fillSampleContent() {
    // Every date is an offset back from this single instant, so the samples look recent and keep
    // their order relative to one another.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The user's own address, taken from the account, is the sender of the Sent samples and the
    // recipient of all the others.
    const MailAddress me{account()->displayName, account()->email};
    // For example, ago(25, 40) is now minus 92,400 seconds (25 × 3600 + 40 × 60). The qint64 casts
    // keep the products out of int arithmetic.
    const auto ago = [&now](int hours, int minutes = 0) {
        return now.addSecs(-(qint64(hours) * 3600 + qint64(minutes) * 60));
    };

    // Conversation 1: an invitation, the user's reply, and a further answer (unread).
    const quint32 inviteUid = nextUid();
    // The ID is kept so that later messages can point back to it through In-Reply-To and
    // References.
    const QByteArray inviteId = demoMessageId(inviteUid);
    MessageBuilder invite;
    invite.setFrom(priya)
        .setTo({me})
        .setSubject(QStringLiteral("Design review on Thursday?"))
        .setDate(ago(27))
        .setMessageId(inviteId)
        .setText(QStringLiteral(
            "Hi,\n\nWould you join the design review for the new onboarding screens on Thursday "
            "at 10:00? It should take about an hour. I'll bring the prototypes.\n\nPriya"));
    // store receives the same UID that produced the Message-ID, so both identifiers of each sample
    // derive from one number.
    store(Inbox, invite.build(), inviteUid, true);

    const quint32 answerUid = nextUid();
    const QByteArray answerId = demoMessageId(answerUid);
    MessageBuilder answer;
    answer.setFrom(me)
        .setTo({priya})
        .setSubject(QStringLiteral("Re: Design review on Thursday?"))
        .setDate(ago(25, 40))
        .setMessageId(answerId)
        .setInReplyTo(inviteId)
        .setReferences(inviteId)
        .setText(QStringLiteral("Count me in. Could we look at the empty states too?\n"));
    // The user is the sender of this reply, so it is filed in Sent rather than Inbox.
    store(Sent, answer.build(), answerUid, true);

    const quint32 followUid = nextUid();
    MessageBuilder follow;
    // References lists the whole chain, invitation then answer, separated by a space, while
    // In-Reply-To names only the direct parent.
    follow.setFrom(priya)
        .setTo({me})
        .setSubject(QStringLiteral("Re: Design review on Thursday?"))
        .setDate(ago(3, 15))
        .setMessageId(demoMessageId(followUid))
        .setInReplyTo(answerId)
        .setReferences(inviteId + ' ' + answerId)
        .setText(QStringLiteral("Great! Empty states are on the list. Room 4B, see you there."));
    // seen is false, which makes this one of the two unread samples, together with the newsletter.
    store(Inbox, follow.build(), followUid, false);

    // Conversation 2: a family invitation and the user's reply.
    const quint32 familyUid = nextUid();
    const QByteArray familyId = demoMessageId(familyUid);
    MessageBuilder family;
    family.setFrom(dad)
        .setTo({me})
        .setSubject(QStringLiteral("Grandma's 80th \u2014 Sunday lunch"))
        .setDate(ago(50))
        .setMessageId(familyId)
        .setText(QStringLiteral("We're having lunch at the lake house on Sunday at 13:00 for "
                                "Grandma's birthday. Can you bring the photo album?\n\nDad"));
    store(Inbox, family.build(), familyUid, true);

    const quint32 familyReplyUid = nextUid();
    MessageBuilder familyReply;
    familyReply.setFrom(me)
        .setTo({dad})
        .setSubject(QStringLiteral("Re: Grandma's 80th \u2014 Sunday lunch"))
        .setDate(ago(48, 30))
        .setMessageId(demoMessageId(familyReplyUid))
        .setInReplyTo(familyId)
        .setReferences(familyId)
        .setText(QStringLiteral("Wouldn't miss it. The album is already in my bag."));
    // Dated ago(48, 30), which is 90 minutes after the invitation at ago(50).
    store(Sent, familyReply.build(), familyReplyUid, true);

    // A newsletter with an HTML body (unread).
    const quint32 newsUid = nextUid();
    MessageBuilder news;
    // Both setText and setHtml are called, so the builder receives a plain version alongside the
    // HTML.
    news.setFrom(digest)
        .setTo({me})
        .setSubject(QStringLiteral("Field Notes #42: tiny gardens, big harvests"))
        .setDate(ago(6))
        .setMessageId(demoMessageId(newsUid))
        .addHeader("List-Unsubscribe", "<mailto:leave@fieldnotes.example>")
        .setText(QStringLiteral("This week: balcony tomatoes, a rain-barrel how-to and reader "
                                "photos."))
        .setHtml(QStringLiteral(
            "<html><body style=\"font-family:sans-serif\"><h1 style=\"color:#2f6b3a\">Field "
            "Notes #42</h1><p>This week: <b>balcony tomatoes</b>, a rain-barrel how-to and "
            "reader photos.</p><table><tr><td style=\"padding:8px;background:#eef5ee\">Tip of "
            "the week: water in the morning.</td></tr></table><p><a "
            "href=\"https://fieldnotes.example/42\">Read online</a></p></body></html>"));
    // Left unread.
    store(Inbox, news.build(), newsUid, false);

    // A travel booking with an HTML body.
    const quint32 travelUid = nextUid();
    MessageBuilder travel;
    travel.setFrom(rail)
        .setTo({me})
        .setSubject(QStringLiteral("Your booking NL-58213 is confirmed"))
        .setDate(ago(20))
        .setMessageId(demoMessageId(travelUid))
        .setText(QStringLiteral("Booking NL-58213: Harbor City to Pine Valley, Friday 08:12, "
                                "coach 7, seat 42."))
        .setHtml(QStringLiteral(
            "<html><body style=\"font-family:sans-serif\"><h2>Booking confirmed</h2>"
            "<table style=\"border-collapse:collapse\">"
            "<tr><td>Reference</td><td><b>NL-58213</b></td></tr>"
            "<tr><td>From</td><td>Harbor City</td></tr><tr><td>To</td><td>Pine Valley</td></tr>"
            "<tr><td>Departs</td><td>Friday 08:12</td></tr>"
            "<tr><td>Seat</td><td>Coach 7, seat 42</td></tr></table>"
            "<p>Have a pleasant journey.</p></body></html>"));
    store(Inbox, travel.build(), travelUid, true);

    // An invoice with a small binary attachment, flagged.
    const quint32 invoiceUid = nextUid();
    MessageBuilder invoice;
    invoice.setFrom(billing)
        .setTo({me})
        .setSubject(QStringLiteral("Invoice 2291 for November"))
        .setDate(ago(30))
        .setMessageId(demoMessageId(invoiceUid))
        .setText(QStringLiteral("Hello,\n\nYour invoice 2291 of 18.00 EUR is attached. It will "
                                "be charged to your card on file.\n\nCobalt Hosting"))
        .addAttachment(QStringLiteral("invoice-2291.pdf"), "application/pdf", invoicePdf());
    // The fifth argument marks this message flagged; no other sample sets it.
    store(Inbox, invoice.build(), invoiceUid, true, true);

    // An automated build report.
    const quint32 buildUid = nextUid();
    MessageBuilder build;
    build.setFrom(ci)
        .setTo({me})
        .setSubject(QStringLiteral("[garden-app] Build #318 passed on main"))
        .setDate(ago(1, 5))
        .setMessageId(demoMessageId(buildUid))
        .addHeader("Auto-Submitted", "auto-generated")
        .setText(QStringLiteral("Build #318 passed.\n\nBranch: main\nCommit: 4e1c9ab\nTests: "
                                "412 passed, 0 failed\nDuration: 3m 41s\n"));
    // At ago(1, 5) this is the newest of the Inbox samples; the next newest is the follow-up at
    // ago(3, 15).
    store(Inbox, build.build(), buildUid, true);
}

} // namespace wrenlow::app
