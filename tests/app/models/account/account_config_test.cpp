/*
 * Tests AccountConfig's JSON form. fromJson fills absent keys with defaults and throws
 * AccountFormatError on a missing required key or a value of the wrong type. toJson and toJsonText
 * write all eighteen keys in record order. The list codec round-trips full records and keeps their
 * order. The remaining tests cover the sender address, the demo record, the enumeration name
 * functions and the shape of new account ids.
 */
#include "app/models/account/account_config.h"
#include "app/models/account/account_format_error.h"
#include "app/models/account/account_id.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

using namespace wrenlow::app;

namespace {

// Text that is not a JSON object reads as an empty object, which ReadingRules rejects so that a
// broken sample cannot pass as a rejected record.
QJsonObject parseObject(const char* json) {
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Works only on compact output: a key is matched right after "{" or "," with no space, and names
// are letters only.
QStringList keysInWrittenOrder(const QByteArray& objectText) {
    // Keys of a flat object written by the ordered writer: every "name": at depth 1.
    QStringList keys;
    static const QRegularExpression key(QStringLiteral("[{,]\"([A-Za-z]+)\":"));
    auto it = key.globalMatch(QString::fromUtf8(objectText));
    while (it.hasNext()) {
        keys << it.next().captured(1);
    }
    return keys;
}

} // namespace

// Only id, email and kind are given. The rest default to empty text, ports 993 and 465, ssl both
// ways, notifications on, and four unset optional fields, which toJson still writes as null.
TEST(AccountConfig, OnlyRequiredKeysReadAsDefaultsAndWriteAllEighteenKeys) {
    const AccountConfig a =
        AccountConfig::fromJson(parseObject(R"({"id":"a1","email":"me@x.org","kind":"imap"})"));
    EXPECT_EQ(a.id, QStringLiteral("a1"));
    EXPECT_EQ(a.email, QStringLiteral("me@x.org"));
    EXPECT_EQ(a.kind, AccountKind::imap);
    EXPECT_TRUE(a.displayName.isEmpty());
    EXPECT_TRUE(a.incomingHost.isEmpty());
    EXPECT_TRUE(a.outgoingHost.isEmpty());
    EXPECT_TRUE(a.username.isEmpty());
    EXPECT_TRUE(a.password.isEmpty());
    EXPECT_TRUE(a.signature.isEmpty());
    EXPECT_EQ(a.incomingPort, 993);
    EXPECT_EQ(a.outgoingPort, 465);
    EXPECT_EQ(a.incomingSecurity, Security::ssl);
    EXPECT_EQ(a.outgoingSecurity, Security::ssl);
    EXPECT_TRUE(a.notificationsEnabled);
    EXPECT_FALSE(a.oauthTokenJson);
    EXPECT_FALSE(a.oauthClientId);
    EXPECT_FALSE(a.avatarUrl);
    EXPECT_FALSE(a.colorValue);

    const QJsonObject json = a.toJson();
    // 18 is the number of jsonKeys; only the four optional keys are null.
    EXPECT_EQ(json.size(), 18);
    int nulls = 0;
    for (const QString& key : AccountConfig::jsonKeys()) {
        ASSERT_TRUE(json.contains(key)) << key.toStdString();
        nulls += json.value(key).isNull() ? 1 : 0;
    }
    EXPECT_EQ(nulls, 4);
    for (const char* key : {"oauthTokenJson", "oauthClientId", "avatarUrl", "colorValue"}) {
        EXPECT_TRUE(json.value(QLatin1String(key)).isNull()) << key;
    }
    EXPECT_EQ(json.value(QStringLiteral("kind")).toString(), QStringLiteral("imap"));
    EXPECT_EQ(json.value(QStringLiteral("incomingSecurity")).toString(), QStringLiteral("ssl"));
}

// The same order appears in jsonKeys and in the written text, so toJsonText keeps record order
// instead of sorting keys.
TEST(AccountConfig, TextFormKeepsTheKeysInRecordOrder) {
    const QStringList expected{"id",
                               "displayName",
                               "email",
                               "kind",
                               "incomingHost",
                               "incomingPort",
                               "incomingSecurity",
                               "outgoingHost",
                               "outgoingPort",
                               "outgoingSecurity",
                               "username",
                               "password",
                               "oauthTokenJson",
                               "oauthClientId",
                               "avatarUrl",
                               "signature",
                               "notificationsEnabled",
                               "colorValue"};
    EXPECT_EQ(AccountConfig::jsonKeys(), expected);
    EXPECT_EQ(keysInWrittenOrder(AccountConfig::demo().toJsonText()), expected);
}

// The record fills every optional field and puts quotes, a backslash, a newline, accented letters
// and an emoji into text, so escaping must survive encodeList and decodeList.
TEST(AccountConfig, FullRecordRoundTripsThroughTheListCodec) {
    AccountConfig full;
    full.id = newAccountId();
    full.displayName = QStringLiteral("Zoë \"Z\" Ünal");
    full.email = QStringLiteral("zoe@example.org");
    full.kind = AccountKind::microsoft;
    full.incomingHost = QStringLiteral("imap.example.org");
    full.incomingPort = 143;
    full.incomingSecurity = Security::starttls;
    full.outgoingHost = QStringLiteral("smtp.example.org");
    full.outgoingPort = 587;
    full.outgoingSecurity = Security::plain;
    full.username = QStringLiteral("zoe");
    full.password = QStringLiteral("p\\a\"ss\nword");
    full.oauthTokenJson = QStringLiteral(R"({"access_token":"t","expires_in":3600})");
    full.oauthClientId = QStringLiteral("client-1");
    full.avatarUrl = QStringLiteral("file:///tmp/a.png");
    full.signature = QStringLiteral("-- \nZoë ✉️");
    full.notificationsEnabled = false;
    full.colorValue = 0xFF5B5BD6;

    const QList<AccountConfig> list{full, AccountConfig::demo()};
    const QString text = AccountConfig::encodeList(list);
    const QList<AccountConfig> back = AccountConfig::decodeList(text);
    EXPECT_EQ(back, list);
    // 0xFF5B5BD6 is 4284177366 unsigned; kept in qint64 it stays positive and is written as that
    // number, where a signed 32-bit value would turn negative.
    EXPECT_EQ(back[0].colorValue, qint64(0xFF5B5BD6));
    // The ARGB value is written as a plain integer.
    EXPECT_TRUE(text.contains(QStringLiteral("\"colorValue\":4284177366")));
}

// Rules shown by the cases: kind must be a known lowercase name; id, email and kind are required
// strings; security is one of the known names; ports are whole JSON numbers; text fields are
// strings. Null is accepted on every optional key, and unknown keys are ignored.
TEST(AccountConfig, ReadingRules) {
    struct Case {
        const char* name;
        const char* json;
        bool ok;
    };
    const Case cases[] = {
        {"kind exchange", R"({"id":"a","email":"e","kind":"exchange"})", false},
        {"kind in capitals", R"({"id":"a","email":"e","kind":"IMAP"})", false},
        {"missing email", R"({"id":"a","kind":"imap"})", false},
        {"null email", R"({"id":"a","email":null,"kind":"imap"})", false},
        {"missing id", R"({"email":"e","kind":"imap"})", false},
        {"missing kind", R"({"id":"a","email":"e"})", false},
        {"numeric id", R"({"id":7,"email":"e","kind":"imap"})", false},
        {"security tls", R"({"id":"a","email":"e","kind":"imap","incomingSecurity":"tls"})", false},
        {"security number", R"({"id":"a","email":"e","kind":"imap","outgoingSecurity":1})", false},
        {"port as text", R"({"id":"a","email":"e","kind":"imap","incomingPort":"993"})", false},
        {"port with fraction", R"({"id":"a","email":"e","kind":"imap","outgoingPort":587.5})",
         false},
        {"port as boolean", R"({"id":"a","email":"e","kind":"imap","outgoingPort":true})", false},
        {"host as number", R"({"id":"a","email":"e","kind":"imap","incomingHost":5})", false},
        {"name as object", R"({"id":"a","email":"e","kind":"imap","displayName":{}})", false},
        {"token as object", R"({"id":"a","email":"e","kind":"gmail","oauthTokenJson":{}})", false},
        {"notifications as text",
         R"({"id":"a","email":"e","kind":"imap","notificationsEnabled":"false"})", false},
        {"colour as text", R"({"id":"a","email":"e","kind":"imap","colorValue":"0xFF000000"})",
         false},
        {"nulls everywhere",
         R"({"id":"a","displayName":null,"email":"e","kind":"pop3","incomingHost":null,
             "incomingPort":null,"incomingSecurity":null,"outgoingHost":null,
             "outgoingPort":null,"outgoingSecurity":null,"username":null,"password":null,
             "oauthTokenJson":null,"oauthClientId":null,"avatarUrl":null,"signature":null,
             "notificationsEnabled":null,"colorValue":null})",
         true},
        {"unknown keys ignored", R"({"id":"a","email":"e","kind":"demo","extra":[1,2]})", true},
    };
    for (const Case& c : cases) {
        const QJsonObject object = parseObject(c.json);
        // Guards the sample itself: malformed JSON would parse to an empty object.
        ASSERT_FALSE(object.isEmpty()) << c.name;
        if (c.ok) {
            EXPECT_NO_THROW(AccountConfig::fromJson(object)) << c.name;
        } else {
            EXPECT_THROW(AccountConfig::fromJson(object), AccountFormatError) << c.name;
        }
    }
}

// A null security reads as the ssl default, while a key that is given keeps its value.
TEST(AccountConfig, NullSecurityReadsAsSsl) {
    const AccountConfig a = AccountConfig::fromJson(parseObject(
        R"({"id":"a","email":"e","kind":"imap","incomingSecurity":null,
            "outgoingSecurity":"starttls"})"));
    EXPECT_EQ(a.incomingSecurity, Security::ssl);
    EXPECT_EQ(a.outgoingSecurity, Security::starttls);
}

// AccountFormatError is caught as a wrenlow::Error, and its userText names the missing key.
TEST(AccountConfig, ErrorsAreProgramErrors) {
    try {
        AccountConfig::fromJson(parseObject(R"({"id":"a","kind":"imap"})"));
        FAIL() << "no error";
    } catch (const wrenlow::Error& error) {
        EXPECT_TRUE(error.userText().contains(QStringLiteral("email")));
    }
}

// "[]" decodes to no records. Empty text, non-JSON, a bare object, a non-object element, an
// element missing email and a null element all throw. Records come back in the order given, not
// sorted by id.
TEST(AccountConfig, ListDecoding) {
    EXPECT_TRUE(AccountConfig::decodeList(QStringLiteral("[]")).isEmpty());

    const QString bad[] = {
        QStringLiteral(""),
        QStringLiteral("not json"),
        QStringLiteral(R"({"id":"a","email":"e","kind":"imap"})"), // an object, not an array
        QStringLiteral(R"([{"id":"a","email":"e","kind":"imap"}, 3])"),
        QStringLiteral(R"([{"id":"a","email":"e","kind":"imap"}, {"id":"b","kind":"imap"}])"),
        QStringLiteral(R"([null])"),
    };
    for (const QString& text : bad) {
        EXPECT_THROW(AccountConfig::decodeList(text), AccountFormatError) << text.toStdString();
    }

    const QList<AccountConfig> ordered = AccountConfig::decodeList(QStringLiteral(
        R"([{"id":"z","email":"z@x","kind":"imap"},{"id":"a","email":"a@x","kind":"pop3"}])"));
    ASSERT_EQ(ordered.size(), 2);
    EXPECT_EQ(ordered[0].id, QStringLiteral("z"));
    EXPECT_EQ(ordered[1].id, QStringLiteral("a"));
    EXPECT_EQ(ordered[1].kind, AccountKind::pop3);
}

// The display name is trimmed; blank or empty text gives no name at all, and the email passes
// through unchanged.
TEST(AccountConfig, SenderAddress) {
    struct Case {
        QString displayName;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {QStringLiteral("   "), std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral(" Ann Lee\t"), QStringLiteral("Ann Lee")},
    };
    for (const Case& c : cases) {
        AccountConfig a = AccountConfig::demo();
        a.displayName = c.displayName;
        a.email = QStringLiteral("ann@example.org");
        const AccountAddress address = a.senderAddress();
        EXPECT_EQ(address.name, c.expected);
        EXPECT_EQ(address.email, QStringLiteral("ann@example.org"));
    }
}

TEST(AccountConfig, DemoRecord) {
    const AccountConfig demo = AccountConfig::demo();
    EXPECT_EQ(demo.id, QStringLiteral("demo"));
    EXPECT_EQ(demo.displayName, QStringLiteral("Demo"));
    EXPECT_EQ(demo.kind, AccountKind::demo);
    EXPECT_FALSE(demo.email.isEmpty());
    EXPECT_TRUE(demo.incomingHost.isEmpty() && demo.outgoingHost.isEmpty());
    EXPECT_EQ(demo.incomingPort, 993);
    EXPECT_EQ(demo.outgoingPort, 465);
    EXPECT_TRUE(demo.notificationsEnabled);
    // The demo record leaves all four optional fields unset.
    EXPECT_FALSE(demo.oauthTokenJson || demo.oauthClientId || demo.avatarUrl || demo.colorValue);
}

// Diagnostic texts take the form "Type.value"; each name maps back to the same value through its
// fromName function.
TEST(AccountConfig, EnumerationTexts) {
    EXPECT_EQ(accountKindDiagnostic(AccountKind::gmail), QStringLiteral("AccountKind.gmail"));
    EXPECT_EQ(accountKindDiagnostic(AccountKind::pop3), QStringLiteral("AccountKind.pop3"));
    EXPECT_EQ(securityDiagnostic(Security::ssl), QStringLiteral("Security.ssl"));
    EXPECT_EQ(securityDiagnostic(Security::starttls), QStringLiteral("Security.starttls"));
    for (AccountKind kind : {AccountKind::gmail, AccountKind::microsoft, AccountKind::imap,
                             AccountKind::pop3, AccountKind::demo}) {
        EXPECT_EQ(accountKindFromName(accountKindName(kind)), kind);
    }
    for (Security s : {Security::ssl, Security::starttls, Security::plain}) {
        EXPECT_EQ(securityFromName(securityName(s)), s);
    }
}

// Each of 64 ids is a lowercase version-4 UUID, with 4 as the version digit and 8, 9, a or b as
// the variant digit, and no two are equal.
TEST(AccountConfig, NewIdsAreVersion4Uuids) {
    static const QRegularExpression v4(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    QSet<QString> seen;
    for (int i = 0; i < 64; ++i) {
        const QString id = newAccountId();
        EXPECT_TRUE(v4.match(id).hasMatch()) << id.toStdString();
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 64);
}
