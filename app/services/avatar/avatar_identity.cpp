/*
 * Derives what an avatar shows: initials, a seed that identifies the sender, and an account's
 * colour. avatarInitials uses the address's local part over the display name, or for automated
 * senders the first label of the domain. It splits that text on anything that is not a letter,
 * mark or digit.
 */
#include "app/services/avatar/avatar_identity.h"

#include "app/models/thread/mailbox_address.h"
#include "app/theme/olv.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace wrenlow::app {

namespace {

// Lower-cased, trimmed address with an "@" strictly inside it; empty otherwise.
QString usableAddress(const QString& address) {
    const QString lowered = address.trimmed().toLower();
    const qsizetype at = lowered.indexOf(QLatin1Char('@'));
    // "@x.com" and "jane@" are both rejected, since the first "@" must follow a character and the
    // last must precede one.
    if (at <= 0 || lowered.lastIndexOf(QLatin1Char('@')) >= lowered.size() - 1) {
        return {};
    }
    return lowered;
}

// The first `count` user-perceived characters (grapheme clusters).
QString leadingCharacters(const QString& text, int count) {
    // Graphemes keep combined characters whole, so an accented letter built from two code points
    // counts once.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) {
            break;
        }
        end = next;
    }
    return text.left(end);
}

} // namespace

bool isAutomatedSenderLocalPart(const QString& localPart) {
    // Matches only a whole separated word: "no-reply", "noreply" and "mail.notifications" match,
    // but "supporter" does not.
    static const QRegularExpression automated(
        QStringLiteral("(^|[._-])(no.?reply|notifications?|alerts?|updates?|mailer|support)"
                       "([._-]|$)"),
        QRegularExpression::CaseInsensitiveOption);
    return automated.match(localPart).hasMatch();
}

QString avatarInitials(const QString& name, const QString& address) {
    QString base = name.trimmed();
    if (const QString lowered = usableAddress(address); !lowered.isEmpty()) {
        const QString local =
            lowered.left(lowered.indexOf(QLatin1Char('@'))).section(QLatin1Char('+'), 0, 0);
        if (isAutomatedSenderLocalPart(local)) {
            const QString domain = lowered.mid(lowered.lastIndexOf(QLatin1Char('@')) + 1);
            base = domain.section(QLatin1Char('.'), 0, 0);
        } else {
            base = local;
        }
    }
    for (const QChar c : {QLatin1Char('<'), QLatin1Char('>'), QLatin1Char('"'), QLatin1Char('@')}) {
        base.replace(c, QLatin1Char(' '));
    }
    // Letters and digits of any script count: an ASCII-only split would turn "Jörg Müller"
    // into the pieces "J", "rg", "M", "ller".
    static const QRegularExpression separators(QStringLiteral("[^\\p{L}\\p{M}\\p{N}]+"));
    const QStringList pieces = base.trimmed().split(separators, Qt::SkipEmptyParts);
    if (pieces.isEmpty()) {
        // Shown when neither the name nor the address has a letter or digit.
        return QStringLiteral("?");
    }
    if (pieces.size() == 1) {
        return leadingCharacters(pieces.first(), 2).toUpper();
    }
    return (leadingCharacters(pieces.first(), 1) + leadingCharacters(pieces.last(), 1)).toUpper();
}

QString avatarIdentitySeed(const QString& name, const QString& address) {
    const QString lowered = address.trimmed().toLower();
    // Any "@" with at least one character on each side makes the address the seed; otherwise the
    // trimmed, lower-cased name is used.
    for (qsizetype i = 1; i + 1 < lowered.size(); ++i) {
        if (lowered.at(i) == QLatin1Char('@')) {
            return canonicalMailboxAddress(lowered);
        }
    }
    return name.trimmed().toLower();
}

QColor accountColor(const AccountConfig& account) {
    if (account.colorValue) {
        // The stored value is taken as ARGB bits, alpha included; without it the colour comes from
        // Olv::avatarColor of the email.
        return QColor::fromRgba(static_cast<QRgb>(static_cast<quint32>(*account.colorValue)));
    }
    return Olv::avatarColor(account.email);
}

} // namespace wrenlow::app
