/*
 * Exercises the account bundle service without a keyring. capture turns local accounts, workspaces
 * and portrait files into bundle data, and encrypt seals that data in a JSON envelope whose
 * payload is encrypted with AES-GCM under a PBKDF2-derived key. decrypt and bundle_payload::read
 * refuse bad envelopes and payloads, each failure with one user-facing message, and merge folds
 * bundle data into the local accounts and workspaces. Files are built and opened with the separate
 * test cipher, so the format is checked against an independent implementation. errorOf reduces any
 * decrypt to its message, or to "accepted".
 */
#include "app/services/account_bundle/account_bundle_exception.h"
#include "app/services/account_bundle/account_bundle_payload.h"
#include "app/services/account_bundle/account_bundle_service.h"
#include "bundle_test_cipher.h"
#include "support/async_test.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>
#include <ctime>
#include <gtest/gtest.h>

namespace wrenlow::app {
namespace {

namespace cipher = test::bundle_cipher;
using test::runTask;

const QString kPassword = QStringLiteral("correct horse");

AccountConfig account(const QString& id, const QString& email = {}) {
    AccountConfig a;
    a.id = id;
    a.displayName = QStringLiteral("Name ") + id;
    a.email = email.isEmpty() ? id + QStringLiteral("@example.org") : email;
    a.incomingHost = QStringLiteral("imap.example.org");
    a.outgoingHost = QStringLiteral("smtp.example.org");
    a.username = id;
    a.password = QStringLiteral("secret-") + id;
    a.oauthTokenJson = QStringLiteral(R"({"refresh_token":"r-)") + id + QStringLiteral("\"}");
    a.oauthClientId = QStringLiteral("client-") + id;
    a.signature = QStringLiteral("-- \nsig");
    a.notificationsEnabled = false;
    a.colorValue = 0xFF336699;
    return a;
}

// members is optional: std::nullopt stands for a workspace with no explicit list, which capture
// and merge both expand to every account.
Workspace workspace(const QString& name, std::optional<QStringList> members,
                    const QString& theme = QStringLiteral("Ocean")) {
    Workspace w;
    w.name = name;
    w.themeKey = theme;
    w.emoji = QStringLiteral("*");
    w.accountIds = std::move(members);
    return w;
}

// Runs a decrypt task and turns the outcome into a comparable string: an AccountBundleException
// gives its user text, any other std::exception gives "unexpected: " plus what(), and success
// gives "accepted".
QString errorOf(QCoro::Task<AccountBundleData> task) {
    try {
        runTask(std::move(task));
    } catch (const AccountBundleException& e) {
        return e.userText();
    } catch (const std::exception& e) {
        return QStringLiteral("unexpected: ") + QString::fromUtf8(e.what());
    }
    return QStringLiteral("accepted");
}

// A payload as a JSON object that tests change one piece of at a time.
QJsonObject validPayload() {
    // This is the baseline that the error checks vary one key at a time: two accounts, a workspace
    // holding a, a Gmail client, and a portrait for b. RefusesBadEnvelopes asserts that it
    // decrypts cleanly.
    QJsonArray accounts;
    accounts.append(account(QStringLiteral("a")).toJson());
    accounts.append(account(QStringLiteral("b")).toJson());
    return QJsonObject{
        {"schema", "wrenlow-account-bundle-payload"},
        {"version", 1},
        {"createdAt", "2026-03-01T09:30:00.000Z"},
        {"accounts", accounts},
        {"workspaces", QJsonArray{QJsonObject{{"name", "Work"},
                                              {"themeKey", "Ocean"},
                                              {"emoji", QJsonValue::Null},
                                              {"accountIds", QJsonArray{"a"}}}}},
        {"allWorkspacesTheme", "Ember"},
        {"gmailClient", QJsonObject{{"id", "gid"}, {"secret", "gsecret"}}},
        {"avatars", QJsonObject{{"b", QString::fromLatin1(QByteArray("PNG").toBase64())}}},
    };
}

// Produces compact JSON, which the test cipher seals as payload bytes.
QByteArray text(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

TEST(AccountBundleService, WritesTheDocumentedFileFormat) {
    // The demo account sits between two real ones, so both its absence and the order of a and b
    // can be checked. The workspace lists b only.
    const AccountBundleData data = AccountBundleService::capture(
        {account(QStringLiteral("a")), AccountConfig::demo(), account(QStringLiteral("b"))},
        QStringLiteral("Ember"), QStringLiteral("gid"), QStringLiteral("gsecret"),
        {workspace(QStringLiteral("Work"), QStringList{QStringLiteral("b")})});
    const QString file = runTask(AccountBundleService::encrypt(data, kPassword));

    // The envelope, keys in order.
    static const QRegularExpression shape(QString::fromUtf8(
        R"re(^\{"schema":"wrenlow-account-bundle","version":1,"cipher":"AES-256-GCM",)re"
        R"re("kdf":"PBKDF2-HMAC-SHA256","iterations":310000,"salt":"([A-Za-z0-9+/=]+)",)re"
        R"re("nonce":"([A-Za-z0-9+/=]+)","ciphertext":"([A-Za-z0-9+/=]+)"\}$)re"));
    const auto match = shape.match(file);
    ASSERT_TRUE(match.hasMatch()) << file.toStdString();
    // A 16-byte salt encodes to 24 base64 characters ending in "==", so the salt is written with
    // padding. The 12-byte nonce encodes to 16 characters and needs none.
    EXPECT_EQ(QByteArray::fromBase64(match.captured(1).toLatin1()).size(), 16);
    EXPECT_EQ(match.captured(1).size(), 24); // padded
    EXPECT_EQ(QByteArray::fromBase64(match.captured(2).toLatin1()).size(), 12);

    // The payload opens with an independent PBKDF2 + AES-GCM, keys in order.
    const QByteArray payload = cipher::openFile(file, kPassword);
    static const QRegularExpression payloadShape(QString::fromUtf8(
        R"re(^\{"schema":"wrenlow-account-bundle-payload","version":1,"createdAt":"[^"]+Z",)re"
        R"re("accounts":\[\{"id":"a",.*\],"workspaces":\[\{"name":"Work",.*\],)re"
        R"re("allWorkspacesTheme":"Ember","gmailClient":\{"id":"gid","secret":"gsecret"\},)re"
        R"re("avatars":\{\}\}$)re"));
    EXPECT_TRUE(payloadShape.match(QString::fromUtf8(payload)).hasMatch()) << payload.constData();
    const QJsonObject object = QJsonDocument::fromJson(payload).object();
    const QJsonArray accounts = object.value("accounts").toArray();
    // Index 1 is b, because capture dropped the demo account that sat between a and b.
    ASSERT_EQ(accounts.size(), 2); // never the demo account
    const AccountConfig exported = AccountConfig::fromJson(accounts[1].toObject());
    // Export clears the signature and the OAuth client id and turns notifications back on, while
    // the password and token are kept.
    AccountConfig expected = account(QStringLiteral("b"));
    expected.signature.clear();
    expected.notificationsEnabled = true;
    expected.oauthClientId.reset();
    EXPECT_EQ(exported, expected); // credentials travel, client id and signature do not
    EXPECT_EQ(object.value("workspaces").toArray()[0].toObject().value("accountIds"),
              QJsonArray{"b"});

    // Every export draws a new salt and nonce.
    const QString again = runTask(AccountBundleService::encrypt(data, kPassword));
    EXPECT_NE(shape.match(again).captured(1), match.captured(1));
    EXPECT_NE(shape.match(again).captured(2), match.captured(2));

    // And the program reads back what it wrote.
    const AccountBundleData back = runTask(AccountBundleService::decrypt(file, kPassword));
    EXPECT_EQ(back.accounts.size(), 2);
    EXPECT_EQ(back.accounts[0].password, QStringLiteral("secret-a"));
    // createdAt comes back at millisecond precision in UTC, so it is compared with the captured
    // time truncated the same way.
    EXPECT_EQ(back.createdAt,
              QDateTime::fromMSecsSinceEpoch(data.createdAt.toMSecsSinceEpoch(), Qt::UTC));
    EXPECT_EQ(back.workspaces, data.workspaces);
    EXPECT_EQ(back.allWorkspacesTheme, QStringLiteral("Ember"));
    // back.id and back.secret hold the Gmail client pair.
    EXPECT_EQ(back.id, QStringLiteral("gid"));
    EXPECT_EQ(back.secret, QStringLiteral("gsecret"));
}

TEST(AccountBundleService, PasswordLengthCountsCodePoints) {
    // One real account with an empty theme, client and workspaces is enough data to encrypt.
    const AccountBundleData data =
        AccountBundleService::capture({account(QStringLiteral("a"))}, {}, {}, {}, {});
    // One code point stored as a surrogate pair: seven of them make 14 QString units yet are still
    // refused, so the length counts code points, not size().
    const QString smile = QString::fromUtf8("\U0001F600"); // two UTF-16 units
    const struct {
        const char* name;
        QString password;
        bool accepted;
    } cases[] = {
        {"eight astral characters", smile.repeated(8), true},
        {"seven astral characters", smile.repeated(7), false},
        {"eight ASCII", QStringLiteral("12345678"), true},
        {"seven ASCII", QStringLiteral("1234567"), false},
        {"empty", QString(), false},
    };
    // Each case either encrypts and then opens with the same password, or throws the length
    // message. A success where refusal was expected fails on EXPECT_TRUE.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const QString file = runTask(AccountBundleService::encrypt(data, c.password));
            EXPECT_TRUE(c.accepted);
            EXPECT_FALSE(cipher::openFile(file, c.password).isEmpty());
        } catch (const AccountBundleException& e) {
            EXPECT_FALSE(c.accepted);
            EXPECT_EQ(e.userText(), QStringLiteral("Use a password with at least 8 characters."));
        }
    }
}

TEST(AccountBundleService, RefusesBadEnvelopes) {
    // good is a valid file from the independent cipher, and every bad case below is derived from
    // it or from the same payload.
    const QByteArray payload = text(validPayload());
    const QString good = cipher::makeFile(payload, kPassword);
    ASSERT_EQ(errorOf(AccountBundleService::decrypt(good, kPassword)), QStringLiteral("accepted"));

    // Returns good with one envelope key replaced, or removed when value is undefined.
    const auto replaced = [&](const char* key, const QJsonValue& value) {
        QJsonObject envelope = QJsonDocument::fromJson(good.toUtf8()).object();
        if (value.isUndefined()) {
            envelope.remove(QString::fromUtf8(key));
        } else {
            envelope.insert(QString::fromUtf8(key), value);
        }
        return QString::fromUtf8(text(envelope));
    };
    // Builds a file with the iteration count set from the given text, so that cases can spell it
    // as 1e20 or -0.
    const auto withIterations = [&](const char* iterations) {
        cipher::FileOptions o;
        o.iterations = iterations;
        return cipher::makeFile(payload, kPassword, o);
    };
    QString tampered = good;
    {
        QJsonObject envelope = QJsonDocument::fromJson(good.toUtf8()).object();
        QByteArray sealed =
            QByteArray::fromBase64(envelope.value("ciphertext").toString().toLatin1());
        // Flips the lowest bit of one ciphertext byte. Authentication then fails, which is
        // reported like a wrong password, not as damage.
        sealed[5] = char(sealed[5] ^ 0x01);
        envelope.insert("ciphertext", QString::fromLatin1(sealed.toBase64()));
        tampered = QString::fromUtf8(text(envelope));
    }
    cipher::FileOptions otherAad;
    // A file sealed with different associated data fails authentication, just like a wrong
    // password.
    otherAad.aad = "wrenlow-account-bundle:v2";

    const QString notBundle = QStringLiteral("This is not a Wrenlow account bundle.");
    const QString unsupported =
        QStringLiteral("This Wrenlow account bundle version is not supported.");
    const QString security = QStringLiteral("The bundle has invalid security settings.");
    const QString damaged = QStringLiteral("The Wrenlow account bundle is incomplete or damaged.");
    const QString wrong =
        QStringLiteral("The password is incorrect or the bundle has been damaged.");
    // 33554433 is 32 Mi characters plus one. Iteration counts out of range, including 50000, -0
    // and huge whole values, give the security message. Iterations given as text, as a fraction or
    // missing share the wrong-password message with bad salt types and every authentication
    // failure. A version given as text is refused as unsupported instead. Short or long salt,
    // nonce or ciphertext lengths read as damage.
    const struct {
        const char* name;
        QString file;
        QString password;
        QString message;
    } cases[] = {
        {"over 32 Mi characters", QString(33554433, QLatin1Char(' ')), kPassword,
         QStringLiteral("This account bundle is unexpectedly large.")},
        {"not JSON", QStringLiteral("hello"), kPassword, notBundle},
        {"a JSON array", QStringLiteral("[1]"), kPassword, notBundle},
        {"empty", QString(), kPassword, notBundle},
        {"other schema", replaced("schema", "wrenlow-accounts"), kPassword, unsupported},
        {"version 2", replaced("version", 2), kPassword, unsupported},
        {"version as text", replaced("version", "1"), kPassword, unsupported},
        {"other cipher", replaced("cipher", "AES-128-GCM"), kPassword, unsupported},
        {"no kdf", replaced("kdf", QJsonValue::Undefined), kPassword, unsupported},
        {"iterations 99999", withIterations("99999"), kPassword, security},
        {"iterations 1000001", withIterations("1000001"), kPassword, security},
        {"iterations 50000", withIterations("50000"), kPassword, security},
        // Whole numbers too large for any integer type are still counts out of range.
        {"iterations 1e20", withIterations("1e20"), kPassword, security},
        {"iterations 1e300", withIterations("1e300"), kPassword, security},
        {"iterations -0", withIterations("-0"), kPassword, security},
        {"iterations as text", replaced("iterations", "310000"), kPassword, wrong},
        {"iterations fractional", replaced("iterations", 100000.5), kPassword, wrong},
        {"iterations missing", replaced("iterations", QJsonValue::Undefined), kPassword, wrong},
        {"salt of 15 bytes", replaced("salt", QString::fromLatin1(QByteArray(15, 's').toBase64())),
         kPassword, damaged},
        {"nonce of 16 bytes",
         replaced("nonce", QString::fromLatin1(QByteArray(16, 'n').toBase64())), kPassword,
         damaged},
        {"ciphertext of 15 bytes",
         replaced("ciphertext", QString::fromLatin1(QByteArray(15, 'c').toBase64())), kPassword,
         damaged},
        {"salt not base64", replaced("salt", "!!!!notbase64!!!!!!!!!!!"), kPassword, wrong},
        {"salt not a text", replaced("salt", 12), kPassword, wrong},
        {"ciphertext missing", replaced("ciphertext", QJsonValue::Undefined), kPassword, wrong},
        {"wrong password", good, QStringLiteral("Correct horse"), wrong},
        {"tampered ciphertext", tampered, kPassword, wrong},
        {"other associated data", cipher::makeFile(payload, kPassword, otherAad), kPassword, wrong},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf(AccountBundleService::decrypt(c.file, c.password)).toStdString(),
                  c.message.toStdString());
    }
}

TEST(AccountBundleService, AcceptsTheIterationBounds) {
    // A count is a JSON number with a whole value, however it is spelled.
    for (const char* iterations : {"100000", "1000000", "310000.0", "3.1e5", "1E6"}) {
        SCOPED_TRACE(iterations);
        cipher::FileOptions o;
        o.iterations = iterations;
        const QString file = cipher::makeFile(text(validPayload()), kPassword, o);
        // Getting two accounts back shows the payload was read, not just the envelope.
        EXPECT_EQ(runTask(AccountBundleService::decrypt(file, kPassword)).accounts.size(), 2);
    }
}

TEST(AccountBundleService, RefusesBadPayloads) {
    // Returns the baseline payload bytes with one key replaced, or removed when value is
    // undefined.
    const auto with = [](const char* key, const QJsonValue& value) {
        QJsonObject payload = validPayload();
        if (value.isUndefined()) {
            payload.remove(QString::fromUtf8(key));
        } else {
            payload.insert(QString::fromUtf8(key), value);
        }
        return text(payload);
    };
    const auto accounts = [](const QList<AccountConfig>& list) {
        QJsonArray array;
        for (const AccountConfig& a : list) {
            array.append(a.toJson());
        }
        return array;
    };
    // A single workspace with the given members and name, and no emoji key.
    const auto workspaces = [](const QStringList& members, const QString& name = "W") {
        return QJsonArray{QJsonObject{{"name", name},
                                      {"themeKey", "Ocean"},
                                      {"accountIds", QJsonArray::fromStringList(members)}}};
    };
    // Base64 of the given number of raw bytes. The limits count these decoded bytes, since exactly
    // 4194304 of them pass although their encoding is longer.
    const auto portrait = [](qsizetype bytes) {
        return QString::fromLatin1(QByteArray(bytes, 'p').toBase64());
    };
    // The email is whitespace only, and one such account refuses the whole bundle even beside a
    // valid one.
    AccountConfig blank = account(QStringLiteral("c"));
    blank.email = QStringLiteral("  ");
    // The port is a JSON string instead of a number, which makes the account unreadable.
    QJsonObject badPort = account(QStringLiteral("a")).toJson();
    badPort.insert("incomingPort", "993");
    const QString unsupported = QStringLiteral("This is not a supported Wrenlow account bundle.");
    const QString noAccounts =
        QStringLiteral("The bundle does not contain any valid mail accounts.");
    const QString membership = QStringLiteral("The bundle contains invalid workspace membership.");
    const QString invalidPortrait =
        QStringLiteral("The bundle contains an invalid account portrait.");
    const QString large =
        QStringLiteral("The account portraits in this bundle are unexpectedly large.");
    const QString damaged = QStringLiteral("The Wrenlow account bundle is incomplete or damaged.");
    const QString wrong =
        QStringLiteral("The password is incorrect or the bundle has been damaged.");
    // The demo id counts as an unknown member, because the reader drops demo accounts before
    // membership is checked. 4194305 is one byte over 4 MiB. Payload bytes that are not JSON, or
    // not UTF-8, give the same wrong-password message as a failed decryption.
    const struct {
        const char* name;
        QByteArray payload;
        QString message;
    } cases[] = {
        {"other payload schema", with("schema", "wrenlow-account-bundle"), unsupported},
        {"payload version 2", with("version", 2), unsupported},
        {"no accounts", with("accounts", QJsonArray()), noAccounts},
        {"only the demo account", with("accounts", accounts({AccountConfig::demo()})), noAccounts},
        {"an account without address",
         with("accounts", accounts({account(QStringLiteral("a")), blank})), noAccounts},
        {"duplicate ids",
         with("accounts", accounts({account(QStringLiteral("a")),
                                    account(QStringLiteral("a"), QStringLiteral("x@y.org"))})),
         QStringLiteral("The bundle contains duplicate account identities.")},
        {"workspace member unknown", with("workspaces", workspaces({"a", "zzz"})), membership},
        {"workspace member is the dropped demo", with("workspaces", workspaces({"demo"})),
         membership},
        {"workspace name blank", with("workspaces", workspaces({"a"}, "  ")), membership},
        {"portrait of an unknown account", with("avatars", QJsonObject{{"zzz", portrait(3)}}),
         invalidPortrait},
        {"portrait not a text", with("avatars", QJsonObject{{"a", 5}}), invalidPortrait},
        {"portrait over 4 MiB", with("avatars", QJsonObject{{"a", portrait(4194305)}}), large},
        {"portrait exactly 4 MiB", with("avatars", QJsonObject{{"a", portrait(4194304)}}),
         QStringLiteral("accepted")},
        {"portrait not base64", with("avatars", QJsonObject{{"a", "***"}}), damaged},
        {"accounts missing", with("accounts", QJsonValue::Undefined), damaged},
        {"accounts not a list", with("accounts", QJsonObject()), damaged},
        {"an account with a text port", with("accounts", QJsonArray{badPort}), damaged},
        {"createdAt missing", with("createdAt", QJsonValue::Undefined), damaged},
        {"createdAt unreadable", with("createdAt", "yesterday"), damaged},
        {"gmailClient not an object", with("gmailClient", "gid"), damaged},
        {"gmailClient id not a text", with("gmailClient", QJsonObject{{"id", 1}}), damaged},
        {"workspaces not a list", with("workspaces", "Work"), damaged},
        {"payload not JSON", QByteArray("{\"schema\":"), wrong},
        {"payload not UTF-8", QByteArray("{\"schema\":\"\xff\"}"), wrong},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each payload is sealed with the correct password, so only payload validation can refuse
        // it.
        const QString file = cipher::makeFile(c.payload, kPassword);
        EXPECT_EQ(errorOf(AccountBundleService::decrypt(file, kPassword)).toStdString(),
                  c.message.toStdString());
    }
}

// Twenty MiB of portraits do not fit into a file of 32 Mi characters once encoded twice, so the
// total is checked on the payload reader itself.
TEST(AccountBundleService, RefusesPortraitsOver20MiBTogether) {
    const auto portrait = [](qsizetype bytes) {
        return QString::fromLatin1(QByteArray(bytes, 'p').toBase64());
    };
    // Six portraits of 3600 KiB each add up to 21600 KiB, which exceeds 20 MiB (20480 KiB)
    // although each stays under 4 MiB. Five of them make 18000 KiB.
    QJsonArray accounts;
    QJsonObject portraits;
    for (int i = 0; i < 6; ++i) {
        accounts.append(account(QString::number(i)).toJson());
        portraits.insert(QString::number(i), portrait(3600 * 1024));
    }
    QJsonObject payload = validPayload();
    payload.insert("accounts", accounts);
    // The baseline workspace lists a, which these accounts lack, so it is removed to keep
    // membership valid.
    payload.remove("workspaces");
    payload.insert("avatars", portraits);
    try {
        // read() is called on the object directly, so no envelope or size limit is involved.
        bundle_payload::read(payload);
        ADD_FAILURE() << "accepted";
    } catch (const AccountBundleException& e) {
        EXPECT_EQ(e.userText().toStdString(),
                  "The account portraits in this bundle are unexpectedly large.");
    }
    portraits.remove(QStringLiteral("5")); // 5 x 3.5 MiB fit
    payload.insert("avatars", portraits);
    EXPECT_EQ(bundle_payload::read(payload).avatars.size(), 5);
}

TEST(AccountBundleService, ReadingFillsDefaults) {
    QJsonObject payload = validPayload();
    QJsonArray withDemo = payload.value("accounts").toArray();
    withDemo.append(AccountConfig::demo().toJson());
    payload.insert("accounts", withDemo);
    payload.remove("workspaces");
    payload.remove("gmailClient");
    payload.remove("avatars");
    // A whitespace-only theme counts as absent.
    payload.insert("allWorkspacesTheme", "   ");
    // An explicit offset is converted: 10:30 at +01:00 is 09:30 UTC.
    payload.insert("createdAt", "2026-03-01T10:30:00+01:00");
    const AccountBundleData data = runTask(
        AccountBundleService::decrypt(cipher::makeFile(text(payload), kPassword), kPassword));
    ASSERT_EQ(data.accounts.size(), 2); // the demo account is dropped
    // With no workspaces, the reader adds one Personal workspace with theme Aurora, a fixed emoji,
    // and every kept account in order.
    ASSERT_EQ(data.workspaces.size(), 1);
    EXPECT_EQ(data.workspaces[0].name, QStringLiteral("Personal"));
    EXPECT_EQ(data.workspaces[0].themeKey, QStringLiteral("Aurora"));
    EXPECT_EQ(data.workspaces[0].emoji, QString::fromUtf8("\u2709\uFE0F"));
    EXPECT_EQ(data.workspaces[0].accountIds, (QStringList{"a", "b"}));
    EXPECT_EQ(data.allWorkspacesTheme, QStringLiteral("Aurora"));
    // A missing gmailClient leaves both id and secret empty.
    EXPECT_TRUE(data.id.isEmpty());
    EXPECT_TRUE(data.secret.isEmpty());
    EXPECT_TRUE(data.avatars.isEmpty());
    EXPECT_EQ(data.createdAt, QDateTime(QDate(2026, 3, 1), QTime(9, 30), Qt::UTC));
}

TEST(AccountBundleService, CreatedAtWithoutAnOffsetIsUtc) {
    // Far from UTC, so that reading such a time as local time moves it across a day.
    const QByteArray oldTz = qgetenv("TZ");
    qputenv("TZ", "Pacific/Auckland");
    tzset();
    // Every case is the same instant, 23:30 UTC. Strings without an offset, including a date alone
    // (read as midnight) and one with a space separator, are taken as UTC. 12:30 at +13:00 on the
    // following day and 18:30 at -0500 both convert to it.
    const struct {
        const char* createdAt;
        QDateTime expected;
    } cases[] = {
        {"2026-03-01T23:30:00", QDateTime(QDate(2026, 3, 1), QTime(23, 30), Qt::UTC)},
        {"2026-03-01T23:30:00.250", QDateTime(QDate(2026, 3, 1), QTime(23, 30, 0, 250), Qt::UTC)},
        {"2026-03-01 23:30", QDateTime(QDate(2026, 3, 1), QTime(23, 30), Qt::UTC)},
        {"2026-03-01", QDateTime(QDate(2026, 3, 1), QTime(0, 0), Qt::UTC)},
        {"2026-03-01T23:30:00Z", QDateTime(QDate(2026, 3, 1), QTime(23, 30), Qt::UTC)},
        {"2026-03-02T12:30:00+13:00", QDateTime(QDate(2026, 3, 1), QTime(23, 30), Qt::UTC)},
        {"2026-03-01T18:30:00-0500", QDateTime(QDate(2026, 3, 1), QTime(23, 30), Qt::UTC)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.createdAt);
        QJsonObject payload = validPayload();
        payload.insert("createdAt", QString::fromLatin1(c.createdAt));
        const AccountBundleData data = bundle_payload::read(payload);
        EXPECT_EQ(data.createdAt, c.expected);
        // Had the time been read as local time, the UTC date would move away from the expected
        // day.
        EXPECT_EQ(data.createdAt.toUTC().date(), QDate(2026, 3, 1));
    }
    if (oldTz.isNull()) {
        qunsetenv("TZ");
    } else {
        qputenv("TZ", oldTz);
    }
    tzset();
}

TEST(AccountBundleService, CaptureTakesSmallLocalPortraitsOnly) {
    QTemporaryDir dir;
    // Writes a file of size 'x' bytes in the temporary directory and returns its path.
    const auto file = [&](const char* name, qsizetype size) {
        const QString path = dir.filePath(QString::fromUtf8(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'x'));
        return path;
    };
    const QString small = file("small.png", 10);
    const QString big = file("big.png", 5 * 1024 * 1024);
    const QString exact = file("exact.png", 4194304);

    struct Row {
        const char* name;
        std::optional<QString> avatarUrl;
        std::optional<QString> exportedUrl;
        qsizetype bytes; // -1: no portrait bytes
    };
    // Bytes are taken only from readable local files of at most 4 MiB, after trimming whitespace
    // and converting file URLs, and a taken portrait has its path cleared in the export. Oversized
    // files and remote https or HTTP addresses keep their path without bytes, and a missing file
    // loses its path.
    const Row rows[] = {
        {"small local file", QStringLiteral("  ") + small + QStringLiteral(" "), std::nullopt, 10},
        {"file URL", QUrl::fromLocalFile(small).toString(), std::nullopt, 10},
        {"5 MiB file keeps its path", big, big, -1},
        {"exactly 4 MiB", exact, std::nullopt, 4194304},
        {"missing file", dir.filePath(QStringLiteral("gone.png")), std::nullopt, -1},
        {"remote address", QStringLiteral("https://example.org/me.png"),
         QStringLiteral("https://example.org/me.png"), -1},
        {"http in capitals", QStringLiteral("HTTP://example.org/me.png"),
         QStringLiteral("HTTP://example.org/me.png"), -1},
        {"no portrait", std::nullopt, std::nullopt, -1},
    };
    // The demo account leads the list and is dropped, so exported account i pairs with row i and
    // with accounts[i + 1].
    QList<AccountConfig> accounts{AccountConfig::demo()};
    for (const Row& row : rows) {
        // Row names double as account ids, which the workspace members refer to.
        AccountConfig a = account(QString::fromUtf8(row.name));
        a.avatarUrl = row.avatarUrl;
        accounts.append(a);
    }
    // Mixed lists the demo id, which capture drops. Unassigned has no list and is written with
    // every exported account.
    const AccountBundleData data = AccountBundleService::capture(
        accounts, QStringLiteral("Ember"), {}, {},
        {workspace(QStringLiteral("Mixed"),
                   QStringList{QStringLiteral("demo"), QStringLiteral("no portrait"),
                               QStringLiteral("file URL")}),
         workspace(QStringLiteral("Unassigned"), std::nullopt)});
    ASSERT_EQ(data.accounts.size(), qsizetype(std::size(rows)));
    for (qsizetype i = 0; i < data.accounts.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        const AccountConfig& a = data.accounts[i];
        EXPECT_EQ(a.avatarUrl, row.exportedUrl);
        EXPECT_EQ(data.avatars.contains(a.id), row.bytes >= 0);
        if (row.bytes >= 0) {
            EXPECT_EQ(data.avatars.value(a.id).size(), row.bytes);
        }
        // Every exported account loses its signature and client id, has notifications on, and
        // keeps its password.
        EXPECT_TRUE(a.signature.isEmpty());
        EXPECT_TRUE(a.notificationsEnabled);
        EXPECT_FALSE(a.oauthClientId.has_value());
        EXPECT_EQ(a.password, accounts[i + 1].password);
    }
    ASSERT_EQ(data.workspaces.size(), 2);
    EXPECT_EQ(data.workspaces[0].accountIds, (QStringList{"no portrait", "file URL"}));
    EXPECT_EQ(data.workspaces[1].accountIds->size(), qsizetype(std::size(rows)));
    EXPECT_EQ(data.allWorkspacesTheme, QStringLiteral("Ember"));
    // createdAt is the capture time in UTC, allowed a minute of slack.
    EXPECT_LE(qAbs(data.createdAt.secsTo(QDateTime::currentDateTimeUtc())), 60);
}

TEST(AccountBundleService, CaptureStopsTakingPortraitsAt20MiB) {
    QTemporaryDir dir;
    QList<AccountConfig> accounts;
    // At 4000 KiB each, five files make 20000 KiB, within the 20480 KiB total, while a sixth would
    // reach 24000 KiB. The last file, index 6, is only 100 bytes.
    const qsizetype size = 4000 * 1024; // five fit in 20 MiB, the sixth does not
    for (int i = 0; i < 7; ++i) {
        const QString path = dir.filePath(QString::number(i));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(i == 6 ? 100 : size, 'x'));
        AccountConfig a = account(QString::number(i));
        a.avatarUrl = path;
        accounts.append(a);
    }
    const AccountBundleData data = AccountBundleService::capture(accounts, {}, {}, {}, {});
    // The six portraits are 0 to 4 and then 6: an account over the remaining budget is skipped,
    // but the scan goes on.
    EXPECT_EQ(data.avatars.size(), 6);
    EXPECT_FALSE(data.avatars.contains(QStringLiteral("5")));
    // The skipped account keeps its path, just as an oversized single file does.
    EXPECT_EQ(data.accounts[5].avatarUrl, dir.filePath(QStringLiteral("5")));
    EXPECT_TRUE(data.avatars.contains(QStringLiteral("6"))); // a small one still fits
}

TEST(AccountBundleService, CaptureNeedsARealAccount) {
    // An empty list and a demo-only list are refused alike, because capture drops the demo
    // account.
    for (const QList<AccountConfig>& accounts :
         {QList<AccountConfig>{}, QList<AccountConfig>{AccountConfig::demo()}}) {
        try {
            AccountBundleService::capture(accounts, {}, {}, {}, {});
            ADD_FAILURE() << "captured";
        } catch (const AccountBundleException& e) {
            EXPECT_EQ(e.userText(),
                      QStringLiteral("Add at least one real mail account before exporting."));
        }
    }
}

// Builds bundle data directly from exported accounts for the merge checks, with no encryption or
// validation. avatars are keyed by bundle ids.
AccountBundleData bundleOf(const QList<AccountConfig>& accounts, const QList<Workspace>& workspaces,
                           const QMap<QString, QByteArray>& avatars = {}) {
    AccountBundleData data;
    data.createdAt = QDateTime::currentDateTimeUtc();
    for (const AccountConfig& a : accounts) {
        data.accounts.append(AccountBundleService::exportedAccount(a));
    }
    data.workspaces = workspaces;
    data.avatars = avatars;
    return data;
}

TEST(AccountBundleService, MergeIntoAnEmptyInstallationAddsEverything) {
    const AccountBundleData data =
        bundleOf({account(QStringLiteral("a")), account(QStringLiteral("b"))},
                 {workspace(QStringLiteral("Work"), QStringList{"b"})}, {{"a", QByteArray("png")}});
    // A local list holding only the demo account counts as an empty installation.
    const AccountBundleMergeResult r =
        AccountBundleService::merge(data, {AccountConfig::demo()}, Workspace::defaultList());
    EXPECT_EQ(r.added, 2);
    EXPECT_EQ(r.updated, 0);
    EXPECT_EQ(r.accounts, data.accounts); // own ids, no demo account
    // With no real local account the local (default) workspaces are not kept.
    EXPECT_EQ(r.workspaces, data.workspaces);
    // The portrait bytes stay keyed by the bundle id, which the account kept.
    EXPECT_EQ(r.avatars.value(QStringLiteral("a")), QByteArray("png"));
}

TEST(AccountBundleService, MergeMatchesByAddressAndAvoidsTakenIds) {
    // The local address differs from the bundle's only in case, and the ids differ, so the match
    // is by address and ignores case.
    AccountConfig localSame = account(QStringLiteral("L1"), QStringLiteral("Same@Example.org"));
    localSame.avatarUrl = QStringLiteral("/local/portrait.png");
    const AccountConfig localOther = account(QStringLiteral("b"), QStringLiteral("other@x.org"));
    // The trailing space in "Personal " lets the bundle's "personal" match it once names are
    // trimmed and compared without case.
    const QList<Workspace> localWorkspaces{
        workspace(QStringLiteral("Personal "), QStringList{"L1"}),
        workspace(QStringLiteral("Home"), std::nullopt),
    };

    const AccountConfig incomingSame =
        account(QStringLiteral("a"), QStringLiteral("same@example.org"));
    // Bundle id b is taken by a local account with a different address, so this account is added
    // rather than matched.
    const AccountConfig incomingCollision = account(QStringLiteral("b")); // b@example.org
    const AccountBundleData data = bundleOf(
        {incomingSame, incomingCollision},
        {workspace(QStringLiteral("personal"), QStringList{"a", "b"}, QStringLiteral("Forest")),
         workspace(QStringLiteral("Shared"), QStringList{"a"})},
        {{"a", QByteArray("A")}, {"b", QByteArray("B")}});
    // The demo account in the local list is dropped from the result.
    const AccountBundleMergeResult r = AccountBundleService::merge(
        data, {localSame, AccountConfig::demo(), localOther}, localWorkspaces);

    EXPECT_EQ(r.updated, 1);
    EXPECT_EQ(r.added, 1);
    ASSERT_EQ(r.accounts.size(), 3);
    // Updated in place: keeps its local id and its local portrait (the bundle had none).
    EXPECT_EQ(r.accounts[0].id, QStringLiteral("L1"));
    EXPECT_EQ(r.accounts[0].email, QStringLiteral("same@example.org"));
    EXPECT_EQ(r.accounts[0].password, QStringLiteral("secret-a"));
    // avatarUrl stays the local path, while the bundle's bytes for a come back in r.avatars
    // re-keyed to L1.
    EXPECT_EQ(r.accounts[0].avatarUrl, QStringLiteral("/local/portrait.png"));
    EXPECT_TRUE(r.accounts[0].signature.isEmpty());
    EXPECT_EQ(r.accounts[1], localOther);
    // "b" was taken by another local account: a fresh version-4 id.
    const QString freshId = r.accounts[2].id;
    EXPECT_NE(freshId, QStringLiteral("b"));
    EXPECT_EQ(QUuid::fromString(freshId).version(), QUuid::Random);
    EXPECT_EQ(r.accounts[2].email, QStringLiteral("b@example.org"));

    // Result order: the matched local workspace in its own place, the other local one, then the
    // workspaces found only in the bundle. Members are mapped to local ids and merged without
    // duplicates.
    ASSERT_EQ(r.workspaces.size(), 3);
    EXPECT_EQ(r.workspaces[0].name, QStringLiteral("personal")); // named as in the bundle
    EXPECT_EQ(r.workspaces[0].themeKey, QStringLiteral("Forest"));
    // The local L1 and the bundle's a map to the same id and appear once, and b appears under its
    // fresh id.
    EXPECT_EQ(r.workspaces[0].accountIds, (QStringList{"L1", freshId}));
    EXPECT_EQ(r.workspaces[1], localWorkspaces[1]);
    EXPECT_EQ(r.workspaces[2].name, QStringLiteral("Shared"));
    EXPECT_EQ(r.workspaces[2].accountIds, QStringList{"L1"});
    // Both portraits are re-keyed: a's to the matched L1, and b's to its fresh id.
    EXPECT_EQ(r.avatars, (QMap<QString, QByteArray>{{"L1", "A"}, {freshId, "B"}}));
}

TEST(AccountBundleService, MergeTakesTheFirstMatchingLocalAccount) {
    // Local accounts: an address-only match listed before the id-and-address match, and two
    // accounts sharing one address.
    const AccountConfig addressOnly = account(QStringLiteral("x1"), QStringLiteral("a@x.org"));
    const AccountConfig idAndAddress = account(QStringLiteral("a"), QStringLiteral("A@x.org"));
    const AccountConfig firstShared = account(QStringLiteral("s1"), QStringLiteral("s@x.org"));
    const AccountConfig secondShared = account(QStringLiteral("s2"), QStringLiteral("s@x.org"));
    const QList<AccountConfig> local{addressOnly, idAndAddress, firstShared, secondShared};
    const AccountBundleData data =
        bundleOf({account(QStringLiteral("a"), QStringLiteral("a@x.org")),
                  account(QStringLiteral("s9"), QStringLiteral("S@X.org")),
                  // A second bundle account with the same address updates the same local one again.
                  account(QStringLiteral("s8"), QStringLiteral("s@x.org")),
                  // New, under an id the bundle gave another account's local twin.
                  account(QStringLiteral("x1"), QStringLiteral("new@x.org"))},
                 {workspace(QStringLiteral("W"), QStringList{"s8", "a", "s9", "x1", "a"})});
    // There are no local workspaces, so the bundle's one is the only result.
    const AccountBundleMergeResult r = AccountBundleService::merge(data, local, {});
    // The three updates count each matched bundle account, even though s9 and s8 hit the same
    // local account.
    EXPECT_EQ(r.updated, 3);
    EXPECT_EQ(r.added, 1);
    ASSERT_EQ(r.accounts.size(), 5);
    // The address-only x1, listed first, is left untouched: the bundle's a goes to the local
    // account that matches both id and address.
    EXPECT_EQ(r.accounts[0], addressOnly);
    EXPECT_EQ(r.accounts[1].password, QStringLiteral("secret-a"));
    EXPECT_EQ(r.accounts[2].id, QStringLiteral("s1"));
    EXPECT_EQ(r.accounts[2].password, QStringLiteral("secret-s8")); // the later one wins
    EXPECT_EQ(r.accounts[3], secondShared);
    const QString fresh = r.accounts[4].id;
    EXPECT_NE(fresh, QStringLiteral("x1"));
    EXPECT_EQ(r.accounts[4].email, QStringLiteral("new@x.org"));
    ASSERT_EQ(r.workspaces.size(), 1);
    // Members s8 and s9 both map to s1 and the repeated a collapses, leaving s1, a and the fresh
    // id in first-seen order.
    EXPECT_EQ(r.workspaces[0].accountIds, (QStringList{"s1", "a", fresh}));
}

TEST(AccountBundleService, MergeKeepsMembersOfAnUnassignedWorkspace) {
    const AccountBundleData data = bundleOf({account(QStringLiteral("a"))},
                                            {workspace(QStringLiteral("Home"), QStringList{"a"})});
    // The local "home" has no member list and matches the bundle's "Home" without regard to case.
    // The merge writes an explicit list of every local account followed by the imported ones.
    const AccountBundleMergeResult r = AccountBundleService::merge(
        data, {account(QStringLiteral("x"))}, {workspace(QStringLiteral("home"), std::nullopt)});
    ASSERT_EQ(r.workspaces.size(), 1);
    EXPECT_EQ(r.workspaces[0].accountIds, (QStringList{"x", "a"}));
}

TEST(AccountBundleService, MergeWithoutAnyWorkspaceAddsPersonal) {
    const AccountBundleData data =
        bundleOf({account(QStringLiteral("a")), account(QStringLiteral("b"))}, {});
    // Neither the bundle nor the local side has a workspace, so merge supplies Personal with every
    // account in order.
    const AccountBundleMergeResult r = AccountBundleService::merge(data, {}, {});
    ASSERT_EQ(r.workspaces.size(), 1);
    EXPECT_EQ(r.workspaces[0].name, QStringLiteral("Personal"));
    EXPECT_EQ(r.workspaces[0].accountIds, (QStringList{"a", "b"}));
}

} // namespace
} // namespace wrenlow::app
