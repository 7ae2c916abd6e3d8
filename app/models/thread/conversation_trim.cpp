/*
 * Finds where quoted history begins in a message text and cuts it off. trimConversationText
 * normalises line endings, scans the lines from the top for the first quote line, separator,
 * forwarded-message line, reply attribution, quoted header block or signature line, and keeps only
 * the lines before it, folding blank runs. The two start detectors look ahead from one line and
 * are tried at every index until one matches.
 */
#include "app/models/thread/conversation_trim.h"

#include "app/models/thread/text_patterns.h"

#include <QSet>

namespace wrenlow::app {

using namespace text_patterns;

bool startsWroteAttribution(const QStringList& lines, qsizetype index) {
    thread_local const QRegularExpression opening(QStringLiteral("^On\\b"), kInsensitive);
    thread_local const QRegularExpression attribution(QStringLiteral("^On\\b.+\\bwrote:\\s*$"),
                                                      kInsensitive);
    // A line that doesn't begin with "On" is rejected before any lines are joined.
    if (index < 0 || index >= lines.size() ||
        !opening.match(lines.at(index).trimmed()).hasMatch()) {
        return false;
    }
    // Mail programs wrap long attributions; four lines cover the usual wrapping.
    QStringList collected;
    const qsizetype end = std::min(lines.size(), index + 4);
    // Each non-empty line is added and the joined text retested, so "On Monday, someone" followed
    // by "wrote:" matches as "On Monday, someone wrote:".
    for (qsizetype i = index; i < end; ++i) {
        const QString line = lines.at(i).trimmed();
        if (line.isEmpty()) {
            continue;
        }
        collected.append(line);
        if (attribution.match(collected.join(QLatin1Char(' '))).hasMatch()) {
            return true;
        }
    }
    return false;
}

bool startsQuotedHeaderCluster(const QStringList& lines, qsizetype first) {
    thread_local const QRegularExpression opening(QStringLiteral("^From\\s*:"), kInsensitive);
    thread_local const QRegularExpression field(
        QStringLiteral("^(From|To|Cc|Date|Sent|Subject)\\s*:"), kInsensitive);
    if (first < 0 || first >= lines.size() ||
        !opening.match(lines.at(first).trimmed()).hasMatch()) {
        return false;
    }
    // Field names from up to ten lines; the block counts only with From, To, Subject and Date or
    // Sent, so a lone "From:" line stays in the text.
    QSet<QString> names;
    const qsizetype end = std::min(lines.size(), first + 10);
    for (qsizetype i = first; i < end; ++i) {
        const QString& raw = lines.at(i);
        const QString line = raw.trimmed();
        if (line.isEmpty()) {
            continue;
        }
        const auto match = field.match(line);
        if (match.hasMatch()) {
            names.insert(match.captured(1).toLower());
        } else if (i != first && !raw.at(0).isSpace()) {
            break; // an ordinary line ends the block; folded continuations are indented
        }
    }
    return names.contains(QStringLiteral("from")) && names.contains(QStringLiteral("to")) &&
           names.contains(QStringLiteral("subject")) &&
           (names.contains(QStringLiteral("date")) || names.contains(QStringLiteral("sent")));
}

QString trimConversationText(const QString& text) {
    thread_local const QRegularExpression separator(
        QStringLiteral("^-{2,}\\s*(?:Original|Forwarded) Message\\s*-{2,}$"), kInsensitive);
    thread_local const QRegularExpression forwarded(QStringLiteral("^Begin forwarded message:"),
                                                    kInsensitive);
    QString normalized = text;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList lines = normalized.split(QLatin1Char('\n'));

    // Stays at the line count when nothing matches, so the whole text is kept.
    qsizetype cut = lines.size();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        // Tests use the trimmed line, so an indented ">" also cuts, and a "-- " signature
        // separator trims to "--".
        if (line.startsWith(QLatin1Char('>')) || separator.match(line).hasMatch() ||
            forwarded.match(line).hasMatch() || startsWroteAttribution(lines, i) ||
            startsQuotedHeaderCluster(lines, i) || line == QLatin1String("--")) {
            cut = i;
            break;
        }
    }

    QStringList kept;
    kept.reserve(cut);
    // Only a blank line right after another blank one is dropped, so "a", "", "", "b" keeps a
    // single blank line between a and b.
    bool previousBlank = false;
    for (qsizetype i = 0; i < cut; ++i) {
        const bool blank = isBlank(lines.at(i));
        if (blank && previousBlank) {
            continue;
        }
        kept.append(lines.at(i));
        previousBlank = blank;
    }
    return kept.join(QLatin1Char('\n')).trimmed();
}

} // namespace wrenlow::app
