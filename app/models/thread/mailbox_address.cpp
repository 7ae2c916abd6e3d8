#include "app/models/thread/mailbox_address.h"

#include "app/models/thread/text_patterns.h"

namespace wrenlow::app {

using namespace text_patterns;

const MailboxAddressSettings& MailboxAddressSettings::defaults() {
    static const MailboxAddressSettings settings;
    return settings;
}

QString canonicalMailboxAddress(const QString& address, const MailboxAddressSettings& settings) {
    const QString lower = address.trimmed().toLower();
    const qsizetype at = lower.lastIndexOf(QLatin1Char('@'));
    if (at <= 0 || at == lower.size() - 1) {
        return lower;
    }
    QStringView local = QStringView(lower).first(at);
    QStringView domain = QStringView(lower).sliced(at + 1);
    if (const qsizetype plus = local.indexOf(QLatin1Char('+')); plus >= 0) {
        local = local.first(plus);
    }
    if (domain.compare(settings.aliasDomain, Qt::CaseInsensitive) == 0) {
        domain = settings.mainDomain;
    }
    if (domain.compare(settings.mainDomain, Qt::CaseInsensitive) == 0) {
        QString compact;
        compact.reserve(local.size() + domain.size() + 1);
        for (const QChar c : local) {
            if (c != QLatin1Char('.')) {
                compact.append(c);
            }
        }
        return compact + QLatin1Char('@') + settings.mainDomain.toLower();
    }
    if (local.size() == at) {
        return lower; // nothing to cut
    }
    return local.toString() + QLatin1Char('@') + domain.toString();
}

bool isFromMe(const mail::MimeMessage& message, const QString& address,
              const MailboxAddressSettings& settings) {
    const QList<mail::MailAddress> from = message.from();
    if (from.isEmpty()) {
        return false;
    }
    return canonicalMailboxAddress(from.first().email, settings) ==
           canonicalMailboxAddress(address, settings);
}

QString fromDisplay(const mail::MimeMessage& message) {
    const QList<mail::MailAddress> from = message.from();
    if (from.isEmpty()) {
        return QStringLiteral("Unknown");
    }
    const QString name = from.first().name.trimmed();
    return name.isEmpty() ? from.first().email : name;
}

std::optional<QString> fromEmail(const mail::MimeMessage& message) {
    const QList<mail::MailAddress> from = message.from();
    if (from.isEmpty()) {
        return std::nullopt;
    }
    return from.first().email;
}

namespace {

// "\s" of the prefix pattern in its Unicode dialect: QChar::isSpace plus U+180E, which PCRE
// still counts as horizontal space.
bool isPatternSpace(QChar c) {
    return c.isSpace() || c.unicode() == 0x180E;
}

// Caseless compare against a lower-case ASCII letter, with PCRE's extra case of "s" (U+017F).
bool isLetter(QChar c, char16_t lower) {
    const char16_t u = c.unicode();
    return u == lower || u == lower - 32 || (lower == u's' && u == 0x017F);
}

// A decimal digit (Unicode Nd, as "\d" in the Unicode dialect) at `pos`; its length in UTF-16
// code units, 0 when none.
qsizetype digitAt(QStringView text, qsizetype pos) {
    const QChar c = text.at(pos);
    if (c.isHighSurrogate() && pos + 1 < text.size() && text.at(pos + 1).isLowSurrogate()) {
        return QChar::isDigit(QChar::surrogateToUcs4(c, text.at(pos + 1))) ? 2 : 0;
    }
    return c.isDigit() ? 1 : 0;
}

// Length of the match of "^(re|fwd?|aw|sv)\s*(\[\d+\])?\s*:\s*" (case-insensitive) at the
// start of `text`, 0 when it does not match. The pattern needs no backtracking: "fw" followed
// by "d" can only go on as "fwd", and a bracket that is not a counter cannot be a colon.
qsizetype replyPrefixLength(QStringView text) {
    const qsizetype n = text.size();
    auto at = [&](qsizetype i, char16_t lower) {
        return i < n && isLetter(text.at(i), lower);
    };
    qsizetype pos = 0;
    if (at(0, u'r') && at(1, u'e')) {
        pos = 2;
    } else if (at(0, u'f') && at(1, u'w')) {
        pos = at(2, u'd') ? 3 : 2;
    } else if ((at(0, u'a') && at(1, u'w')) || (at(0, u's') && at(1, u'v'))) {
        pos = 2;
    } else {
        return 0;
    }
    auto skipSpace = [&] {
        while (pos < n && isPatternSpace(text.at(pos))) {
            ++pos;
        }
    };
    skipSpace();
    if (pos < n && text.at(pos) == QLatin1Char('[')) {
        qsizetype i = pos + 1;
        qsizetype digits = 0;
        while (i < n) {
            const qsizetype length = digitAt(text, i);
            if (length == 0) {
                break;
            }
            i += length;
            ++digits;
        }
        if (digits > 0 && i < n && text.at(i) == QLatin1Char(']')) {
            pos = i + 1;
            skipSpace();
        }
    }
    if (pos >= n || text.at(pos) != QLatin1Char(':')) {
        return 0;
    }
    ++pos;
    skipSpace();
    return pos;
}

bool hasWhitespaceToCollapse(QStringView text) {
    bool previousSpace = false;
    for (const QChar c : text) {
        if (isPatternSpace(c)) {
            if (previousSpace || c != QLatin1Char(' ')) {
                return true;
            }
            previousSpace = true;
        } else {
            previousSpace = false;
        }
    }
    return false;
}

} // namespace

QString normalizeSubject(const std::optional<QString>& subject) {
    thread_local const QRegularExpression whitespace(QStringLiteral("\\s+"), kSensitive);
    if (!subject) {
        return {};
    }
    // Work on a view and copy once: the thread list normalises every subject on every
    // publication.
    QStringView text = QStringView(*subject).trimmed();
    while (const qsizetype length = replyPrefixLength(text)) {
        text = text.sliced(length).trimmed();
    }
    if (!hasWhitespaceToCollapse(text)) {
        return text.size() == subject->size() ? *subject : text.toString();
    }
    QString collapsed = text.toString();
    collapsed.replace(whitespace, QStringLiteral(" "));
    return collapsed;
}

} // namespace wrenlow::app
