/*
 * Parses HTML with gumbo and answers structural queries over the result. The document keeps its
 * input bytes on the heap beside the gumbo output, so the buffer's address survives moves of the
 * document. Removal is only recorded in a set of node pointers and never changes the tree.
 * elements() skips recorded nodes together with their subtrees, which hides them from every
 * selector query.
 */
#include "platform/html/html_document.h"

#include <gumbo.h>
#include <vector>

namespace wrenlow::platform {

namespace {

// Only document, element and template nodes have children; text, comment and other nodes have
// nothing to descend into.
const GumboVector* childrenOf(const GumboNode* node) {
    if (node->type == GUMBO_NODE_DOCUMENT) {
        return &node->v.document.children;
    }
    if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) {
        return &node->v.element.children;
    }
    return nullptr;
}

} // namespace

void HtmlDocument::OutputDeleter::operator()(GumboInternalOutput* output) const {
    gumbo_destroy_output(&kGumboDefaultOptions, output);
}

HtmlDocument::HtmlDocument() = default;
HtmlDocument::HtmlDocument(HtmlDocument&&) noexcept = default;
HtmlDocument& HtmlDocument::operator=(HtmlDocument&&) noexcept = default;
HtmlDocument::~HtmlDocument() = default;

HtmlDocument HtmlDocument::parse(const QString& html) {
    return parseUtf8(html.toUtf8());
}

HtmlDocument HtmlDocument::parseUtf8(const QByteArray& utf8) {
    return parseWith(utf8, false);
}

HtmlDocument HtmlDocument::parseFragment(const QString& html) {
    return parseWith(html.toUtf8(), true);
}

HtmlDocument HtmlDocument::parseWith(const QByteArray& utf8, bool fragment) {
    HtmlDocument document;
    // The parsed output refers back into these bytes, so they are stored in the document for its
    // whole lifetime.
    document.source_ = std::make_unique<QByteArray>(utf8);
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0; // parse errors are not used; recording them costs memory
    if (fragment) {
        // A fragment is parsed as the content of an HTML body element.
        options.fragment_context = GUMBO_TAG_BODY;
        options.fragment_namespace = GUMBO_NAMESPACE_HTML;
    }
    document.output_.reset(gumbo_parse_with_options(&options, document.source_->constData(),
                                                    std::size_t(document.source_->size())));
    return document;
}

HtmlNode HtmlDocument::document() const {
    // A default-constructed or moved-from document has no output and yields null nodes.
    return output_ ? HtmlNode(this, output_->document) : HtmlNode();
}

HtmlNode HtmlDocument::documentElement() const {
    return output_ ? HtmlNode(this, output_->root) : HtmlNode();
}

HtmlNode HtmlDocument::head() const {
    // Only the direct element children of the root element are searched.
    for (const HtmlNode& child : documentElement().elementChildren()) {
        if (child.hasTag("head")) {
            return child;
        }
    }
    return {};
}

HtmlNode HtmlDocument::body() const {
    for (const HtmlNode& child : documentElement().elementChildren()) {
        if (child.hasTag("body")) {
            return child;
        }
    }
    return {};
}

QList<HtmlNode> HtmlDocument::elements() const {
    QList<HtmlNode> result;
    if (!output_) {
        return result;
    }
    // An iterative preorder walk with an explicit stack of (node, index of next child), so deep
    // nesting cannot exhaust the call stack and results come in document order.
    std::vector<std::pair<const GumboNode*, unsigned>> stack;
    stack.emplace_back(output_->document, 0);
    while (!stack.empty()) {
        auto& [current, next] = stack.back();
        const GumboVector* children = childrenOf(current);
        if (children == nullptr || next >= children->length) {
            stack.pop_back();
            continue;
        }
        // The index is advanced before the emplace_back below, which may reallocate the vector and
        // invalidate the `next` reference.
        const auto* child = static_cast<const GumboNode*>(children->data[next++]);
        // A removed node is never pushed, so its whole subtree is skipped.
        if (isRemoved(child)) {
            continue;
        }
        if (child->type == GUMBO_NODE_ELEMENT || child->type == GUMBO_NODE_TEMPLATE) {
            result.append(HtmlNode(this, child));
            stack.emplace_back(child, 0);
        }
    }
    return result;
}

QList<HtmlNode> HtmlDocument::querySelectorAll(const HtmlSelector& selector) const {
    QList<HtmlNode> result;
    // An invalid selector matches nothing instead of throwing.
    if (!selector.isValid()) {
        return result;
    }
    for (const HtmlNode& element : elements()) {
        if (selector.matches(element.raw())) {
            result.append(element);
        }
    }
    return result;
}

QList<HtmlNode> HtmlDocument::querySelectorAll(const QString& selector) const {
    return querySelectorAll(HtmlSelector(selector));
}

HtmlNode HtmlDocument::querySelector(const HtmlSelector& selector) const {
    // Collects every match and keeps the first one, which is the earliest in document order.
    const QList<HtmlNode> found = querySelectorAll(selector);
    return found.isEmpty() ? HtmlNode() : found.first();
}

void HtmlDocument::remove(const HtmlNode& node) {
    // Null nodes and the document node itself are ignored; any other node is only marked.
    if (!node.isNull() && node.raw() != (output_ ? output_->document : nullptr)) {
        removed_.insert(node.raw());
    }
}

int HtmlDocument::removeAll(const HtmlSelector& selector) {
    // Elements already removed are not found again, so the count covers only newly matched ones.
    const QList<HtmlNode> found = querySelectorAll(selector);
    for (const HtmlNode& node : found) {
        remove(node);
    }
    return int(found.size());
}

} // namespace wrenlow::platform
