// AccountStore: the Google client configuration and the pending inbox-read journal.
#include "app/models/account/ordered_json.h"
#include "app/services/account_store/account_store.h"
#include "app/services/account_store/account_store_shared.h"
#include "platform/log.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace wrenlow::app {

namespace {

const QString pendingReadsKey = QStringLiteral("mail.pendingInboxReads.v1");
const QString gmailIdKey = QStringLiteral("gmail.clientId");
// Read only to move an older secret out of the preferences; see gmailClient.
const QString legacyGmailSecretKey = QStringLiteral("gmail.clientSecret");

// Records that fromJson rejects are skipped one at a time, so a bad record does not lose its
// neighbours.
QList<PendingInboxReadIntent> parseIntentArray(const QJsonArray& items) {
    QList<PendingInboxReadIntent> out;
    for (const QJsonValue& item : items) {
        if (auto intent = PendingInboxReadIntent::fromJson(item)) {
            out.append(std::move(*intent));
        }
    }
    return out;
}

// Accepts a string list of JSON texts, a bare array, an object holding the array under one of
// three keys, or a single record object. Anything that does not parse yields an empty list rather
// than an error.
QList<PendingInboxReadIntent> parseStoredIntents(const QVariant& raw) {
    if (raw.typeId() == QMetaType::QStringList) {
        // Older form: a list of texts, each one record.
        QJsonArray items;
        for (const QString& text : raw.toStringList()) {
            const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
            if (doc.isObject()) {
                items.append(doc.object());
            }
        }
        return parseIntentArray(items);
    }
    const QString text = raw.toString();
    if (text.trimmed().isEmpty()) {
        return {};
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        return {};
    }
    if (doc.isArray()) {
        return parseIntentArray(doc.array());
    }
    if (!doc.isObject()) {
        return {};
    }
    const QJsonObject o = doc.object();
    const QJsonValue version = o.value(QLatin1String("version"));
    // A version above 1 is treated as empty rather than guessed at; a missing or non-numeric
    // version is read as this format.
    if (version.isDouble() && version.toDouble() > 1) {
        return {};
    }
    // The first of these keys whose value is an array wins, so the order of the keys matters when
    // more than one is present.
    for (const char* key : {"intents", "pending", "records"}) {
        const QJsonValue list = o.value(QLatin1String(key));
        if (list.isArray()) {
            return parseIntentArray(list.toArray());
        }
    }
    // The older list form with one element reads back from INI as that element's text.
    if (auto single = PendingInboxReadIntent::fromJson(o)) {
        return {*single};
    }
    return {};
}

} // namespace

QList<PendingInboxReadIntent> AccountStore::loadPendingInboxReadIntents() const {
    // Normalised on load as well as on save, so callers see the same form either way.
    return normalisePendingInboxReadIntents(
        parseStoredIntents(shared_->preferences->getRaw(pendingReadsKey)));
}

QCoro::Task<> AccountStore::savePendingInboxReadIntents(QList<PendingInboxReadIntent> intents) {
    // Not a coroutine: normalised and placed in the chain at the moment of the call.
    const QList<PendingInboxReadIntent> normalised = normalisePendingInboxReadIntents(intents);
    // An empty normalised list leaves json empty, which the chained step turns into removing the
    // key instead of storing an empty array.
    QByteArray json;
    if (!normalised.isEmpty()) {
        QList<QByteArray> records;
        for (const PendingInboxReadIntent& i : normalised) {
            records.append(i.toJsonText());
        }
        // The records are already JSON texts, so they are wrapped by concatenation without parsing
        // them again; version 1 is what parseStoredIntents accepts.
        json = "{\"version\":1,\"intents\":" + writeJsonArrayOfTexts(records) + '}';
    }
    // The lambda holds its own shared_ptr, so the preferences stay alive until the chained step
    // runs, even if this store is destroyed first.
    std::shared_ptr<Shared> shared = shared_;
    // Each save is a step on pendingReadsChain_ built from its own normalised snapshot; a failed
    // write is thrown from inside that step.
    return pendingReadsChain_.run(
        [shared, json] {
            platform::Preferences& prefs = *shared->preferences;
            const bool ok = json.isEmpty()
                                ? prefs.remove(pendingReadsKey)
                                : prefs.setString(pendingReadsKey, QString::fromUtf8(json));
            if (!ok) {
                throw platform::FileError(QStringLiteral("could not write ") + prefs.filePath());
            }
        },
        false); // the preferences object belongs to this thread
}

// An empty client id returns the built-in defaults without consulting secure storage. If the
// secure read throws, the id is returned with an empty secret.
QCoro::Task<std::pair<QString, QString>> AccountStore::gmailClient() {
    std::shared_ptr<Shared> shared = shared_;
    const QString clientId = shared->preferences->getString(gmailIdKey).trimmed();
    if (clientId.isEmpty()) {
        // A copy: QCoro 0.8 moves from the lvalue named in co_return.
        std::pair<QString, QString> defaults = shared->defaultGmailClient;
        co_return defaults;
    }
    std::optional<QString> secret;
    try {
        secret = co_await shared->secure.read(QString::fromLatin1(gmailSecretItem));
    } catch (...) {
        platform::logLine(QStringLiteral("olvane: secure storage read failed: ") +
                          errorText(std::current_exception()));
        co_return std::pair(clientId, QString());
    }
    // A nullopt read means no stored secret. The legacy preference is removed only after the
    // secure write succeeds, and the legacy secret is returned either way.
    if (!secret) {
        // An earlier version kept the secret among the preferences: move it once.
        const QString legacy = shared->preferences->getString(legacyGmailSecretKey).trimmed();
        if (!legacy.isEmpty()) {
            try {
                co_await shared->secure.write(QString::fromLatin1(gmailSecretItem), legacy);
                shared->preferences->remove(legacyGmailSecretKey);
            } catch (...) {
                platform::logLine(QStringLiteral("olvane: secure storage write failed: ") +
                                  errorText(std::current_exception()));
            }
            secret = legacy;
        }
    }
    co_return std::pair(clientId, secret.value_or(QString()));
}

QCoro::Task<> AccountStore::setGmailClient(QString clientId, QString clientSecret) {
    std::shared_ptr<Shared> shared = shared_;
    const QString id = clientId.trimmed();
    const QString secret = clientSecret.trimmed();
    // The id goes to the preferences straight away, before the secret is awaited, so a failed
    // secret write still leaves the new id stored.
    writePreference(shared->preferences->setString(gmailIdKey, id));
    co_await storeGmailSecret(shared, secret);
}

// Takes the shared state by value so that it stays alive across the awaits. An empty secret
// removes the item instead of storing a blank one, and errors are logged, not rethrown.
QCoro::Task<> AccountStore::storeGmailSecret(std::shared_ptr<Shared> shared, QString secret) {
    try {
        if (secret.isEmpty()) {
            co_await shared->secure.remove(QString::fromLatin1(gmailSecretItem));
        } else {
            co_await shared->secure.write(QString::fromLatin1(gmailSecretItem), secret);
        }
    } catch (...) {
        platform::logLine(QStringLiteral("olvane: secure storage write failed: ") +
                          errorText(std::current_exception()));
    }
}

} // namespace wrenlow::app
