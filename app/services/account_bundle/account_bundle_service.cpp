#include "app/services/account_bundle/account_bundle_service.h"

#include "app/models/account/account_id.h"
#include "app/models/account/ordered_json.h"
#include "app/services/account_bundle/account_bundle_crypto.h"
#include "app/services/account_bundle/account_bundle_exception.h"
#include "app/services/account_bundle/account_bundle_format.h"
#include "app/services/account_bundle/account_bundle_payload.h"
#include "app/services/account_bundle/bundle_crypto_error.h"
#include "platform/worker.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStringDecoder>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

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

// A fast hash for the many short id lookups of a merge.
struct StringHash {
    std::size_t operator()(const QString& text) const noexcept {
        return std::hash<std::u16string_view>{}(std::u16string_view(
            reinterpret_cast<const char16_t*>(text.utf16()), std::size_t(text.size())));
    }
};
using StringIndex = std::unordered_map<QString, qsizetype, StringHash>;

// Steps of decrypt whose own failures all read as "wrong password or damaged".
class Undecryptable : public std::exception {};

// Worker job: derive the key, check the tag, decrypt, and read the payload (tens of MiB of
// JSON at the size limit: seconds that must not hold the window).
AccountBundleData openPayload(QByteArray sealed, QByteArray password, QByteArray salt,
                              QByteArray nonce, int iterations) {
    QByteArray key = bundle_crypto::deriveKey(password, salt, iterations);
    bundle_crypto::wipe(password);
    QByteArray plaintext = bundle_crypto::open(key, nonce, sealed);
    bundle_crypto::wipe(key);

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
    return bundle_payload::read(payload.object());
}

// The envelope's iteration count: a JSON number with a whole value, whatever its spelling
// ("310000", "310000.0" and "3.1e5" are the same number to every JSON reader). Nothing for
// anything else (a fraction, a text, a missing key).
std::optional<double> wholeNumber(const QJsonValue& value) {
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number) {
        return std::nullopt;
    }
    return number;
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

// Worker job: every check of a bundle file after its size, in their order, then the cipher and
// the payload.
AccountBundleData openBundle(QString text, QString password) {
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
        // A whole number outside the accepted range is refused as a security setting, also
        // when it is too large for any integer type; a fraction is no count at all.
        const std::optional<double> iterations =
            wholeNumber(envelope.value(QStringLiteral("iterations")));
        if (!iterations) {
            throw Undecryptable();
        }
        if (*iterations < fmt::minIterations || *iterations > fmt::maxIterations) {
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
        return openPayload(*sealed, password.toUtf8(), *salt, *nonce, int(*iterations));
    } catch (const AccountBundleException&) {
        throw;
    } catch (...) {
        refuse("The password is incorrect or the bundle has been damaged.");
    }
}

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
    QSet<QString> exported;
    for (const AccountConfig& account : data.accounts) {
        exportedIds.append(account.id);
        exported.insert(account.id);
    }
    for (const Workspace& source : workspaces) {
        Workspace workspace;
        workspace.name = source.name;
        workspace.themeKey = source.themeKey;
        workspace.emoji = source.emoji;
        QStringList members;
        if (source.accountIds) {
            QSet<QString> taken;
            for (const QString& id : *source.accountIds) {
                if (exported.contains(id) && !taken.contains(id)) {
                    taken.insert(id);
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
    // Tens of MiB of JSON and base64 before and after the cipher: all of it on the worker.
    co_return co_await platform::runInWorker(openBundle, std::move(text), std::move(password));
}

AccountBundleMergeResult AccountBundleService::merge(const AccountBundleData& data,
                                                     const QList<AccountConfig>& presentAccounts,
                                                     const QList<Workspace>& presentWorkspaces) {
    // A bundle at the size limit holds 10,000 accounts in each of hundreds of workspaces:
    // accounts are found through hashes and workspace members are handled as account slots
    // (one lookup per member, repeats told apart by a per-workspace stamp), never by scanning
    // lists.
    AccountBundleMergeResult result;
    QList<AccountConfig> present;
    for (const AccountConfig& account : presentAccounts) {
        if (account.kind != AccountKind::demo) {
            present.append(account);
        }
    }
    result.accounts = present;

    // First present account per (id, address) and per address; first working slot per id.
    QHash<std::pair<QString, QString>, qsizetype> presentByIdAndAddress;
    QHash<QString, qsizetype> presentByAddress;
    StringIndex slotOfId;
    slotOfId.reserve(std::size_t(present.size() + data.accounts.size()));
    for (qsizetype i = present.size() - 1; i >= 0; --i) { // backwards: the first one wins
        const QString address = present[i].email.toLower();
        presentByIdAndAddress[{present[i].id, address}] = i;
        presentByAddress[address] = i;
        slotOfId[present[i].id] = i;
    }

    StringIndex bundleIndex; // bundle id -> its place in data.accounts (a later one wins)
    bundleIndex.reserve(std::size_t(data.accounts.size()));
    std::vector<qsizetype> slotOfBundle(std::size_t(data.accounts.size()));
    QStringList importedIds;
    QSet<QString> imported;
    for (qsizetype k = 0; k < data.accounts.size(); ++k) {
        const AccountConfig& incoming = data.accounts[k];
        const QString address = incoming.email.toLower();
        const AccountConfig* local = nullptr;
        if (const auto it = presentByIdAndAddress.constFind({incoming.id, address});
            it != presentByIdAndAddress.constEnd()) {
            local = &present[*it];
        } else if (const auto byAddress = presentByAddress.constFind(address);
                   byAddress != presentByAddress.constEnd()) {
            local = &present[*byAddress];
        }
        AccountConfig merged = exportedAccount(incoming);
        qsizetype slot = -1;
        if (local) {
            merged.id = local->id;
            if (!merged.avatarUrl || merged.avatarUrl->isEmpty()) {
                merged.avatarUrl = local->avatarUrl;
            }
            slot = slotOfId.at(local->id); // every present id has its slot
            result.accounts[slot] = merged;
            ++result.updated;
        } else {
            while (slotOfId.count(merged.id) != 0) {
                merged.id = newAccountId();
            }
            slot = result.accounts.size();
            slotOfId[merged.id] = slot;
            result.accounts.append(merged);
            ++result.added;
        }
        // A slot keeps its id from here on: later updates of it write the same local id.
        slotOfBundle[std::size_t(k)] = slot;
        bundleIndex[incoming.id] = k;
        if (!imported.contains(merged.id)) {
            imported.insert(merged.id);
            importedIds.append(merged.id);
        }
    }
    const auto localIdOfSlot = [&result](qsizetype slot) -> const QString& {
        return result.accounts[slot].id;
    };

    if (!present.isEmpty()) {
        result.workspaces = presentWorkspaces;
    }
    QHash<QString, qsizetype> workspaceOfName; // trimmed lower-case name -> first such workspace
    for (qsizetype i = result.workspaces.size() - 1; i >= 0; --i) {
        workspaceOfName.insert(result.workspaces[i].name.trimmed().toLower(), i);
    }
    QStringList bundleIdsInOrder; // the members of a bundle workspace without a member list
    std::vector<qsizetype> mappedStamp(std::size_t(result.accounts.size()), -1);
    std::vector<qsizetype> unitedStamp(std::size_t(result.accounts.size()), -1);
    std::vector<qsizetype> mappedSlots;
    for (qsizetype w = 0; w < data.workspaces.size(); ++w) {
        const Workspace& incoming = data.workspaces[w];
        if (!incoming.accountIds && bundleIdsInOrder.isEmpty()) {
            for (const auto& [id, k] : bundleIndex) {
                bundleIdsInOrder.append(id);
            }
            std::sort(bundleIdsInOrder.begin(), bundleIdsInOrder.end());
        }
        const QStringList& members = incoming.accountIds ? *incoming.accountIds : bundleIdsInOrder;
        mappedSlots.clear();
        for (const QString& member : members) {
            const auto it = bundleIndex.find(member);
            if (it == bundleIndex.end()) {
                continue; // not an account of the bundle
            }
            const qsizetype slot = slotOfBundle[std::size_t(it->second)];
            if (mappedStamp[std::size_t(slot)] != w) {
                mappedStamp[std::size_t(slot)] = w;
                mappedSlots.push_back(slot);
            }
        }
        const QString name = incoming.name.trimmed().toLower();
        const auto same = workspaceOfName.constFind(name);
        if (same != workspaceOfName.constEnd()) {
            Workspace& target = result.workspaces[*same];
            // A workspace without a member list stands for every local account: keep them
            // rather than letting the import take them out.
            QStringList united;
            if (target.accountIds) {
                united = *target.accountIds;
            } else {
                for (const AccountConfig& account : present) {
                    united.append(account.id);
                }
            }
            for (const QString& id : united) {
                const auto slot = slotOfId.find(id);
                if (slot != slotOfId.end()) {
                    unitedStamp[std::size_t(slot->second)] = w;
                }
            }
            for (const qsizetype slot : mappedSlots) {
                if (unitedStamp[std::size_t(slot)] != w) {
                    unitedStamp[std::size_t(slot)] = w;
                    united.append(localIdOfSlot(slot));
                }
            }
            target.name = incoming.name;
            target.themeKey = incoming.themeKey;
            target.emoji = incoming.emoji;
            target.accountIds = std::move(united);
        } else {
            QStringList mapped;
            mapped.reserve(qsizetype(mappedSlots.size()));
            for (const qsizetype slot : mappedSlots) {
                mapped.append(localIdOfSlot(slot));
            }
            Workspace added = incoming;
            added.accountIds = std::move(mapped);
            workspaceOfName.insert(name, result.workspaces.size());
            result.workspaces.append(std::move(added));
        }
    }
    if (result.workspaces.isEmpty()) {
        result.workspaces.append(bundle_payload::personalWorkspace(importedIds));
    }

    for (auto it = data.avatars.constBegin(); it != data.avatars.constEnd(); ++it) {
        const auto k = bundleIndex.find(it.key());
        if (k != bundleIndex.end()) {
            result.avatars.insert(localIdOfSlot(slotOfBundle[std::size_t(k->second)]), it.value());
        }
    }
    return result;
}

} // namespace wrenlow::app
