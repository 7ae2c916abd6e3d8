#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

struct GumboInternalNode;

namespace wrenlow::platform {

// A small CSS selector matcher for the queries the mail code runs against parsed HTML:
// type selectors and "*", ".class", "#id", "[attr]", "[attr=value]", "[attr*=value]",
// "[attr^=value]", "[attr$=value]", "[attr~=value]", the descendant (blank) and child (">")
// combinators, and comma-separated lists. Tag and attribute names match case-insensitively,
// classes, ids and attribute values case-sensitively (standards-mode HTML).
// An unsupported or malformed selector is invalid and matches nothing.
class HtmlSelector {
public:
    HtmlSelector() = default;
    explicit HtmlSelector(const QString& text);

    bool isValid() const { return valid_; }
    bool matches(const GumboInternalNode* element) const;

private:
    struct AttributeTest {
        enum class Op { Exists, Equals, Contains, Prefix, Suffix, Word };
        QByteArray name; // lower case
        Op op = Op::Exists;
        QByteArray value;
    };
    struct Compound {
        QByteArray tag; // lower case; empty for any element
        std::vector<QByteArray> ids;
        std::vector<QByteArray> classes;
        std::vector<AttributeTest> attributes;
    };
    enum class Combinator { Descendant, Child };
    struct Complex {
        std::vector<Compound> compounds;
        std::vector<Combinator> combinators; // combinators[i] joins compounds[i] and [i + 1]
    };

    bool parse(const QByteArray& text);
    static bool matchesCompound(const Compound& compound, const GumboInternalNode* element);
    static bool matchesFrom(const Complex& complex, std::size_t index,
                            const GumboInternalNode* element);

    std::vector<Complex> alternatives_;
    bool valid_ = false;
};

} // namespace wrenlow::platform
