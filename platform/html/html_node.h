#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

struct GumboInternalNode;

namespace wrenlow::platform {

class HtmlDocument;

// A light handle on one node of a parsed HTML document. Valid as long as its document lives.
// Nodes removed from the document (HtmlDocument::remove) are skipped by every walk.
class HtmlNode {
public:
    enum class Kind { Null, Document, Element, Text, Comment };

    HtmlNode() = default;
    HtmlNode(const HtmlDocument* document, const GumboInternalNode* node)
        : document_(document), node_(node) {}

    bool isNull() const { return node_ == nullptr; }
    Kind kind() const;
    bool isElement() const { return kind() == Kind::Element; }
    bool isText() const { return kind() == Kind::Text; }

    // Element name in lower case ("div", "svg", or the written name of an unknown element);
    // empty for other nodes.
    QString tagName() const;
    bool hasTag(QByteArrayView lowerCaseName) const;

    // Attribute value of an element; none when absent. Names compare case-insensitively.
    std::optional<QString> attribute(QByteArrayView name) const;
    bool hasAttribute(QByteArrayView name) const;
    QList<std::pair<QString, QString>> attributes() const;
    QString id() const;
    QStringList classes() const;
    bool hasClass(QByteArrayView name) const;

    // The data of a text or comment node.
    QString data() const;

    HtmlNode parent() const;
    QList<HtmlNode> children() const;
    QList<HtmlNode> elementChildren() const;

    // Concatenated data of every text descendant in tree order (the DOM's textContent).
    QString textContent() const;

    const GumboInternalNode* raw() const { return node_; }
    const HtmlDocument* document() const { return document_; }
    bool operator==(const HtmlNode& other) const { return node_ == other.node_; }

private:
    const HtmlDocument* document_ = nullptr;
    const GumboInternalNode* node_ = nullptr;
};

} // namespace wrenlow::platform
