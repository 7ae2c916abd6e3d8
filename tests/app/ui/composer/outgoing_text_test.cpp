// The outgoing body with signature and quotation, attachment media types and names, and the
// "Send later" times.

#include "app/ui/composer/outgoing_text.h"
#include "app/ui/composer/text_printing.h"

#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::app;

namespace {

// Converts UTF-8 literals to QString for the comparisons.
QString u(const char* text) {
    return QString::fromUtf8(text);
}

} // namespace

// By these cases the body loses only trailing whitespace, the signature gets a "-- \n" line in
// front, blank parts are dropped, and the rest are joined by one blank line; "all three" gives
// "Hi", "\n\n", "-- \nAnn", "\n\n", "> old".
TEST(OutgoingText, JoinsBodySignatureAndQuotation) {
    struct Case {
        const char* name;
        QString body;
        QString signature;
        std::optional<QString> quote;
        QString expected;
    };
    const Case cases[] = {
        {"body alone loses trailing space", u("Hi\n\n  "), QString(), std::nullopt, u("Hi")},
        {"body and signature", u("Hi"), u("Ann\n"), std::nullopt, u("Hi\n\n-- \nAnn")},
        {"spaces and a signature", u("   "), u("Ann"), std::nullopt, u("-- \nAnn")},
        {"body and quotation", u("Hi"), QString(), u("\n> old\n"), u("Hi\n\n> old")},
        {"empty body and quotation", QString(), QString(), u("> old"), u("> old")},
        {"all three", u("Hi"), u("Ann"), u("> old"), u("Hi\n\n-- \nAnn\n\n> old")},
        {"empty body keeps the signature before the quotation", QString(), u("Ann"), u("> old"),
         u("-- \nAnn\n\n> old")},
        {"blank signature and blank quotation", u("Hi"), u(" \n"), u("  "), u("Hi")},
        {"leading space of the body stays", u("  indented"), QString(), std::nullopt,
         u("  indented")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(composeOutgoingText(c.body, c.signature, c.quote), c.expected) << c.name;
    }
}

// Only the last extension counts, matched without regard to case, so "archive.tar.gz" is gzip and
// "report.PDF" is PDF; no extension, a bare trailing dot or an unknown one all give
// application/octet-stream.
TEST(Attachments, TakeTheirTypeFromTheLastExtension) {
    struct Case {
        QString name;
        QByteArray type;
    };
    const Case cases[] = {
        {u("report.PDF"), "application/pdf"},
        {u("photo.jpeg"), "image/jpeg"},
        {u("notes.txt"), "text/plain"},
        {u("archive.tar.gz"), "application/gzip"},
        {u("README"), "application/octet-stream"},
        {u("trailing."), "application/octet-stream"},
        {u("data.unknownext"), "application/octet-stream"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(attachmentMediaType(c.name), c.type) << c.name.toStdString();
    }
    // The directory part is removed, and a name without one is returned as is.
    EXPECT_EQ(attachmentBaseName(u("/home/ann/Docs/report.pdf")), u("report.pdf"));
    EXPECT_EQ(attachmentBaseName(u("report.pdf")), u("report.pdf"));
}

TEST(SendLater, PicksTheHourTomorrowAndNextMonday) {
    // A zone with daylight saving, so one case crosses its clock change.
    const QTimeZone zone(QByteArray("America/New_York"));
    struct Case {
        const char* name;
        QDateTime now;
        SendLaterChoice choice;
        QDateTime expected;
    };
    // Builds a local wall-clock time in the zone.
    auto at = [&](int y, int m, int d, int h, int min) {
        return QDateTime(QDate(y, m, d), QTime(h, min), zone);
    };
    // From a Monday, even before 9:00, "next Monday" is a week later, and "tomorrow" across the
    // clock change still lands on 9:00 local time instead of 24 elapsed hours later.
    const Case cases[] = {
        {"in one hour", at(2025, 3, 4, 15, 7), SendLaterChoice::inOneHour, at(2025, 3, 4, 16, 7)},
        {"tomorrow morning", at(2025, 3, 4, 23, 50), SendLaterChoice::tomorrowMorning,
         at(2025, 3, 5, 9, 0)},
        {"next Monday from a Tuesday", at(2025, 3, 4, 8, 0), SendLaterChoice::nextMondayMorning,
         at(2025, 3, 10, 9, 0)},
        {"next Monday from a Sunday", at(2025, 3, 9, 8, 0), SendLaterChoice::nextMondayMorning,
         at(2025, 3, 10, 9, 0)},
        {"on a Monday morning, a week later", at(2025, 3, 10, 7, 0),
         SendLaterChoice::nextMondayMorning, at(2025, 3, 17, 9, 0)},
        {"tomorrow across the clock change", at(2025, 3, 8, 12, 0),
         SendLaterChoice::tomorrowMorning, at(2025, 3, 9, 9, 0)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sendLaterTime(c.choice, c.now, zone), c.expected) << c.name;
    }
    // Short form: abbreviated month, day, and a 12-hour time with AM or PM, without a year.
    EXPECT_EQ(shortSendTime(at(2025, 3, 10, 9, 0), zone), u("Mar 10, 9:00 AM"));
}
