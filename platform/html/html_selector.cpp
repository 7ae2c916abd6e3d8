/*
 * Compiles a CSS selector string into a list of alternatives, each a chain of compounds joined by
 * combinators, and tests gumbo element nodes against it. The constructor parses once; any text the
 * grammar does not accept makes parse return false, valid_ stays false, and matches() then rejects
 * every node. Matching runs right to left: the last compound must match the element itself, then
 * matchesFrom climbs the parents to satisfy the earlier compounds, trying further ancestors for a
 * descendant step. The Reader is a byte cursor over the UTF-8 text, and names, classes and values
 * are compared as raw bytes with gumbo's strings.
 */
#include "platform/html/html_selector.h"

#include <cctype>
#include <cstring>
#include <gumbo.h>
#include <optional>

namespace wrenlow::platform {

namespace {

// Holds a reference to the text, so it must not outlive the QByteArray it reads; parse keeps both
// in one call.
class Reader {
public:
    explicit Reader(const QByteArray& text) : text_(text) {}

    bool atEnd() const { return pos_ >= text_.size(); }
    // Returns '\0' at the end, so a test of peek() against a real character fails there instead of
    // reading past the data.
    char peek() const { return atEnd() ? '\0' : text_.at(pos_); }
    char take() { return atEnd() ? '\0' : text_.at(pos_++); }
    // Reports whether any space was skipped; parse uses this to tell a descendant step "a b" from
    // text such as "a+b".
    bool skipSpace() {
        const qsizetype start = pos_;
        while (!atEnd() && std::isspace(static_cast<unsigned char>(peek()))) {
            ++pos_;
        }
        return pos_ > start;
    }
    bool accept(char c) {
        if (peek() == c && !atEnd()) {
            ++pos_;
            return true;
        }
        return false;
    }
    static bool isNameChar(char c) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes of 0x80 and above count as name characters, so multi-byte UTF-8 identifiers pass
        // through whole.
        return std::isalnum(u) || c == '-' || c == '_' || u >= 0x80;
    }
    // CSS identifier with backslash escapes of single characters.
    QByteArray name() {
        QByteArray result;
        while (!atEnd()) {
            const char c = peek();
            // A backslash keeps the next byte as it is, so "a\:b" reads as "a:b"; a backslash at
            // the very end stops the name.
            if (c == '\\' && pos_ + 1 < text_.size()) {
                result.append(text_.at(pos_ + 1));
                pos_ += 2;
            } else if (isNameChar(c)) {
                result.append(c);
                ++pos_;
            } else {
                break;
            }
        }
        return result;
    }
    // The first take() consumes the opening quote, which the caller has already checked; text that
    // ends before the closing quote gives nullopt, so [a="x is invalid.
    std::optional<QByteArray> quoted() {
        const char quote = take();
        QByteArray result;
        while (!atEnd()) {
            const char c = take();
            if (c == quote) {
                return result;
            }
            if (c == '\\' && !atEnd()) {
                result.append(take());
            } else {
                result.append(c);
            }
        }
        return std::nullopt;
    }

private:
    const QByteArray& text_;
    qsizetype pos_ = 0;
};

bool isElementNode(const GumboNode* node) {
    return node != nullptr &&
           (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE);
}

// The view points into gumbo's name table or the document's source and is not lowered, so the
// caller must compare it ignoring case.
QByteArrayView tagNameOf(const GumboNode* node) {
    const GumboElement& element = node->v.element;
    if (element.tag != GUMBO_TAG_UNKNOWN) {
        return QByteArrayView(gumbo_normalized_tagname(element.tag));
    }
    GumboStringPiece piece = element.original_tag;
    gumbo_tag_from_original_text(&piece);
    return QByteArrayView(piece.data, qsizetype(piece.length));
}

// Reads the element union without a type check; every caller gets a node that matches() or the
// ancestor loop has already checked with isElementNode.
const char* attributeValue(const GumboNode* node, const QByteArray& name) {
    const GumboVector& attributes = node->v.element.attributes;
    for (unsigned i = 0; i < attributes.length; ++i) {
        const auto* attribute = static_cast<const GumboAttribute*>(attributes.data[i]);
        if (qstricmp(attribute->name, name.constData()) == 0) {
            return attribute->value;
        }
    }
    return nullptr;
}

// An empty word never matches, so [a~=""] matches nothing.
bool containsWord(QByteArrayView list, QByteArrayView word) {
    if (word.isEmpty()) {
        return false;
    }
    qsizetype from = 0;
    while (from < list.size()) {
        while (from < list.size() && std::isspace(static_cast<unsigned char>(list[from]))) {
            ++from;
        }
        qsizetype to = from;
        while (to < list.size() && !std::isspace(static_cast<unsigned char>(list[to]))) {
            ++to;
        }
        if (to > from && list.sliced(from, to - from) == word) {
            return true;
        }
        from = to;
    }
    return false;
}

} // namespace

HtmlSelector::HtmlSelector(const QString& text) {
    valid_ = parse(text.toUtf8());
}

bool HtmlSelector::parse(const QByteArray& text) {
    Reader reader(text);
    alternatives_.clear();
    reader.skipSpace();
    while (true) {
        Complex complex;
        while (true) {
            Compound compound;
            // any records that the compound has at least one part; an empty selector, a leading
            // ">" or a doubled comma leaves it false and makes the selector invalid.
            bool any = false;
            if (reader.accept('*')) {
                any = true;
            } else if (Reader::isNameChar(reader.peek())) {
                compound.tag = reader.name().toLower();
                any = true;
            }
            while (true) {
                if (reader.accept('.')) {
                    const QByteArray name = reader.name();
                    if (name.isEmpty()) {
                        return false;
                    }
                    compound.classes.push_back(name);
                } else if (reader.accept('#')) {
                    const QByteArray name = reader.name();
                    if (name.isEmpty()) {
                        return false;
                    }
                    compound.ids.push_back(name);
                } else if (reader.accept('[')) {
                    reader.skipSpace();
                    AttributeTest test;
                    test.name = reader.name().toLower();
                    if (test.name.isEmpty()) {
                        return false;
                    }
                    reader.skipSpace();
                    // A bracket that closes right after the name keeps the default Exists test.
                    if (!reader.accept(']')) {
                        // A single '=' means Equals; every other operator needs '=' after it, so
                        // "[a!=b]" reaches the default case and fails.
                        const char op = reader.take();
                        if (op == '=') {
                            test.op = AttributeTest::Op::Equals;
                        } else {
                            if (!reader.accept('=')) {
                                return false;
                            }
                            switch (op) {
                            case '*':
                                test.op = AttributeTest::Op::Contains;
                                break;
                            case '^':
                                test.op = AttributeTest::Op::Prefix;
                                break;
                            case '$':
                                test.op = AttributeTest::Op::Suffix;
                                break;
                            case '~':
                                test.op = AttributeTest::Op::Word;
                                break;
                            default:
                                return false;
                            }
                        }
                        reader.skipSpace();
                        // A quoted value may be empty, as in [a=""], but an unquoted one must be a
                        // non-empty name.
                        if (reader.peek() == '"' || reader.peek() == '\'') {
                            const auto value = reader.quoted();
                            if (!value) {
                                return false;
                            }
                            test.value = *value;
                        } else {
                            test.value = reader.name();
                            if (test.value.isEmpty()) {
                                return false;
                            }
                        }
                        reader.skipSpace();
                        if (!reader.accept(']')) {
                            return false;
                        }
                    }
                    compound.attributes.push_back(std::move(test));
                } else {
                    break;
                }
                // Set after each suffix, so ".x" alone is a whole compound that matches any tag.
                any = true;
            }
            if (!any) {
                return false;
            }
            complex.compounds.push_back(std::move(compound));
            // The space is skipped before the end and comma checks, so "a , b" does not read as a
            // descendant step before the comma.
            const bool spaced = reader.skipSpace();
            if (reader.atEnd() || reader.peek() == ',') {
                break;
            }
            // ">" is a child step with or without spaces around it; a bare space is a descendant
            // step; anything else, such as "+" or "~", makes the selector invalid.
            if (reader.accept('>')) {
                reader.skipSpace();
                complex.combinators.push_back(Combinator::Child);
            } else if (spaced) {
                complex.combinators.push_back(Combinator::Descendant);
            } else {
                return false;
            }
        }
        alternatives_.push_back(std::move(complex));
        if (reader.atEnd()) {
            return true;
        }
        // The inner loop stops only at the end or a comma, so this comma is always present; a
        // trailing comma as in "a," leaves an empty compound and fails.
        reader.accept(',');
        reader.skipSpace();
    }
}

bool HtmlSelector::matches(const GumboInternalNode* element) const {
    if (!valid_ || !isElementNode(element)) {
        return false;
    }
    for (const Complex& complex : alternatives_) {
        // Each alternative holds at least one compound before it is stored, so size() - 1 never
        // wraps; the first alternative that matches wins.
        if (matchesFrom(complex, complex.compounds.size() - 1, element)) {
            return true;
        }
    }
    return false;
}

bool HtmlSelector::matchesFrom(const Complex& complex, std::size_t index,
                               const GumboInternalNode* element) {
    if (!matchesCompound(complex.compounds[index], element)) {
        return false;
    }
    if (index == 0) {
        return true;
    }
    // combinators[index - 1] joins compounds[index - 1] and compounds[index]: a child step tries
    // only the parent, a descendant step tries every element ancestor.
    const Combinator combinator = complex.combinators[index - 1];
    // The climb stops at the document node, which is not an element. For "div > p span" on a span
    // inside p inside section inside div, p matches, its parent section fails "div", and the climb
    // goes on but no ancestor above matches "p", so the result is false.
    for (const GumboNode* ancestor = element->parent; isElementNode(ancestor);
         ancestor = ancestor->parent) {
        if (matchesFrom(complex, index - 1, ancestor)) {
            return true;
        }
        if (combinator == Combinator::Child) {
            return false;
        }
    }
    return false;
}

bool HtmlSelector::matchesCompound(const Compound& compound, const GumboInternalNode* element) {
    // compare() returns non-zero when the names differ; an empty tag accepts any element.
    if (!compound.tag.isEmpty() && tagNameOf(element).compare(compound.tag, Qt::CaseInsensitive)) {
        return false;
    }
    // Every id must equal the one id attribute, so "#a#b" matches nothing.
    for (const QByteArray& id : compound.ids) {
        const char* value = attributeValue(element, "id");
        if (value == nullptr || id != QByteArrayView(value)) {
            return false;
        }
    }
    for (const QByteArray& name : compound.classes) {
        const char* value = attributeValue(element, "class");
        if (value == nullptr || !containsWord(QByteArrayView(value), name)) {
            return false;
        }
    }
    for (const AttributeTest& test : compound.attributes) {
        const char* raw = attributeValue(element, test.name);
        // A missing attribute fails every test, Exists included.
        if (raw == nullptr) {
            return false;
        }
        const QByteArrayView value(raw);
        bool ok = true;
        switch (test.op) {
        case AttributeTest::Op::Exists:
            break;
        case AttributeTest::Op::Equals:
            ok = value == test.value;
            break;
        case AttributeTest::Op::Contains:
            // Contains, Prefix and Suffix with an empty value always fail, while Equals with ""
            // matches an empty attribute.
            ok = !test.value.isEmpty() && value.contains(test.value);
            break;
        case AttributeTest::Op::Prefix:
            ok = !test.value.isEmpty() && value.startsWith(test.value);
            break;
        case AttributeTest::Op::Suffix:
            ok = !test.value.isEmpty() && value.endsWith(test.value);
            break;
        case AttributeTest::Op::Word:
            ok = containsWord(value, test.value);
            break;
        }
        if (!ok) {
            return false;
        }
    }
    return true;
}

} // namespace wrenlow::platform
