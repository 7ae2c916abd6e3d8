/*
 * Builds file names for the folder cache and account portraits from arbitrary keys and ids.
 * safeAccountId maps each character to a file-name-safe one; where that mapping could make two
 * keys collide or a name grow too long, a SHA-256 prefix of the original text is appended.
 * avatarStemOfFileName reverses avatarFileName to recover the stem.
 */
#include "app/services/account_store/storage_names.h"

#include <QCryptographicHash>

namespace wrenlow::app {

QString safeAccountId(const QString& text) {
    QString out = text;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        const bool keep = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') ||
                          (u >= u'0' && u <= u'9') || u == u'_' || u == u'-';
        if (!keep) {
            c = QLatin1Char('_');
        }
    }
    return out;
}

QString sha256Hex(const QString& text) {
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

namespace {

constexpr qsizetype safeNameLimit = 72;
constexpr qsizetype digestDigits = 16;

} // namespace

QString folderCacheFileName(const QString& key) {
    // The digest separates keys that map to one safe identifier, such as "a.b" and "a@b", which
    // both become "a_b".
    return safeAccountId(key).left(safeNameLimit) + QLatin1Char('-') +
           sha256Hex(key).left(digestDigits) + QStringLiteral(".json");
}

QString avatarFileStem(const QString& accountId) {
    const QString safe = safeAccountId(accountId);
    if (safe.size() <= safeNameLimit) {
        return safe;
    }
    return safe.left(safeNameLimit) + QLatin1Char('-') + sha256Hex(accountId).left(digestDigits);
}

QString avatarFileName(const QString& accountId, qint64 stamp) {
    return avatarFileStem(accountId) + QLatin1Char('-') + QString::number(stamp) +
           QStringLiteral(".png");
}

std::optional<QString> avatarStemOfFileName(const QString& fileName) {
    static const QLatin1String extension(".png");
    if (!fileName.endsWith(extension)) {
        return std::nullopt;
    }
    const qsizetype end = fileName.size() - extension.size();
    // Searching backwards from just before the extension finds the stamp's dash, so stems that
    // contain dashes survive: "ab-c-99.png" gives "ab-c", while "-5.png" and "ab-.png" give
    // nothing.
    const qsizetype dash = fileName.lastIndexOf(QLatin1Char('-'), end - 1);
    if (dash <= 0 || dash + 1 == end) {
        return std::nullopt;
    }
    for (qsizetype i = dash + 1; i < end; ++i) {
        const char16_t c = fileName.at(i).unicode();
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
    }
    return fileName.left(dash);
}

QString legacyFolderCacheFileName(const QString& key) {
    return safeAccountId(key) + QStringLiteral(".json");
}

} // namespace wrenlow::app
