// Preparing a composer: reply and reply-all recipients, subject prefixes, the quotation of a
// reply and the forwarded block, reopened drafts and new messages, and the draft-changed rule.

#include "app/ui/composer/compose_preparation.h"
#include "app/ui/composer/text_printing.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::app;

namespace {

QString u(const char* text) {
    return QString::fromUtf8(text);
}

// The headers must end in CRLF, because MIME-Version is appended right after them. The body is
// plain UTF-8 text.
mail::MessagePtr message(const QByteArray& headers, const QByteArray& body = "Hello\r\n") {
    return mail::MimeMessage::parse(headers +
                                    "MIME-Version: 1.0\r\n"
                                    "Content-Type: text/plain; charset=utf-8\r\n\r\n" +
                                    body);
}

} // namespace

TEST(ReplyRecipients, FollowTheSourceAndLeaveTheSenderOut) {
    struct Case {
        const char* name;
        QByteArray headers;
        bool replyAll;
        QStringList expected;
    };
    // Reply-To replaces From even for reply-all, and a plain reply takes only its first address.
    // The user's own address is removed whatever its case, but when that would leave nobody, the
    // sender is put back. Repeats are compared without case, and the first spelling seen, from
    // From, is kept.
    const Case cases[] = {
        {"reply goes to the sender",
         "From: Ann <ann@x.example>\r\nTo: me@y.example\r\n",
         false,
         {u("ann@x.example")}},
        {"Reply-To wins over From",
         "From: Ann <ann@x.example>\r\nReply-To: List <list@x.example>, other@x.example\r\n"
         "To: me@y.example\r\n",
         false,
         {u("list@x.example")}},
        {"reply all adds To and Cc and drops the own address in any case",
         "From: ann@x.example\r\nTo: ME@Y.example, bob@x.example\r\nCc: Me@y.EXAMPLE, "
         "cy@x.example\r\n",
         true,
         {u("ann@x.example"), u("bob@x.example"), u("cy@x.example")}},
        {"reply all with Reply-To keeps the From out",
         "From: ann@x.example\r\nReply-To: list@x.example\r\nTo: me@y.example\r\n",
         true,
         {u("list@x.example")}},
        {"reply all to a message sent to the user alone",
         "From: ann@x.example\r\nTo: me@y.example\r\n",
         true,
         {u("ann@x.example")}},
        {"reply all to the user's own message to nobody else puts the sender back",
         "From: Me <me@y.example>\r\nTo: me@y.example\r\n",
         true,
         {u("me@y.example")}},
        {"repeats are written once",
         "From: ann@x.example\r\nTo: ANN@x.example, bob@x.example\r\n"
         "Cc: bob@x.example\r\n",
         true,
         {u("ann@x.example"), u("bob@x.example")}},
        {"no From and no Reply-To", "To: me@y.example\r\n", false, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(replyRecipients(*message(c.headers), c.replyAll, u("me@y.example")), c.expected)
            << c.name;
    }
}

TEST(SubjectPrefixes, AreNotRepeated) {
    struct Case {
        QString subject;
        QString reply;
        QString forward;
    };
    // "Re:" and "Fwd:" are recognised in any case, with or without a space after the colon. "Reply
    // needed" has no colon, so it gets a prefix. A reply prefix does not stop "Fwd: " from being
    // added, and an empty subject gets the bare prefix.
    const Case cases[] = {
        {u("Lunch"), u("Re: Lunch"), u("Fwd: Lunch")},
        {u("FWD: x"), u("Re: FWD: x"), u("FWD: x")},
        {u("fwd:x"), u("Re: fwd:x"), u("fwd:x")},
        {u("RE: Lunch"), u("RE: Lunch"), u("Fwd: RE: Lunch")},
        {u("re:Lunch"), u("re:Lunch"), u("Fwd: re:Lunch")},
        {u("Reply needed"), u("Re: Reply needed"), u("Fwd: Reply needed")},
        {QString(), u("Re: "), u("Fwd: ")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(replySubject(c.subject), c.reply) << c.subject.toStdString();
        EXPECT_EQ(forwardSubject(c.subject), c.forward) << c.subject.toStdString();
    }
}

TEST(ComposerDate, IsUsEnglishInTheGivenZone) {
    // 23:07 UTC prints as 11:07 PM that day. Berlin in early March is UTC+1, so the same moment is
    // 00:07 the next day, printed as 12:07 AM.
    const QDateTime date = QDateTime::fromString(u("2025-03-04T23:07:00Z"), Qt::ISODate);
    EXPECT_EQ(composerDateText(date, QTimeZone::utc()), u("Mar 4, 2025, 11:07 PM"));
    EXPECT_EQ(composerDateText(date, QTimeZone(QByteArray("Europe/Berlin"))),
              u("Mar 5, 2025, 12:07 AM"));
    EXPECT_EQ(composerDateText(std::nullopt, QTimeZone::utc()), QString());
}

TEST(Forward, BuildsTheForwardedBlock) {
    // The display name contains a comma and is quoted in the header. The forwarded block shows it
    // without the quotes, and its To line lists bare addresses only.
    const auto source = message("From: \"Lee, Ann\" <ann@x.example>\r\n"
                                "To: Bob <bob@x.example>, cy@x.example\r\n"
                                "Subject: FWD: Plans\r\n"
                                "Date: Tue, 04 Mar 2025 15:07:00 +0000\r\n",
                                "First line\r\n\r\nSecond line\r\n");
    // A subject that already starts with "FWD:" is kept as it is, and the forward starts with no
    // recipient.
    const PreparedCompose prepared = prepareForward(*source, QTimeZone::utc());
    EXPECT_EQ(prepared.fields.subject, u("FWD: Plans"));
    EXPECT_TRUE(prepared.fields.to.isEmpty());
    ASSERT_TRUE(prepared.quotedText);
    // The block is a separator line, then From, Date, Subject and To, a blank line, and the body
    // with its CRLFs turned into single newlines.
    EXPECT_EQ(prepared.quotedText->split(QLatin1Char('\n')),
              QStringList({u("---------- Forwarded message ----------"),
                           u("From: Lee, Ann <ann@x.example>"), u("Date: Mar 4, 2025, 3:07 PM"),
                           u("Subject: FWD: Plans"), u("To: bob@x.example, cy@x.example"),
                           QString(), u("First line"), QString(), u("Second line")}));
    EXPECT_EQ(prepared.cursor, PreparedCompose::Cursor::bodyStart);
    EXPECT_FALSE(prepared.focusBody);
}

TEST(Reply, QuotesTheSourceUnderItsAttribution) {
    // The body's final CRLF does not show in the quote. Each line, the empty one too, is quoted as
    // "> ", under an attribution with the date and the sender's display name.
    const auto source = message("From: Ann Lee <ann@x.example>\r\nTo: me@y.example\r\n"
                                "Subject: Plans\r\nDate: Tue, 04 Mar 2025 09:05:00 +0000\r\n",
                                "Sounds good\r\n\r\nSee you\r\n");
    const PreparedCompose prepared =
        prepareReply(*source, false, u("me@y.example"), QTimeZone::utc());
    EXPECT_EQ(prepared.fields.to, u("ann@x.example"));
    EXPECT_EQ(prepared.fields.subject, u("Re: Plans"));
    EXPECT_TRUE(prepared.fields.body.isEmpty());
    EXPECT_EQ(prepared.quotedText,
              u("On Mar 4, 2025, 9:05 AM, Ann Lee wrote:\n> Sounds good\n> \n> See you"));
    EXPECT_TRUE(prepared.focusBody);
    EXPECT_EQ(prepared.cursor, PreparedCompose::Cursor::bodyStart);

    // Several recipients are joined with ", ".
    const auto group = message("From: ann@x.example\r\nTo: me@y.example, bob@x.example\r\n"
                               "Subject: Plans\r\n");
    // prepareReply is called here without a zone, so only the recipients are checked; reply-all
    // joins them with ", ".
    EXPECT_EQ(prepareReply(*group, true, u("me@y.example")).fields.to,
              u("ann@x.example, bob@x.example"));
}

TEST(BubbleTextFull, PrefersTheWholePlainTextOverTheBubbleText) {
    // The bubble text would cut at the quote; the composer quotes the whole text.
    const auto plain = message("From: a@x.example\r\n", "  Top\r\n> older\r\n  ");
    EXPECT_EQ(bubbleTextFull(*plain), u("Top\r\n> older").replace(u("\r\n"), u("\n")));

    const auto html = mail::MimeMessage::parse("From: a@x.example\r\nMIME-Version: 1.0\r\n"
                                               "Content-Type: text/html; charset=utf-8\r\n\r\n"
                                               "<p>Hi <b>there</b></p>\r\n");
    // For an HTML-only message, the text without its tags is used.
    EXPECT_EQ(bubbleTextFull(*html), u("Hi there"));
}

TEST(Preparation, ReopensDraftsAndFillsNewMessages) {
    // kept is an existing empty file, gone is never created, and the directory itself is a folder.
    // Only kept counts as attachable.
    QTemporaryDir dir;
    const QString kept = dir.filePath(u("kept.txt"));
    QFile file(kept);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString gone = dir.filePath(u("gone.txt"));

    SavedDraft draft;
    draft.id = u("d1");
    draft.accountId = u("a1");
    draft.to = u("ann@x.example");
    draft.bcc = u("boss@x.example");
    draft.subject = u("Plans");
    draft.body = u("Body");
    draft.attachmentPaths = {kept, gone, dir.path()};
    const PreparedCompose reopened = prepareDraft(draft, attachableFileExists);
    // The fields are compared in the order to, cc, bcc, subject, body. A Bcc alone is enough to
    // show the Cc and Bcc fields.
    EXPECT_EQ(reopened.fields, (ComposeFields{u("ann@x.example"), QString(), u("boss@x.example"),
                                              u("Plans"), u("Body")}));
    EXPECT_EQ(reopened.attachmentPaths, QStringList{kept}) << "missing files and folders dropped";
    EXPECT_TRUE(reopened.showCcBcc);
    // A reopened draft puts the cursor at the body's end, where a reply or forward puts it at the
    // start.
    EXPECT_EQ(reopened.cursor, PreparedCompose::Cursor::bodyEnd);
    EXPECT_FALSE(reopened.quotedText);

    // The arguments are to, cc, bcc, subject, body and attachment paths, with the file check last.
    // The missing file is dropped even when it comes first.
    const PreparedCompose fresh =
        prepareNewMessage(u("a@x.example"), std::nullopt, std::nullopt, u("Hi"), std::nullopt,
                          {gone, kept}, attachableFileExists);
    EXPECT_EQ(fresh.fields, (ComposeFields{u("a@x.example"), {}, {}, u("Hi"), {}}));
    EXPECT_EQ(fresh.attachmentPaths, QStringList{kept});
    EXPECT_FALSE(fresh.showCcBcc);

    const PreparedCompose withCc =
        prepareNewMessage(std::nullopt, u("c@x.example"), std::nullopt, std::nullopt, std::nullopt,
                          {}, attachableFileExists);
    EXPECT_TRUE(withCc.showCcBcc);
}

TEST(ComposerDraftChanged, ComparesTextsAndCountsAttachments) {
    // The five texts are in the same field order as ComposeFields. A reply-like start is the
    // baseline for "changed".
    const QStringList base{u("a@x"), QString(), QString(), u("Re: x"), QString()};
    struct Case {
        const char* name;
        QStringList current;
        int attachments;
        bool changed;
    };
    // Any attachment counts as a change even when the texts match. Texts are compared exactly, so
    // a trailing space counts, and a list of a different length counts as changed.
    const Case cases[] = {
        {"same texts", base, 0, false},
        {"an attachment", base, 1, true},
        {"body typed", {u("a@x"), QString(), QString(), u("Re: x"), u("hi")}, 0, true},
        {"first field changed", {u("b@x"), QString(), QString(), u("Re: x"), QString()}, 0, true},
        {"shorter list", {u("a@x"), QString(), QString(), u("Re: x")}, 0, true},
        {"white space counts", {u("a@x "), QString(), QString(), u("Re: x"), QString()}, 0, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(composerDraftChanged(base, c.current, c.attachments), c.changed) << c.name;
    }
    // Two empty lists with no attachments count as unchanged.
    EXPECT_FALSE(composerDraftChanged({}, {}, 0));
}
