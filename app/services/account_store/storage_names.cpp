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

QString folderCacheFileName(const QString& key) {
    return safeAccountId(key).left(72) + QLatin1Char('-') + sha256Hex(key).left(16) +
           QStringLiteral(".json");
}

QString legacyFolderCacheFileName(const QString& key) {
    return safeAccountId(key) + QStringLiteral(".json");
}

} // namespace wrenlow::app
