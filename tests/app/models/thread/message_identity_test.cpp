/*
 * Pins the identity rules that thread building rests on: how Message-IDs are normalised and chosen
 * from header or envelope, how records are told apart within one mailbox, how addresses and
 * subjects are reduced to comparable forms, and how display settings are read back from storage
 * and clamped. Each test builds literal records with makeMessage or from an envelope alone and
 * compares exact results. The MailboxMessageIndex tests show matching by Message-ID first, then
 * UID, then sequence number, with object identity as the last fallback.
 */
#include "app/models/thread/display_settings.h"
#include "app/models/thread/mailbox_address.h"
#include "app/models/thread/mailbox_message_index.h"
#include "app/models/thread/message_identity.h"
#include "thread_test_messages.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::app;
using test::makeMessage;

namespace {
// Converts a UTF-8 literal, so the accented subject case below compares characters rather than raw
// bytes.
QString u(const char* text) {
    return QString::fromUtf8(text);
}

// Builds a record whose Message-ID lives only in the envelope, for checking the fallback from
// header to envelope.
mail::MessagePtr envelopeOnly(const QByteArray& messageId) {
    mail::MailEnvelope envelope;
    envelope.messageId = messageId;
    envelope.subject = "Hello";
    return mail::MimeMessage::fromEnvelope(envelope);
}
} // namespace

TEST(MessageIdentity, NormalisesMessageIds) {
    // Blank, absent and "<>" ids all normalise to nothing; case is lowered, outer and inner
    // whitespace dropped, and a bare id gains angle brackets, while doubled brackets are kept as
    // written.
    const struct {
        std::optional<QString> raw;
        std::optional<QString> expected;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {u(""), std::nullopt},
        {u("  "), std::nullopt},
        {u("<>"), std::nullopt},
        {u(" <ABC.Def@Example.COM> "), u("<abc.def@example.com>")},
        {u("abc.def@example.com"), u("<abc.def@example.com>")},
        {u("< abc\t@ x >"), u("<abc@x>")},
        {u("<<a@b>>"), u("<<a@b>>")},
    };
    for (const auto& c : cases) {
        // The raw input, or "none", labels whichever row fails.
        EXPECT_EQ(normalizeMessageId(c.raw), c.expected) << c.raw.value_or(u("none")).toStdString();
    }
}

TEST(MessageIdentity, HeaderAndEnvelopeIdsOfOneMessageAgree) {
    const auto fromHeader =
        makeMessage({.messageId = u("<X1.Y@Mail.Example>"), .owner = u("acct-a")});
    const auto fromEnvelope = envelopeOnly("x1.y@mail.example");
    fromEnvelope->setOwnerId(u("acct-a"));
    // The mixed-case header id and the bare lower-case envelope id reduce to the same canonical
    // form.
    EXPECT_EQ(canonicalMessageId(*fromHeader), u("<x1.y@mail.example>"));
    EXPECT_EQ(canonicalMessageId(*fromEnvelope), u("<x1.y@mail.example>"));
    // A header that normalises to nothing falls back to the envelope.
    const auto blankHeader = envelopeOnly("<z@q>");
    blankHeader->setHeader("Message-ID", "<>");
    EXPECT_EQ(canonicalMessageId(*blankHeader), u("<z@q>"));

    const auto otherAccount = envelopeOnly("<X1.Y@mail.example>");
    otherAccount->setOwnerId(u("acct-b"));
    const auto noId = makeMessage({.uid = 3});
    const QList<mail::MessagePtr> all{fromHeader, fromEnvelope, otherAccount,
                                      noId,       noId,         makeMessage({.uid = 3})};
    // Records are kept per account and canonical id: fromEnvelope repeats fromHeader in acct-a and
    // is dropped, otherAccount survives under acct-b, the second noId is the same object and is
    // dropped, and the separate uid-3 record has no id and is kept.
    const QList<mail::MessagePtr> kept = deduplicateRfcMessages(all, accountIdFromOwner);
    EXPECT_EQ(kept, (QList<mail::MessagePtr>{fromHeader, otherAccount, noId, all.last()}));
}

TEST(MessageIdentity, MailboxIdentityFallsBackFromIdToUidToSequenceToObject) {
    // Traced: "<A@b>" with UID 7 gives "<a@b>"; UID 7 with sequence 2 gives "uid:7"; sequence 2
    // alone gives "seq:2"; nothing gives "object:" plus a number that differs per object.
    EXPECT_EQ(mailboxMessageIdentity(*makeMessage({.messageId = u("<A@b>"), .uid = 7})),
              u("<a@b>"));
    EXPECT_EQ(mailboxMessageIdentity(*makeMessage({.uid = 7, .sequence = 2})), u("uid:7"));
    EXPECT_EQ(mailboxMessageIdentity(*makeMessage({.sequence = 2})), u("seq:2"));
    const auto bare = makeMessage({});
    EXPECT_EQ(mailboxMessageIdentity(*bare), u("object:") + objectIdentityNumber(*bare));
    EXPECT_NE(mailboxMessageIdentity(*bare), mailboxMessageIdentity(*makeMessage({})));
}

TEST(MailboxMessageIndex, MatchesByIdThenUidThenSequence) {
    MailboxMessageIndex index;
    const auto first = makeMessage({.uid = 7});
    EXPECT_TRUE(index.add(first));
    EXPECT_FALSE(index.add(first)); // the very same object

    const auto sameUid = makeMessage({.uid = 7});
    // A different object with the same UID counts as the same message.
    EXPECT_EQ(index.equivalentTo(sameUid), first);
    EXPECT_FALSE(index.add(sameUid));

    // UID 7 with an id: the earlier record has none, so it still matches.
    const auto withId = makeMessage({.messageId = u("<one@x>"), .uid = 7});
    EXPECT_EQ(index.equivalentTo(withId), first);
    EXPECT_FALSE(index.add(withId));
    // The rejected add still lets the index learn the id, so a lookup by "<ONE@x>" alone now finds
    // the first record.
    EXPECT_EQ(index.equivalentTo(makeMessage({.messageId = u("<ONE@x>")})), first);

    // Two different ids on UID 7: the UID becomes ambiguous and matches nothing from then on.
    MailboxMessageIndex strict;
    EXPECT_TRUE(strict.add(makeMessage({.messageId = u("<a@x>"), .uid = 7})));
    EXPECT_TRUE(strict.add(makeMessage({.messageId = u("<b@x>"), .uid = 7})));
    EXPECT_EQ(strict.equivalentTo(makeMessage({.uid = 7})), nullptr);
    // An ambiguous UID matches nothing, so a UID-only record is new and is accepted.
    EXPECT_TRUE(strict.add(makeMessage({.uid = 7})));

    // Sequence numbers only count for records with neither id nor UID.
    MailboxMessageIndex sequences;
    const auto bySequence = makeMessage({.sequence = 4});
    EXPECT_TRUE(sequences.add(bySequence));
    EXPECT_EQ(sequences.equivalentTo(makeMessage({.sequence = 4})), bySequence);
    // A probe carrying a UID or an id is not matched by its sequence number.
    EXPECT_EQ(sequences.equivalentTo(makeMessage({.uid = 9, .sequence = 4})), nullptr);
    EXPECT_EQ(sequences.equivalentTo(makeMessage({.messageId = u("<c@x>"), .sequence = 4})),
              nullptr);
    const auto bare = makeMessage({});
    EXPECT_TRUE(sequences.add(bare));
    // Bare records fall back to object identity: a second empty record is new, the same object
    // again is not.
    EXPECT_TRUE(sequences.add(makeMessage({})));
    EXPECT_FALSE(sequences.add(bare));
}

TEST(MailboxMessageIndex, DeduplicatesKeepingTheFirstOfEachMessage) {
    const auto a = makeMessage({.messageId = u("<a@x>"), .uid = 1});
    const auto aAgain = makeMessage({.messageId = u("<A@X>")});
    const auto b = makeMessage({.uid = 2});
    const auto bAgain = makeMessage({.uid = 2});
    const auto c = makeMessage({.sequence = 5});
    // aAgain matches a by id regardless of case, bAgain matches b by UID, and the repeated c is
    // the same object; survivors keep their first-seen order.
    EXPECT_EQ(deduplicateMailboxMessages({a, b, aAgain, c, bAgain, c}),
              (QList<mail::MessagePtr>{a, b, c}));
    // The constructor seeds the index from a list, as if each record had been added in turn.
    const MailboxMessageIndex seeded({a, b});
    EXPECT_EQ(seeded.equivalentTo(aAgain), a);
}

TEST(MailboxAddress, CanonicalForms) {
    const struct {
        const char* input;
        const char* expected;
    } cases[] = {
        {"  Jane.Doe+News@GoogleMail.com ", "janedoe@gmail.com"},
        {"j.o.e@gmail.com", "joe@gmail.com"},
        {"Mary.Ann+tag@Example.ORG", "mary.ann@example.org"},
        {"plain@example.org", "plain@example.org"},
        {"@Example.org", "@example.org"},
        {"Someone@", "someone@"},
        {"no-at-sign", "no-at-sign"},
        {"a@b@Gmail.com", "a@b@gmail.com"},
        {"+only@example.org", "@example.org"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(canonicalMailboxAddress(u(c.input)), u(c.expected)) << c.input;
    }
    MailboxAddressSettings custom;
    custom.mainDomain = u("mail.test");
    custom.aliasDomain = u("old.test");
    // Custom settings map the alias domain onto the main one and drop dots there; gmail.com then
    // gets no special treatment.
    EXPECT_EQ(canonicalMailboxAddress(u("A.B+c@Old.Test"), custom), u("ab@mail.test"));
    EXPECT_EQ(canonicalMailboxAddress(u("a.b@gmail.com"), custom), u("a.b@gmail.com"));
}

TEST(MailboxAddress, NormalisesSubjects) {
    const struct {
        std::optional<QString> input;
        QString expected;
    } cases[] = {
        {std::nullopt, u("")},
        {u("   "), u("")},
        {u("Re [3]: Fwd:  Budget     plan "), u("Budget plan")},
        {u("RE: re: AW: SV:Fw: x"), u("x")},
        {u("Reply: not a prefix"), u("Reply: not a prefix")},
        {u("Re:"), u("")},
        {u("Meeting\tat\nnoon"), u("Meeting at noon")},
        {u("Résumé re: yours"), u("Résumé re: yours")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalizeSubject(c.input), c.expected)
            << c.input.value_or(u("none")).toStdString();
    }
}

TEST(MailboxAddress, SenderHelpers) {
    const auto named = makeMessage({.from = u("\"  Ann Lee \" <Ann.Lee+x@googlemail.com>")});
    EXPECT_EQ(fromDisplay(*named), u("Ann Lee"));
    EXPECT_EQ(fromEmail(*named), u("Ann.Lee+x@googlemail.com"));
    EXPECT_TRUE(isFromMe(*named, u("annlee@gmail.com")));
    EXPECT_FALSE(isFromMe(*named, u("ann@gmail.com")));

    const auto bare = makeMessage({.from = u("bob@example.org")});
    EXPECT_EQ(fromDisplay(*bare), u("bob@example.org"));

    const auto none = makeMessage({});
    // A record without From shows "Unknown", has no address, and is never from the user, even
    // against an empty own address.
    EXPECT_EQ(fromDisplay(*none), u("Unknown"));
    EXPECT_EQ(fromEmail(*none), std::nullopt);
    EXPECT_FALSE(isFromMe(*none, u("")));
}

TEST(DisplaySettings, StoredFormsAndClamping) {
    // Stored names match exactly and case-sensitively; anything else, including an absent value,
    // falls back to participants or textSnippet.
    EXPECT_EQ(conversationGroupingFromStorage(u("subject")), ConversationGrouping::subject);
    EXPECT_EQ(conversationGroupingFromStorage(u("Subject")), ConversationGrouping::participants);
    EXPECT_EQ(conversationGroupingFromStorage(std::nullopt), ConversationGrouping::participants);
    EXPECT_EQ(htmlBubbleModeFromStorage(u("htmlPreview")), HtmlBubbleMode::htmlPreview);
    EXPECT_EQ(htmlBubbleModeFromStorage(u("html")), HtmlBubbleMode::textSnippet);
    for (auto g : {ConversationGrouping::participants, ConversationGrouping::subject}) {
        EXPECT_EQ(conversationGroupingFromStorage(toStorage(g)), g);
    }
    for (auto m : {HtmlBubbleMode::textSnippet, HtmlBubbleMode::htmlPreview}) {
        EXPECT_EQ(htmlBubbleModeFromStorage(toStorage(m)), m);
    }
    // Heights are kept within 96 to 240 and a NaN becomes 150.
    EXPECT_EQ(clampHtmlBubblePreviewHeight(50), 96);
    EXPECT_EQ(clampHtmlBubblePreviewHeight(500), 240);
    EXPECT_EQ(clampHtmlBubblePreviewHeight(150), 150);
    EXPECT_EQ(clampHtmlBubblePreviewHeight(96.5), 96.5);
    EXPECT_EQ(clampHtmlBubblePreviewHeight(std::nan("")), 150.0);
}
