// Planning of body downloads within the size limits, and the readable partial message.
#include "app/services/mail_session/mail_body_download.h"

#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::app;
using mail::BodyPart;
using mail::MessagePtr;
using mail::MimeMessage;

namespace {

// Decimal megabytes, used for the sizes in these cases.
constexpr qint64 MB = 1000 * 1000;

// Builds an envelope-only message whose size, uid and sequence number can each be left unset.
// These are the fields the batch planner and the identity helper read.
MessagePtr sized(std::optional<qint64> size, std::optional<quint32> uid,
                 std::optional<quint32> seq = std::nullopt) {
    mail::MailEnvelope envelope;
    envelope.subject = "s";
    auto message = MimeMessage::fromEnvelope(envelope);
    message->setSize(size);
    message->setUid(uid);
    message->setSequenceId(seq);
    return message;
}

// Reduces a plan to its batch lengths, so a case compares only how the messages were grouped.
QList<int> batchSizes(const QList<QList<MessagePtr>>& batches) {
    QList<int> out;
    for (const auto& batch : batches) {
        out.append(int(batch.size()));
    }
    return out;
}

TEST(PlanFullBodyFetchBatches, BatchLimits) {
    QList<MessagePtr> eleven;
    for (quint32 i = 1; i <= 11; ++i) {
        eleven.append(sized(1000, i));
    }
    // Eleven small uid messages split into 10 and 1, which shows a cap of ten messages per batch.
    EXPECT_EQ(batchSizes(planFullBodyFetchBatches(eleven)), (QList<int>{10, 1}));

    const QList<MessagePtr> alternating = {sized(10, 1), sized(10, std::nullopt, 2), sized(10, 3),
                                           sized(10, std::nullopt, 4)};
    // uid-addressed and sequence-addressed messages never share a batch here. Alternating them
    // therefore yields four batches of one, although four 10-byte bodies would fit together.
    EXPECT_EQ(batchSizes(planFullBodyFetchBatches(alternating)), (QList<int>{1, 1, 1, 1}));

    const QList<MessagePtr> tenMegabytes = {sized(10 * MB, 1), sized(10 * MB, 2),
                                            sized(10 * MB, 3)};
    // Three 10 MB bodies split into 2 then 1, so the byte cap lets 20 MB share a batch but not 30
    // MB.
    EXPECT_EQ(batchSizes(planFullBodyFetchBatches(tenMegabytes)), (QList<int>{2, 1}));
}

TEST(PlanFullBodyFetchBatches, SkipsWhatCannotBeFetchedWhole) {
    // Parsed from full text, this message already has a body. The planner skips it even though it
    // has a uid and a small size.
    auto hydrated = MimeMessage::parse("Subject: x\r\n\r\nbody\r\n");
    hydrated->setUid(9);
    hydrated->setSize(20);
    const auto atLimit = sized(kAutomaticBodyDownloadLimit, 1);
    // All entries except the last are skipped: unknown size, negative size, one byte over the
    // automatic limit, and an already hydrated message.
    const QList<MessagePtr> input = {sized(std::nullopt, 2), sized(-1, 3),
                                     sized(kAutomaticBodyDownloadLimit + 1, 4), hydrated, atLimit};
    const auto batches = planFullBodyFetchBatches(input);
    ASSERT_EQ(batches.size(), 1);
    EXPECT_EQ(batches[0], QList<MessagePtr>{atLimit}) << "exactly 25 MiB is still fetched whole";
}

TEST(HasHydratedMailBody, EnvelopeOnlyMarkerWinsOverContent) {
    EXPECT_TRUE(hasHydratedMailBody(*MimeMessage::parse("Subject: a\r\n\r\ntext\r\n")));
    EXPECT_FALSE(hasHydratedMailBody(
        *MimeMessage::parse("Subject: a\r\nX-Wrenlow-Envelope-Only: 1\r\n\r\ntext\r\n")));
    // The marker header is recognised in lower case too, so its name is matched without regard to
    // case.
    EXPECT_FALSE(hasHydratedMailBody(
        *MimeMessage::parse("Subject: a\r\nx-wrenlow-envelope-only: 1\r\n\r\ntext\r\n")));
    // An envelope with a known size counts as unhydrated until a fetched section is stored on it;
    // storing one is enough to flip the result.
    auto sections = sized(100, 1);
    EXPECT_FALSE(hasHydratedMailBody(*sections));
    sections->setFetchedSection("1", "hello");
    EXPECT_TRUE(hasHydratedMailBody(*sections));
}

// Builds a single body leaf. Its disposition stays empty, meaning inline, unless the caller passes
// one.
BodyPart leaf(QByteArray section, QByteArray type, QByteArray subtype, qint64 size,
              QByteArray disposition = {}) {
    BodyPart part;
    part.section = section;
    part.type = type;
    part.subtype = subtype;
    part.size = size;
    part.disposition = disposition;
    return part;
}

// Builds a multipart node whose children already carry their own section numbers.
BodyPart multipart(QByteArray subtype, QByteArray section, std::vector<BodyPart> children) {
    BodyPart part;
    part.section = section;
    part.type = "multipart";
    part.subtype = subtype;
    part.children = std::move(children);
    return part;
}

QList<QByteArray> sections(const QList<BodyPart>& parts) {
    QList<QByteArray> out;
    for (const auto& part : parts) {
        out.append(part.section);
    }
    return out;
}

struct PlanCase {
    const char* name;
    BodyPart structure;
    QList<QByteArray> expected;
};

// The expected lists show the order rule. text/plain leaves come first, and within each group
// smaller parts come before larger ones. For example, html 10, plain 500, plain 50 and calendar 5
// give 3, 2, 4, 1.
class PlanBoundedTextBodyParts : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanBoundedTextBodyParts, Sections) {
    EXPECT_EQ(sections(planBoundedTextBodyParts(&GetParam().structure)), GetParam().expected);
}

// Leaves with an unknown size (-1) or an attachment disposition are left out, while text nested in
// an inline multipart is still found. In the budget case, plain 10 MB is taken and a second 10 MB
// is skipped, yet html 5 MB still fits. A skipped part therefore does not end the plan, and 19 MB
// alone exceeds the budget.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlanBoundedTextBodyParts,
    ::testing::Values(
        PlanCase{"textsBesideLargePdf",
                 multipart("mixed", "TEXT",
                           {multipart("alternative", "1",
                                      {leaf("1.1", "text", "plain", 20000),
                                       leaf("1.2", "text", "html", 30000)}),
                            leaf("2", "application", "pdf", 39 * MB, "attachment")}),
                 {"1.1", "1.2"}},
        PlanCase{"onlyTextAboveBudget", leaf("1", "text", "plain", 19 * MB), {}},
        PlanCase{"budgetSkipsSecondLargePlainButFitsHtml",
                 multipart("mixed", "TEXT",
                           {leaf("1", "text", "plain", 10 * MB), leaf("2", "text", "plain", 10 * MB),
                            leaf("3", "text", "html", 5 * MB)}),
                 {"1", "3"}},
        PlanCase{"plainFirstThenBySize",
                 multipart("mixed", "TEXT",
                           {leaf("1", "text", "html", 10), leaf("2", "text", "plain", 500),
                            leaf("3", "text", "plain", 50), leaf("4", "text", "calendar", 5)}),
                 {"3", "2", "4", "1"}},
        PlanCase{"attachedTextAndUnknownSizeLeftOut",
                 multipart("mixed", "TEXT",
                           {leaf("1", "text", "plain", -1),
                            leaf("2", "text", "plain", 100, "attachment"),
                            multipart("mixed", "3", {leaf("3.1", "text", "html", 100)})}),
                 {"3.1"}},
        PlanCase{"attachmentSubtreeSkipped",
                 multipart("mixed", "TEXT",
                           {leaf("1", "text", "plain", 100),
                            [] {
                                BodyPart attached = multipart("mixed", "2",
                                                              {leaf("2.1", "text", "plain", 5)});
                                // The attachment disposition sits on the multipart itself. Its
                                // inline text child 2.1 is excluded with it, so the whole subtree
                                // is skipped.
                                attached.disposition = "attachment";
                                return attached;
                            }()}),
                 {"1"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlanBoundedTextBodyParts, NoStructureGivesNoPlan) {
    // A null structure yields an empty plan rather than an error.
    EXPECT_TRUE(planBoundedTextBodyParts(nullptr).isEmpty());
}

MessagePtr largeSource() {
    // The source carries every kind of header the builder copies or strips, and a folded
    // References header. The server attributes are then set on it, and the 39 MB PDF in its
    // structure accounts for the 40 MB size.
    auto source = MimeMessage::parse(
        "From: Ann <ann@example.test>\r\nTo: bob@example.test\r\nCc: cy@example.test\r\n"
        "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=\r\nDate: Tue, 2 Jan 2024 10:00:00 +0000\r\n"
        "Message-ID: <big@example.test>\r\nIn-Reply-To: <prev@example.test>\r\n"
        "References: <root@example.test>\r\n <prev@example.test>\r\n"
        "Reply-To: ann-reply@example.test\r\nX-Wrenlow-Envelope-Only: 1\r\n"
        "X-Wrenlow-Hydration-Failed: 1\r\nX-Wrenlow-Thread-Hint: keep\r\n"
        "X-Other: drop\r\n\r\n");
    source->setUid(42);
    source->setSequenceId(7);
    source->setSize(40 * MB);
    source->setModSeq(99);
    source->setFlags({QStringLiteral("\\Seen"), QStringLiteral("$Label1")});
    source->setBodyStructure(
        multipart("mixed", "TEXT",
                  {multipart("alternative", "1",
                             {leaf("1.1", "text", "plain", 20), leaf("1.2", "text", "html", 30)}),
                   leaf("2", "application", "pdf", 39 * MB, "attachment")}));
    return source;
}

TEST(BuildRenderablePartial, BothTextsGiveAlternativeWithHeadersAndServerAttributes) {
    const auto source = largeSource();
    BodyPart plain = leaf("1.1", "text", "plain", 20);
    plain.encoding = "quoted-printable";
    plain.params = {{"charset", "iso-8859-1"}};
    BodyPart html = leaf("1.2", "text", "html", 30);
    html.encoding = "base64";
    html.params = {{"charset", "utf-8"}};
    // Each part must be decoded with its own transfer encoding and charset: quoted-printable in
    // iso-8859-1 for the plain part, base64 in utf-8 for the html part.
    const auto partial = buildRenderablePartial(
        *source, {FetchedTextPart{plain, "Gr=FC=DFe\r\n", true},
                  FetchedTextPart{html, QByteArray("<p>Hallo \xc3\xa4</p>").toBase64(), true}});

    // The envelope-only and hydration-failed markers are dropped and the partial-body marker is
    // added. Of the other extension headers, the thread hint survives while X-Other is removed.
    EXPECT_EQ(partial->rawHeader("X-Wrenlow-Partial-Body"), QByteArray("1"));
    EXPECT_FALSE(partial->hasHeader("X-Wrenlow-Envelope-Only"));
    EXPECT_FALSE(partial->hasHeader("X-Wrenlow-Hydration-Failed"));
    EXPECT_FALSE(partial->hasHeader("X-Other"));
    EXPECT_EQ(partial->rawHeader("X-Wrenlow-Thread-Hint"), QByteArray("keep"));
    // Because both a plain and an html text are present, the top-level type becomes
    // multipart/alternative.
    EXPECT_TRUE(partial->rawHeader("Content-Type")->startsWith("multipart/alternative"));
    EXPECT_EQ(partial->subject(), QStringLiteral("Grüße"));
    EXPECT_EQ(partial->messageId(), QByteArray("<big@example.test>"));
    EXPECT_EQ(partial->inReplyTo(), QByteArray("<prev@example.test>"));
    // The folded References header comes back as one line, with its ids joined by a single space.
    EXPECT_EQ(partial->references(), QByteArray("<root@example.test> <prev@example.test>"));
    EXPECT_EQ(partial->cc().value(0).email, QStringLiteral("cy@example.test"));
    EXPECT_EQ(partial->replyTo().value(0).email, QStringLiteral("ann-reply@example.test"));
    EXPECT_EQ(partial->decodeTextPlainPart().value_or(QString()).trimmed(),
              QStringLiteral("Grüße"));
    EXPECT_EQ(partial->decodeTextHtmlPart().value_or(QString()), QStringLiteral("<p>Hallo ä</p>"));
    // uid, sequence number, size, modseq and flags are taken from the source message, not from the
    // rebuilt text.
    EXPECT_EQ(partial->uid(), 42u);
    EXPECT_EQ(partial->sequenceId(), 7u);
    EXPECT_EQ(partial->size(), 40 * MB);
    EXPECT_EQ(partial->modSeq(), 99u);
    EXPECT_TRUE(partial->isSeen());
    EXPECT_TRUE(partial->hasFlag(QStringLiteral("$Label1")));
    ASSERT_TRUE(partial->bodyStructure());
    EXPECT_TRUE(partial->bodyStructure()->find("2")) << "the server's structure travels along";
    // Removing the envelope-only marker and adding text make the partial count as hydrated.
    EXPECT_TRUE(hasHydratedMailBody(*partial));
}

TEST(BuildRenderablePartial, EnvelopeFieldsFillMissingHeaders) {
    mail::MailEnvelope envelope;
    envelope.subject = "From the envelope";
    envelope.messageId = "<env@example.test>";
    envelope.date = "Wed, 3 Jan 2024 09:00:00 +0000";
    envelope.from = {{"Eve", "eve@example.test"}};
    // This source has only an envelope and no raw headers. From, Subject, Message-ID and Date must
    // therefore come from the envelope fields.
    auto source = MimeMessage::fromEnvelope(envelope);
    source->setUid(3);
    const auto partial = buildRenderablePartial(
        *source, {FetchedTextPart{leaf("1", "text", "html", 9), "<b>x</b>"}});
    EXPECT_EQ(partial->subject(), QStringLiteral("From the envelope"));
    EXPECT_EQ(partial->messageId(), QByteArray("<env@example.test>"));
    EXPECT_EQ(partial->from().value(0).email, QStringLiteral("eve@example.test"));
    EXPECT_TRUE(partial->date().has_value());
    // A single html part becomes the top-level text/html body, so no plain text can be decoded.
    EXPECT_TRUE(partial->rawHeader("Content-Type")->startsWith("text/html"));
    EXPECT_FALSE(partial->decodeTextPlainPart().has_value());
    EXPECT_EQ(partial->decodeTextHtmlPart().value_or(QString()), QStringLiteral("<b>x</b>"));
}

TEST(BuildRenderablePartial, HeaderValuesCannotInjectLines) {
    mail::MailEnvelope envelope;
    // The subject carries CRLF followed by a header line. The rebuilt header must not split it
    // into a separate Bcc field.
    envelope.subject = "Hi\r\nBcc: victim@example.test";
    auto source = MimeMessage::fromEnvelope(envelope);
    const auto partial =
        buildRenderablePartial(*source, {FetchedTextPart{leaf("1", "text", "plain", 2), "ok"}});
    EXPECT_FALSE(partial->hasHeader("Bcc"));
}

TEST(BuildRenderablePartial, NothingDecodableIsRefused) {
    const auto source = largeSource();
    try {
        // The plain part is flagged false with no content, and the only other part is
        // text/calendar. No renderable text remains, so the builder must throw
        // MailBodyDownloadRefused.
        buildRenderablePartial(*source,
                               {FetchedTextPart{leaf("1.1", "text", "plain", 2), {}, false},
                                FetchedTextPart{leaf("3", "text", "calendar", 2), "x"}});
        FAIL() << "expected a refusal";
    } catch (const MailBodyDownloadRefused& refused) {
        EXPECT_EQ(refused.userText(),
                  QStringLiteral("The bounded text parts could not be decoded safely."));
    }
}

TEST(ServerMessageIdentity, UidElseSequence) {
    // A uid wins when present; otherwise the sequence number is used, and -1 stands in when
    // neither is set.
    EXPECT_EQ(serverMessageIdentity(*sized(1, 12)), QStringLiteral("uid:12"));
    EXPECT_EQ(serverMessageIdentity(*sized(1, std::nullopt, 4)), QStringLiteral("sequence:4"));
    EXPECT_EQ(serverMessageIdentity(*sized(1, std::nullopt)), QStringLiteral("sequence:-1"));
}

} // namespace
