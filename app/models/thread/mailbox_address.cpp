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

// Cheap test that decides whether the pattern loop can match at all; most subjects are not
// replies and the thread list normalises every subject on every publication.
bool mayHavePrefix(const QString& text) {
    if (text.isEmpty()) {
        return false;
    }
    switch (text.at(0).toLower().unicode()) {
    case u'r':
    case u'f':
    case u'a':
    case u's':
        return true;
    default:
        return false;
    }
}

bool hasWhitespaceToCollapse(const QString& text) {
    bool previousSpace = false;
    for (const QChar c : text) {
        if (c.isSpace()) {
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
    thread_local const QRegularExpression prefix(
        QStringLiteral("^(re|fwd?|aw|sv)\\s*(\\[\\d+\\])?\\s*:\\s*"), kInsensitive);
    thread_local const QRegularExpression whitespace(QStringLiteral("\\s+"), kSensitive);
    if (!subject) {
        return {};
    }
    QString text = subject->trimmed();
    while (mayHavePrefix(text)) {
        const auto match = prefix.match(text);
        if (!match.hasMatch()) {
            break;
        }
        text = text.sliced(match.capturedLength()).trimmed();
    }
    if (hasWhitespaceToCollapse(text)) {
        text.replace(whitespace, QStringLiteral(" "));
    }
    return text;
}

} // namespace wrenlow::app
