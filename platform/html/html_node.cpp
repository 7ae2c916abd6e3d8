/*
 * Reads a gumbo parse tree through a small handle that pairs a node pointer with the document that
 * owns it. Each accessor first checks for a null node and the node's gumbo type, then reads the
 * matching union member (document, element or text) and turns gumbo's UTF-8 strings into QString.
 * Attribute lookups share findAttribute, which compares names without regard to case. The child
 * walks ask the document's isRemoved, so a node removed through the document vanishes from
 * children() and textContent(); a handle with no document sees every child.
 */
#include "platform/html/html_node.h"

#include "platform/html/html_document.h"

#include <QRegularExpression>
#include <cctype>
#include <cstring>
#include <gumbo.h>
#include <vector>

namespace wrenlow::platform {

namespace {

// Gumbo keeps a template's tag, attributes and children in the same element data, so both node
// types count as elements here.
bool isElementNode(const GumboNode* node) {
    return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
}

// The length check comes first because qstrnicmp with a length compares only a prefix, so "data-x"
// would otherwise equal "data".
bool equalsIgnoringCase(const char* a, QByteArrayView b) {
    const auto length = std::strlen(a);
    if (length != std::size_t(b.size())) {
        return false;
    }
    return qstrnicmp(a, b.data(), b.size()) == 0;
}

// Returns the first attribute with that name, or null for a null handle or a non-element, so
// attribute(), hasAttribute() and hasClass() need no type check of their own.
const GumboAttribute* findAttribute(const GumboNode* node, QByteArrayView name) {
    if (node == nullptr || !isElementNode(node)) {
        return nullptr;
    }
    const GumboVector& attributes = node->v.element.attributes;
    for (unsigned i = 0; i < attributes.length; ++i) {
        const auto* attribute = static_cast<const GumboAttribute*>(attributes.data[i]);
        if (equalsIgnoringCase(attribute->name, name)) {
            return attribute;
        }
    }
    return nullptr;
}

} // namespace

HtmlNode::Kind HtmlNode::kind() const {
    if (node_ == nullptr) {
        return Kind::Null;
    }
    // CDATA and whitespace-only text both report Text, and a template reports Element; the return
    // after the switch is reached only for a type outside the listed values.
    switch (node_->type) {
    case GUMBO_NODE_DOCUMENT:
        return Kind::Document;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE:
        return Kind::Element;
    case GUMBO_NODE_COMMENT:
        return Kind::Comment;
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_CDATA:
    case GUMBO_NODE_WHITESPACE:
        return Kind::Text;
    }
    return Kind::Null;
}

QString HtmlNode::tagName() const {
    if (node_ == nullptr || !isElementNode(node_)) {
        return {};
    }
    const GumboElement& element = node_->v.element;
    if (element.tag != GUMBO_TAG_UNKNOWN) {
        return QString::fromLatin1(gumbo_normalized_tagname(element.tag));
    }
    // An unknown tag has no normalized name, so the name comes from the source text: gumbo trims
    // the piece to the bare name, e.g. "<My-Widget class=x>" becomes "My-Widget", and it is
    // lowered to "my-widget".
    GumboStringPiece piece = element.original_tag;
    gumbo_tag_from_original_text(&piece);
    return QString::fromUtf8(piece.data, qsizetype(piece.length)).toLower();
}

// Compares without building a QString; a known tag is compared exactly with gumbo's lower-case
// name, so the caller must pass lower case.
bool HtmlNode::hasTag(QByteArrayView lowerCaseName) const {
    if (node_ == nullptr || !isElementNode(node_)) {
        return false;
    }
    const GumboElement& element = node_->v.element;
    if (element.tag != GUMBO_TAG_UNKNOWN) {
        return lowerCaseName == QByteArrayView(gumbo_normalized_tagname(element.tag));
    }
    GumboStringPiece piece = element.original_tag;
    gumbo_tag_from_original_text(&piece);
    return piece.length == std::size_t(lowerCaseName.size()) &&
           qstrnicmp(piece.data, lowerCaseName.data(), lowerCaseName.size()) == 0;
}

std::optional<QString> HtmlNode::attribute(QByteArrayView name) const {
    if (const GumboAttribute* found = findAttribute(node_, name)) {
        return QString::fromUtf8(found->value);
    }
    return std::nullopt;
}

bool HtmlNode::hasAttribute(QByteArrayView name) const {
    return findAttribute(node_, name) != nullptr;
}

QList<std::pair<QString, QString>> HtmlNode::attributes() const {
    QList<std::pair<QString, QString>> result;
    if (node_ == nullptr || !isElementNode(node_)) {
        return result;
    }
    const GumboVector& attributes = node_->v.element.attributes;
    for (unsigned i = 0; i < attributes.length; ++i) {
        const auto* attribute = static_cast<const GumboAttribute*>(attributes.data[i]);
        result.append({QString::fromUtf8(attribute->name), QString::fromUtf8(attribute->value)});
    }
    return result;
}

QString HtmlNode::id() const {
    return attribute("id").value_or(QString());
}

QStringList HtmlNode::classes() const {
    // Splits on runs of white space and drops empty parts, so " a  b " gives ["a", "b"].
    return attribute("class").value_or(QString()).split(QRegularExpression(QStringLiteral("\\s+")),
                                                        Qt::SkipEmptyParts);
}

// Scans the raw value token by token without allocating; the match is exact and case-sensitive, so
// "btn" matches "x btn y" but not "btn-primary" or "BTN".
bool HtmlNode::hasClass(QByteArrayView name) const {
    const GumboAttribute* found = findAttribute(node_, "class");
    if (found == nullptr || name.isEmpty()) {
        return false;
    }
    const QByteArrayView value(found->value);
    qsizetype from = 0;
    while (from < value.size()) {
        while (from < value.size() && std::isspace(static_cast<unsigned char>(value[from]))) {
            ++from;
        }
        qsizetype to = from;
        while (to < value.size() && !std::isspace(static_cast<unsigned char>(value[to]))) {
            ++to;
        }
        // to > from is false when only trailing white space was left, so no empty token is
        // compared.
        if (to > from && value.sliced(from, to - from) == name) {
            return true;
        }
        from = to;
    }
    return false;
}

QString HtmlNode::data() const {
    // kind() is Null for a null handle, so this check also guards the dereference below.
    if (kind() != Kind::Text && kind() != Kind::Comment) {
        return {};
    }
    return QString::fromUtf8(node_->v.text.text);
}

HtmlNode HtmlNode::parent() const {
    if (node_ == nullptr || node_->parent == nullptr) {
        return {};
    }
    // The parent keeps the same document pointer, so removal filtering goes on working after
    // moving up.
    return HtmlNode(document_, node_->parent);
}

QList<HtmlNode> HtmlNode::children() const {
    QList<HtmlNode> result;
    if (node_ == nullptr) {
        return result;
    }
    // Only document and element nodes own a child vector; text and comment nodes have no children.
    const GumboVector* children = nullptr;
    if (node_->type == GUMBO_NODE_DOCUMENT) {
        children = &node_->v.document.children;
    } else if (isElementNode(node_)) {
        children = &node_->v.element.children;
    } else {
        return result;
    }
    for (unsigned i = 0; i < children->length; ++i) {
        const auto* child = static_cast<const GumboNode*>(children->data[i]);
        if (document_ == nullptr || !document_->isRemoved(child)) {
            result.append(HtmlNode(document_, child));
        }
    }
    return result;
}

QList<HtmlNode> HtmlNode::elementChildren() const {
    QList<HtmlNode> result = children();
    // Filters the result of children(), so removed nodes are already gone.
    result.removeIf([](const HtmlNode& node) { return !node.isElement(); });
    return result;
}

QString HtmlNode::textContent() const {
    if (node_ == nullptr) {
        return {};
    }
    if (kind() == Kind::Text || kind() == Kind::Comment) {
        return data();
    }
    // Iterative walk: mail from the wild nests deep enough to matter for the stack.
    QByteArray text;
    // Each entry pairs a node with the index of its next child to visit, so a node is popped once
    // all its children are done.
    std::vector<std::pair<const GumboNode*, unsigned>> stack;
    stack.emplace_back(node_, 0);
    while (!stack.empty()) {
        auto& [current, next] = stack.back();
        const GumboVector* children = nullptr;
        if (current->type == GUMBO_NODE_DOCUMENT) {
            children = &current->v.document.children;
        } else if (current->type == GUMBO_NODE_ELEMENT) {
            children = &current->v.element.children;
        } // a template's content is not part of the document's text
        if (children == nullptr || next >= children->length) {
            stack.pop_back();
            continue;
        }
        // next is advanced before emplace_back, because a push can reallocate the vector and
        // invalidate the current and next references.
        const auto* child = static_cast<const GumboNode*>(children->data[next++]);
        // A removed child is never pushed, so its whole subtree drops out of the text.
        if (document_ != nullptr && document_->isRemoved(child)) {
            continue;
        }
        // Comments add nothing; for <p>a<b>c</b><!--x-->d</p> the result is "acd".
        switch (child->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_CDATA:
        case GUMBO_NODE_WHITESPACE:
            text.append(child->v.text.text);
            break;
        case GUMBO_NODE_ELEMENT:
            stack.emplace_back(child, 0);
            break;
        default:
            break;
        }
    }
    return QString::fromUtf8(text);
}

} // namespace wrenlow::platform
