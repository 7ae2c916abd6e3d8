#include "platform/preferences.h"

#include "platform/atomic_file.h"

#include <QFileInfo>
#include <QSettings>
#include <cmath>

namespace wrenlow::platform {

Preferences::Preferences()
    : settings_(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                            QStringLiteral("Wrenlow"), QStringLiteral("wrenlow"))) {
    // The folder is the app's own (~/.config/Wrenlow): private, also when an earlier version
    // left it open to others.
    keepPrivate(true);
}

Preferences::Preferences(const QString& filePath)
    : settings_(std::make_unique<QSettings>(filePath, QSettings::IniFormat)) {
    keepPrivate(false);
}

void Preferences::keepPrivate(bool ownFolder) {
    const QString folder = QFileInfo(settings_->fileName()).absolutePath();
    try {
        if (ownFolder || !QFileInfo::exists(folder)) {
            // QSettings would create a missing folder open to everyone.
            ensureDirectory(folder);
        }
    } catch (const FileError&) {
        // Writing will fail and say so.
    }
    makePrivate(settings_->fileName());
}

Preferences::~Preferences() = default;

QString Preferences::filePath() const {
    return settings_->fileName();
}

bool Preferences::contains(const QString& key) const {
    return settings_->contains(key);
}

QVariant Preferences::getRaw(const QString& key) const {
    return settings_->value(key);
}

bool Preferences::getBool(const QString& key, bool fallback) const {
    const QVariant v = settings_->value(key);
    if (v.typeId() == QMetaType::Bool) {
        return v.toBool();
    }
    if (v.typeId() == QMetaType::QString) {
        // INI keeps no types: booleans come back as the text QSettings wrote.
        const QString s = v.toString().trimmed().toLower();
        if (s == QLatin1String("true") || s == QLatin1String("1")) {
            return true;
        }
        if (s == QLatin1String("false") || s == QLatin1String("0")) {
            return false;
        }
    }
    return fallback;
}

int Preferences::getInt(const QString& key, int fallback) const {
    const QVariant v = settings_->value(key);
    if (!v.isValid() || v.typeId() == QMetaType::QStringList) {
        return fallback;
    }
    bool ok = false;
    const int i = v.toString().trimmed().toInt(&ok);
    return ok ? i : fallback;
}

qint64 Preferences::getInt64(const QString& key, qint64 fallback) const {
    const QVariant v = settings_->value(key);
    if (!v.isValid() || v.typeId() == QMetaType::QStringList) {
        return fallback;
    }
    bool ok = false;
    const qint64 i = v.toString().trimmed().toLongLong(&ok);
    return ok ? i : fallback;
}

double Preferences::getDouble(const QString& key, double fallback) const {
    const QVariant v = settings_->value(key);
    if (!v.isValid() || v.typeId() == QMetaType::QStringList) {
        return fallback;
    }
    bool ok = false;
    const double d = v.toString().trimmed().toDouble(&ok);
    return ok && std::isfinite(d) ? d : fallback;
}

QString Preferences::getString(const QString& key, const QString& fallback) const {
    const QVariant v = settings_->value(key);
    if (v.typeId() == QMetaType::QString) {
        return v.toString();
    }
    if (v.typeId() == QMetaType::QStringList) {
        // An unquoted text with commas written by hand reads back as a list.
        return v.toStringList().join(QStringLiteral(", "));
    }
    return fallback;
}

QStringList Preferences::getStringList(const QString& key, const QStringList& fallback) const {
    if (!settings_->contains(key)) {
        return fallback;
    }
    const QVariant v = settings_->value(key);
    if (v.typeId() == QMetaType::QStringList) {
        return v.toStringList();
    }
    if (v.typeId() == QMetaType::QString) {
        // INI stores a one-element list as plain text and an empty one as nothing.
        const QString s = v.toString();
        return s.isEmpty() ? QStringList() : QStringList{s};
    }
    if (!v.isValid()) {
        return {};
    }
    return fallback;
}

bool Preferences::set(const QString& key, const QVariant& value) {
    settings_->setValue(key, value);
    return flush();
}

bool Preferences::setBool(const QString& key, bool value) {
    return set(key, value);
}
bool Preferences::setInt(const QString& key, int value) {
    return set(key, value);
}
bool Preferences::setInt64(const QString& key, qint64 value) {
    return set(key, value);
}
bool Preferences::setDouble(const QString& key, double value) {
    return set(key, value);
}
bool Preferences::setString(const QString& key, const QString& value) {
    return set(key, value);
}
bool Preferences::setStringList(const QString& key, const QStringList& value) {
    return set(key, value);
}

bool Preferences::setValues(const QList<std::pair<QString, QVariant>>& values) {
    for (const auto& [key, value] : values) {
        settings_->setValue(key, value);
    }
    return flush();
}

bool Preferences::remove(const QString& key) {
    settings_->remove(key);
    return flush();
}

bool Preferences::flush() {
    const bool existed = QFileInfo::exists(settings_->fileName());
    settings_->sync();
    if (!existed) {
        // QSettings creates the file for everyone to read; later writes keep its mode.
        makePrivate(settings_->fileName());
    }
    // A FormatError only says that the file read earlier held unparsable lines.
    return settings_->status() != QSettings::AccessError;
}

void Preferences::reload() {
    settings_->sync();
}

} // namespace wrenlow::platform
