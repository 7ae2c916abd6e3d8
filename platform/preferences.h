#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <utility>

class QSettings;

namespace wrenlow::platform {

// The key-value preferences store: an INI file under the XDG config directory
// (~/.config/Wrenlow/wrenlow.ini). Typed getters fall back to the given default when a key is
// absent or its stored value does not read as that type. Every change is written through to
// disk at once (QSettings writes a temporary file and renames it), so other windows and
// processes see it after their `reload`. The file is readable by its owner only (0600) in a
// folder of the owner's (0700). Use from one thread per instance.
class Preferences {
public:
    // The user's preferences file.
    Preferences();
    // A preferences file at an explicit path (tests, tools).
    explicit Preferences(const QString& filePath);
    ~Preferences();
    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

    QString filePath() const;

    bool contains(const QString& key) const;
    bool getBool(const QString& key, bool fallback) const;
    int getInt(const QString& key, int fallback) const;
    qint64 getInt64(const QString& key, qint64 fallback) const;
    double getDouble(const QString& key, double fallback) const;
    QString getString(const QString& key, const QString& fallback = QString()) const;
    QStringList getStringList(const QString& key, const QStringList& fallback = {}) const;
    // The raw stored value (invalid when absent), for readers that accept older forms.
    QVariant getRaw(const QString& key) const;

    // Setters and `remove` return false when the file could not be written; the value stays
    // visible to this instance until `reload`.
    bool setBool(const QString& key, bool value);
    bool setInt(const QString& key, int value);
    bool setInt64(const QString& key, qint64 value);
    bool setDouble(const QString& key, double value);
    bool setString(const QString& key, const QString& value);
    bool setStringList(const QString& key, const QStringList& value);
    bool remove(const QString& key);
    // Sets several keys with one write of the file (every single setter rewrites all of it).
    bool setValues(const QList<std::pair<QString, QVariant>>& values);

    // Re-reads the file from disk so writes of other windows or processes are seen.
    void reload();

private:
    bool set(const QString& key, const QVariant& value);
    bool flush();
    void keepPrivate(bool ownFolder);

    std::unique_ptr<QSettings> settings_;
};

} // namespace wrenlow::platform
