#pragma once

#include "platform/html/html_node.h"
#include "platform/html/html_selector.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <unordered_set>

struct GumboInternalOutput;

namespace wrenlow::platform {

// An HTML5 document parsed with gumbo (the WHATWG tree-construction rules, so markup from
// the wild gets the same tree a browser builds). Move-only; its nodes live as long as it does.
class HtmlDocument {
public:
    // Parses a whole document. Never fails: anything becomes some tree.
    static HtmlDocument parse(const QString& html);
    static HtmlDocument parseUtf8(const QByteArray& utf8);
    // Parses the content of a body element (the WHATWG fragment algorithm with a body context),
    // so text before the first element keeps its white space. The fragment's nodes are the
    // children of `documentElement()`; `head()` and `body()` are null.
    static HtmlDocument parseFragment(const QString& html);

    HtmlDocument(HtmlDocument&&) noexcept;
    HtmlDocument& operator=(HtmlDocument&&) noexcept;
    ~HtmlDocument();

    HtmlNode document() const;
    HtmlNode documentElement() const; // <html>
    HtmlNode head() const;
    HtmlNode body() const; // null when the tree has none (a frameset document)

    // Elements below the document in tree order.
    QList<HtmlNode> elements() const;
    QList<HtmlNode> querySelectorAll(const HtmlSelector& selector) const;
    QList<HtmlNode> querySelectorAll(const QString& selector) const;
    HtmlNode querySelector(const HtmlSelector& selector) const;

    // Detaches a node with its subtree; walks and text content no longer see it.
    void remove(const HtmlNode& node);
    // Detaches every element matching the selector; returns how many matched.
    int removeAll(const HtmlSelector& selector);

    bool isRemoved(const GumboInternalNode* node) const { return removed_.count(node) != 0; }

private:
    HtmlDocument();
    static HtmlDocument parseWith(const QByteArray& utf8, bool fragment);

    struct OutputDeleter {
        void operator()(GumboInternalOutput* output) const;
    };
    std::unique_ptr<GumboInternalOutput, OutputDeleter> output_;
    std::unique_ptr<QByteArray> source_; // gumbo's string pieces point into it
    std::unordered_set<const GumboInternalNode*> removed_;
};

} // namespace wrenlow::platform
