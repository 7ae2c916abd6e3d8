#include "app/services/account_bundle/account_bundle_service.h"

#include "app/models/account/account_id.h"
#include "app/models/account/ordered_json.h"
#include "app/services/account_bundle/account_bundle_crypto.h"
#include "app/services/account_bundle/account_bundle_exception.h"
#include "app/services/account_bundle/account_bundle_format.h"
#include "app/services/account_bundle/account_bundle_payload.h"
#include "app/services/account_bundle/bundle_crypto_error.h"
#include "platform/worker.h"

#include <QCborValue>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QUrl>

namespace wrenlow::app {

namespace {

namespace fmt = bundle_format;

[[noreturn]] void refuse(const char* message) {
    throw AccountBundleException(QString::fromUtf8(message));
}

bool isRemoteAddress(const QString& address) {
    const QString scheme = QUrl(address).scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// A portrait address that is not http(s) names a local file, either as a path or a file: URL.
QString localPath(const QString& address) {
    const QUrl url(address);
    if (url.isLocalFile()) {
        return url.toLocalFile();
    }
    return address;
}

enum class PortraitRead { taken, tooLarge, failed };

// Reads at most `limit` bytes; a file that turns out larger than its size said is too large.
PortraitRead readPortrait(const QString& path, qint64 limit, QByteArray& out) {
    const QFileInfo info(path);
    if (info.exists() && info.isFile() && info.size() > limit) {
        return PortraitRead::tooLarge;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return PortraitRead::failed;
    }
    out = file.read(limit + 1);
    if (file.error() != QFileDevice::NoError) {
        return PortraitRead::failed;
    }
    return out.size() > limit ? PortraitRead::tooLarge : PortraitRead::taken;
}

// Worker job: derive the key, encrypt and build the envelope.
QByteArray sealEnvelope(QByteArray plaintext, QByteArray password, QByteArray salt,
                        QByteArray nonce) {
    QByteArray key = bundle_crypto::deriveKey(password, salt, fmt::writeIterations);
    bundle_crypto::wipe(password);
    const QByteArray sealed = bundle_crypto::seal(key, nonce, plaintext);
    bundle_crypto::wipe(key);
    bundle_crypto::wipe(plaintext);
    return writeOrderedJsonObject({
        {QStringLiteral("schema"), fmt::schema},
        {QStringLiteral("version"), fmt::version},
        {QStringLiteral("cipher"), fmt::cipher},
        {QStringLiteral("kdf"), fmt::kdf},
        {QStringLiteral("iterations"), fmt::writeIterations},
        {QStringLiteral("salt"), QString::fromLatin1(salt.toBase64())},
        {QStringLiteral("nonce"), QString::fromLatin1(nonce.toBase64())},
        {QStringLiteral("ciphertext"), QString::fromLatin1(sealed.toBase64())},
    });
}

// Worker job: derive the key, check the tag and decrypt.
QByteArray openCiphertext(QByteArray sealed, QByteArray password, QByteArray salt, QByteArray nonce,
                          int iterations) {
    QByteArray key = bundle_crypto::deriveKey(password, salt, iterations);
    bundle_crypto::wipe(password);
    QByteArray plaintext = bundle_crypto::open(key, nonce, sealed);
    bundle_crypto::wipe(key);
    return plaintext;
}

std::optional<QByteArray> strictBase64(const QJsonValue& value) {
    if (!value.isString()) {
        return std::nullopt;
    }
    const QString text = value.toString();
    for (const QChar c : text) {
        if (c.unicode() > 0x7f) {
            return std::nullopt;
        }
    }
    auto decoded = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    return decoded.decoded;
}

// Steps of decrypt whose own failures all read as "wrong password or damaged".
class Undecryptable : public std::exception {};

} // namespace

AccountConfig AccountBundleService::exportedAccount(const AccountConfig& account) {
    AccountConfig out = account;
    out.signature.clear();
    out.notificationsEnabled = true;
    out.oauthClientId.reset();
    return out;
}

AccountBundleData AccountBundleService::capture(const QList<AccountConfig>& accounts,
                                                const QString& allWorkspacesTheme,
                                                const QString& gmailClientId,
                                                const QString& gmailClientSecret,
                                                const QList<Workspace>& workspaces) {
    AccountBundleData data;
    qint64 portraitTotal = 0;
    for (const AccountConfig& stored : accounts) {
        if (stored.kind == AccountKind::demo) {
            continue;
        }
        AccountConfig account = exportedAccount(stored);
        const QString address = account.avatarUrl.value_or(QString()).trimmed();
        if (!address.isEmpty() && !isRemoteAddress(address)) {
            const qint64 room =
                std::min(fmt::maxPortraitBytes, fmt::maxTotalPortraitBytes - portraitTotal);
            QByteArray bytes;
            switch (readPortrait(localPath(address), room, bytes)) {
            case PortraitRead::taken:
                portraitTotal += bytes.size();
                data.avatars.insert(account.id, bytes);
                account.avatarUrl.reset();
                break;
            case PortraitRead::failed:
                account.avatarUrl.reset();
                break;
            case PortraitRead::tooLarge:
                break; // the path travels unchanged
            }
        }
        data.accounts.append(std::move(account));
    }
    if (data.accounts.isEmpty()) {
        refuse("Add at least one real mail account before exporting.");
    }
    data.createdAt = QDateTime::currentDateTimeUtc();
    data.allWorkspacesTheme = allWorkspacesTheme;
    data.id = gmailClientId;
    data.secret = gmailClientSecret;

    QStringList exportedIds;
    for (const AccountConfig& account : data.accounts) {
        exportedIds.append(account.id);
    }
    for (const Workspace& source : workspaces) {
        Workspace workspace;
        workspace.name = source.name;
        workspace.themeKey = source.themeKey;
        workspace.emoji = source.emoji;
        QStringList members;
        if (source.accountIds) {
            for (const QString& id : *source.accountIds) {
                if (exportedIds.contains(id) && !members.contains(id)) {
                    members.append(id);
                }
            }
        } else {
            members = exportedIds;
        }
        workspace.accountIds = members;
        data.workspaces.append(std::move(workspace));
    }
    return data;
}

QCoro::Task<QString> AccountBundleService::encrypt(AccountBundleData data, QString password) {
    if (password.toUcs4().size() < fmt::minPasswordCodePoints) {
        refuse("Use a password with at least 8 characters.");
    }
    const QByteArray salt = bundle_crypto::randomBytes(fmt::saltLength);
    const QByteArray nonce = bundle_crypto::randomBytes(fmt::nonceLength);
    QByteArray plaintext = bundle_payload::encode(data);
    const QByteArray envelope = co_await platform::runInWorker(sealEnvelope, std::move(plaintext),
                                                               password.toUtf8(), salt, nonce);
    co_return QString::fromUtf8(envelope);
}

QCoro::Task<AccountBundleData> AccountBundleService::decrypt(QString text, QString password) {
    if (text.size() > fmt::maxFileCharacters) {
        refuse("This account bundle is unexpectedly large.");
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        refuse("This is not a Wrenlow account bundle.");
    }
    const QJsonObject envelope = document.object();
    const auto isExactly = [&envelope](const char* key, const QString& expected) {
        const QJsonValue value = envelope.value(QString::fromUtf8(key));
        return value.isString() && value.toString() == expected;
    };
    const QJsonValue version = envelope.value(QStringLiteral("version"));
    if (!isExactly("schema", fmt::schema) || !version.isDouble() ||
        version.toDouble() != double(fmt::version) || !isExactly("cipher", fmt::cipher) ||
        !isExactly("kdf", fmt::kdf)) {
        refuse("This Wrenlow account bundle version is not supported.");
    }

    try {
        // Only a number written as an integer counts ("310000", not "310000.0").
        const QCborValue iterations =
            QCborValue::fromJsonValue(envelope.value(QStringLiteral("iterations")));
        if (!iterations.isInteger()) {
            throw Undecryptable();
        }
        if (iterations.toInteger() < fmt::minIterations ||
            iterations.toInteger() > fmt::maxIterations) {
            refuse("The bundle has invalid security settings.");
        }
        const auto salt = strictBase64(envelope.value(QStringLiteral("salt")));
        const auto nonce = strictBase64(envelope.value(QStringLiteral("nonce")));
        const auto sealed = strictBase64(envelope.value(QStringLiteral("ciphertext")));
        if (!salt || !nonce || !sealed) {
            throw Undecryptable();
        }
        if (salt->size() != fmt::saltLength || nonce->size() != fmt::nonceLength ||
            sealed->size() < fmt::tagLength) {
            refuse("The Wrenlow account bundle is incomplete or damaged.");
        }
        QByteArray plaintext = co_await platform::runInWorker(
            openCiphertext, *sealed, password.toUtf8(), *salt, *nonce, int(iterations.toInteger()));

        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString payloadText = utf8.decode(plaintext);
        if (utf8.hasError()) {
            bundle_crypto::wipe(plaintext);
            throw Undecryptable();
        }
        QJsonParseError payloadError;
        const QJsonDocument payload = QJsonDocument::fromJson(payloadText.toUtf8(), &payloadError);
        bundle_crypto::wipe(plaintext);
        if (payloadError.error != QJsonParseError::NoError || !payload.isObject()) {
            throw Undecryptable();
        }
        co_return bundle_payload::read(payload.object());
    } catch (const AccountBundleException&) {
        throw;
    } catch (...) {
        refuse("The password is incorrect or the bundle has been damaged.");
    }
}

AccountBundleMergeResult AccountBundleService::merge(const AccountBundleData& data,
                                                     const QList<AccountConfig>& presentAccounts,
                                                     const QList<Workspace>& presentWorkspaces) {
    AccountBundleMergeResult result;
    QList<AccountConfig> present;
    for (const AccountConfig& account : presentAccounts) {
        if (account.kind != AccountKind::demo) {
            present.append(account);
        }
    }
    result.accounts = present;

    const auto indexOfId = [&result](const QString& id) {
        for (qsizetype i = 0; i < result.accounts.size(); ++i) {
            if (result.accounts[i].id == id) {
                return i;
            }
        }
        return qsizetype(-1);
    };

    QMap<QString, QString> localIdOf; // bundle id -> local id
    QStringList importedIds;
    for (const AccountConfig& incoming : data.accounts) {
        const QString address = incoming.email.toLower();
        const AccountConfig* local = nullptr;
        for (const AccountConfig& candidate : present) {
            if (candidate.id == incoming.id && candidate.email.toLower() == address) {
                local = &candidate;
                break;
            }
        }
        if (!local) {
            for (const AccountConfig& candidate : present) {
                if (candidate.email.toLower() == address) {
                    local = &candidate;
                    break;
                }
            }
        }
        AccountConfig merged = exportedAccount(incoming);
        if (local) {
            merged.id = local->id;
            if (!merged.avatarUrl || merged.avatarUrl->isEmpty()) {
                merged.avatarUrl = local->avatarUrl;
            }
            const qsizetype at = indexOfId(local->id);
            if (at >= 0) {
                result.accounts[at] = merged;
            } else {
                result.accounts.append(merged);
            }
            ++result.updated;
        } else {
            while (indexOfId(merged.id) >= 0) {
                merged.id = newAccountId();
            }
            result.accounts.append(merged);
            ++result.added;
        }
        localIdOf.insert(incoming.id, merged.id);
        if (!importedIds.contains(merged.id)) {
            importedIds.append(merged.id);
        }
    }

    if (!present.isEmpty()) {
        result.workspaces = presentWorkspaces;
    }
    for (const Workspace& incoming : data.workspaces) {
        QStringList mapped;
        const QStringList members = incoming.accountIds.value_or(localIdOf.keys());
        for (const QString& member : members) {
            const auto it = localIdOf.constFind(member);
            if (it != localIdOf.constEnd() && !mapped.contains(*it)) {
                mapped.append(*it);
            }
        }
        const QString name = incoming.name.trimmed().toLower();
        Workspace* same = nullptr;
        for (Workspace& candidate : result.workspaces) {
            if (candidate.name.trimmed().toLower() == name) {
                same = &candidate;
                break;
            }
        }
        if (same) {
            // A workspace without a member list stands for every local account: keep them
            // rather than letting the import take them out.
            QStringList united;
            if (same->accountIds) {
                united = *same->accountIds;
            } else {
                for (const AccountConfig& account : present) {
                    united.append(account.id);
                }
            }
            for (const QString& id : mapped) {
                if (!united.contains(id)) {
                    united.append(id);
                }
            }
            same->name = incoming.name;
            same->themeKey = incoming.themeKey;
            same->emoji = incoming.emoji;
            same->accountIds = united;
        } else {
            Workspace added = incoming;
            added.accountIds = mapped;
            result.workspaces.append(std::move(added));
        }
    }
    if (result.workspaces.isEmpty()) {
        result.workspaces.append(bundle_payload::personalWorkspace(importedIds));
    }

    for (auto it = data.avatars.constBegin(); it != data.avatars.constEnd(); ++it) {
        const auto local = localIdOf.constFind(it.key());
        if (local != localIdOf.constEnd()) {
            result.avatars.insert(*local, it.value());
        }
    }
    return result;
}

} // namespace wrenlow::app
