// Texts and retry classification of failed read-state changes.
#include "app/services/mail_session/bounded_wait.h"
#include "app/services/mail_session/mailbox_read_state.h"
#include "mail/imap/imap_errors.h"

#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::app;

namespace {

struct ClassifyCase {
    const char* name;
    std::exception_ptr error;
    MailboxReadFailureKind expected;
};

// Wraps a message in the app's Error type, so these rows are classified by their text alone rather
// than by a dedicated exception type.
std::exception_ptr textError(const char* text) {
    return std::make_exception_ptr(Error(QString::fromUtf8(text)));
}

// Each row of the table below becomes one run of this fixture, named after the row's name field by
// the lambda at the end of INSTANTIATE_TEST_SUITE_P.
class ClassifyMailboxReadFailure : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(ClassifyMailboxReadFailure, Kind) {
    // GetParam() hands back the current row, so a failing case is reported under its own name.
    EXPECT_EQ(classifyMailboxReadFailure(GetParam().error), GetParam().expected);
}

const auto kTransient = MailboxReadFailureKind::transient;
const auto kDefinitive = MailboxReadFailureKind::definitive;

// The rows pin down precedence: a read-only or not-supported phrase makes an error definitive even
// when the text also mentions a connection, while reset, EOF and try-again texts are transient.
// Unknown text is definitive, an exception outside the Error hierarchy is transient, and an
// already wrapped MailboxReadFailure keeps the kind it carries (transient here) instead of being
// reclassified from its inner definitive text.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClassifyMailboxReadFailure,
    ::testing::Values(
        ClassifyCase{"timedOutText", textError("Read timed out"), kTransient},
        ClassifyCase{"timeoutType",
                     std::make_exception_ptr(MailOperationTimeout(QStringLiteral("Slow"))),
                     kTransient},
        ClassifyCase{"imapTimeoutType",
                     std::make_exception_ptr(mail::imap::ImapTimeout(QStringLiteral("x"))),
                     kTransient},
        ClassifyCase{"readOnlyBeatsConnection",
                     textError("Mailbox is read-only on this connection"), kDefinitive},
        ClassifyCase{"notSupportedBeatsConnection", textError("Connection says: not supported"),
                     kDefinitive},
        ClassifyCase{"authenticationFailedUpperCase", textError("[AUTHENTICATIONFAILED] no"),
                     kDefinitive},
        ClassifyCase{"connectionReset", textError("Connection reset by peer"), kTransient},
        ClassifyCase{"eof", textError("Unexpected EOF"), kTransient},
        ClassifyCase{"tryAgain", textError("Server busy, try again"), kTransient},
        ClassifyCase{"unknownWords", textError("Mailbox does not exist"), kDefinitive},
        ClassifyCase{"generationChanged", std::make_exception_ptr(MailboxGenerationChanged(5, 6)),
                     kDefinitive},
        ClassifyCase{"failureKeepsItsKind",
                     std::make_exception_ptr(
                         MailboxReadFailure({}, textError("Mailbox does not exist"), kTransient)),
                     kTransient},
        ClassifyCase{"nonErrorException",
                     std::make_exception_ptr(std::runtime_error("network unreachable")),
                     kTransient}),
    [](const auto& info) { return std::string(info.param.name); });

// A missing new generation prints as "unknown". A wrapped failure prefixes its cause's user text
// and keeps the receipt it was built with: throughUid 300 is read back.
TEST(MailboxReadFailureTexts, GenerationAndWrappedFailure) {
    EXPECT_EQ(MailboxGenerationChanged(7, 9).userText(),
              QStringLiteral("Mailbox UIDVALIDITY changed from 7 to 9."));
    EXPECT_EQ(MailboxGenerationChanged(7, std::nullopt).userText(),
              QStringLiteral("Mailbox UIDVALIDITY changed from 7 to unknown."));
    const MailboxReadFailure failure(MailboxReadReceipt{300, 7, false},
                                     std::make_exception_ptr(MailboxGenerationChanged(7, 9)),
                                     kDefinitive);
    EXPECT_EQ(failure.userText(), QStringLiteral("Mailbox read mutation failed: Mailbox "
                                                 "UIDVALIDITY changed from 7 to 9."));
    EXPECT_EQ(failure.receipt().throughUid, 300);
}

} // namespace
