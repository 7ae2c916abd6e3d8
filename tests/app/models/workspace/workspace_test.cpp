/*
 * Tests the JSON form of Workspace. fromJson accepts some shapes and throws WorkspaceFormatError
 * on others. toJson and toJsonText write an unset emoji or account list as null. A list survives
 * encodeList followed by decodeList in order and value. decodeListOrDefault falls back to the
 * one-entry default list on empty or bad text. makeAllWorkspaces gives a fresh pseudo-workspace
 * with no account list.
 */
#include "app/models/workspace/workspace.h"
#include "app/models/workspace/workspace_format_error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace wrenlow::app;

namespace {

// Text that isn't a JSON object gives an empty object.
QJsonObject parseObject(const char* json) {
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// The default list has one workspace with a fixed name, theme and emoji, and no account list at
// all; the input is printed with any failed size check.
void expectDefaultList(const QList<Workspace>& list, const QString& input) {
    ASSERT_EQ(list.size(), 1) << input.toStdString();
    EXPECT_EQ(list[0].name, QStringLiteral("Personal"));
    EXPECT_EQ(list[0].themeKey, QStringLiteral("Aurora"));
    EXPECT_EQ(list[0].emoji, QString::fromUcs4(U"\u2709\uFE0F"));
    EXPECT_FALSE(list[0].accountIds);
}

} // namespace

TEST(Workspace, WithoutOptionalKeysReadsNoneAndWritesNulls) {
    const Workspace w = Workspace::fromJson(parseObject(R"({"name":"Work","themeKey":"sky"})"));
    EXPECT_EQ(w.name, QStringLiteral("Work"));
    EXPECT_EQ(w.themeKey, QStringLiteral("sky"));
    EXPECT_FALSE(w.emoji);
    EXPECT_FALSE(w.accountIds);

    const QJsonObject json = w.toJson();
    // Exactly four keys: the unset optionals are present as null, not left out.
    EXPECT_EQ(json.size(), 4);
    EXPECT_TRUE(json.contains(QStringLiteral("emoji")) &&
                json.value(QStringLiteral("emoji")).isNull());
    EXPECT_TRUE(json.contains(QStringLiteral("accountIds")) &&
                json.value(QStringLiteral("accountIds")).isNull());
    // The text keeps a fixed key order: name, themeKey, emoji, then accountIds.
    EXPECT_EQ(w.toJsonText(),
              QByteArray(R"({"name":"Work","themeKey":"sky","emoji":null,"accountIds":null})"));
}

TEST(Workspace, ReadingRules) {
    struct Case {
        const char* name;
        const char* json;
        bool ok;
    };
    // These cases set the rules. accountIds must be null, missing or an array of strings. emoji
    // must be a string or null. name and themeKey must be strings that are present. An empty array
    // is allowed.
    const Case cases[] = {
        {"number in accountIds", R"({"name":"W","themeKey":"Aurora","accountIds":["a",1]})", false},
        {"null in accountIds", R"({"name":"W","themeKey":"Aurora","accountIds":[null]})", false},
        {"accountIds as text", R"({"name":"W","themeKey":"Aurora","accountIds":"a"})", false},
        {"emoji as number", R"({"name":"W","themeKey":"Aurora","emoji":5})", false},
        {"missing name", R"({"themeKey":"Aurora"})", false},
        {"null themeKey", R"({"name":"W","themeKey":null})", false},
        {"empty accountIds", R"({"name":"W","themeKey":"Aurora","accountIds":[]})", true},
        {"null optionals", R"({"name":"W","themeKey":"x","emoji":null,"accountIds":null})", true},
    };
    for (const Case& c : cases) {
        const QJsonObject object = parseObject(c.json);
        // Makes sure the case's own text parsed, so a failure points at fromJson and not at the
        // test data.
        ASSERT_FALSE(object.isEmpty()) << c.name;
        if (c.ok) {
            EXPECT_NO_THROW(Workspace::fromJson(object)) << c.name;
        } else {
            EXPECT_THROW(Workspace::fromJson(object), WorkspaceFormatError) << c.name;
        }
    }
    // An empty list stays an empty list (assigned, but to no account), unlike none.
    const Workspace empty =
        Workspace::fromJson(parseObject(R"({"name":"W","themeKey":"Aurora","accountIds":[]})"));
    // An empty array is kept as a set but empty list, not read as missing.
    ASSERT_TRUE(empty.accountIds);
    EXPECT_TRUE(empty.accountIds->isEmpty());
}

TEST(Workspace, ListRoundTripKeepsOrderAndValues) {
    // Covers an emoji and none, account order b before a, an empty list and a missing one, so the
    // round trip has to keep each apart.
    const QList<Workspace> list{
        Workspace{QStringLiteral("Work"), QStringLiteral("Slate"), QStringLiteral("💼"),
                  QStringList{QStringLiteral("b"), QStringLiteral("a")}},
        Workspace{QStringLiteral("Home"), QStringLiteral("rose"), std::nullopt, QStringList{}},
        Workspace{QStringLiteral("Side"), QStringLiteral("Mint"), std::nullopt, std::nullopt},
    };
    const QString text = Workspace::encodeList(list);
    EXPECT_EQ(Workspace::decodeList(text), list);
    EXPECT_EQ(Workspace::decodeListOrDefault(text), list);
}

TEST(Workspace, DecodeListRejectsBadRoots) {
    // An empty array is a valid list with nothing in it; only decodeListOrDefault turns it into
    // the default list.
    EXPECT_TRUE(Workspace::decodeList(QStringLiteral("[]")).isEmpty());
    // Each text here fails: empty or invalid text, a root that isn't an array, array items that
    // aren't objects, and an item with no themeKey.
    for (const char* text : {"", "{}", "[1]", "[[]]", "garbage", R"([{"name":"W"}])"}) {
        EXPECT_THROW(Workspace::decodeList(QString::fromUtf8(text)), WorkspaceFormatError) << text;
    }
}

TEST(Workspace, SavedListFallsBackToTheDefaultList) {
    // Blank, invalid, empty-array and object text, and an entry that fromJson rejects, all give
    // the default list instead of an error.
    for (const char* text :
         {"", "   ", "[]", "garbage{", "{}", R"([{"name":"W","themeKey":"Aurora","emoji":1}])"}) {
        expectDefaultList(Workspace::decodeListOrDefault(QString::fromUtf8(text)),
                          QString::fromUtf8(text));
    }
    expectDefaultList(Workspace::defaultList(), QStringLiteral("defaultList"));
}

TEST(Workspace, AllWorkspacesPseudoWorkspace) {
    // The pseudo-workspace has no account list at all, not an empty one.
    const auto all = Workspace::makeAllWorkspaces();
    ASSERT_TRUE(all);
    EXPECT_EQ(all->name, QStringLiteral("All Workspaces"));
    EXPECT_EQ(all->themeKey, QStringLiteral("Aurora"));
    EXPECT_EQ(all->emoji, QString::fromUcs4(U"\U0001F310"));
    EXPECT_FALSE(all->accountIds);
    // Each call makes a fresh instance: the owner shares the one it keeps.
    EXPECT_NE(Workspace::makeAllWorkspaces().get(), all.get());
}
