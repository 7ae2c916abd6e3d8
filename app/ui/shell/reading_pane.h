#pragma once

#include "mail/mime/mime_message.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

namespace wrenlow::app {

class MailStore;
class Olv;

// The reading pane: the pane message in a message view (closing it closes the pane message),
// else the conversation of the selected thread, else the empty state "Select a conversation".
// The shown screen is kept while it stays the same (same message, same thread and form) and
// replaced only when that changes.
class ReadingPane : public QWidget {
    Q_OBJECT

public:
    enum class Shows { empty, message, conversation };

    ReadingPane(MailStore& store, Olv& olv, QWidget* parent = nullptr);

    // Brings the pane up to the store's state; `compact` is the conversation's form in the
    // foldable and narrow layouts, where `onBack` returns to the list.
    void sync(bool compact);
    void setOnBack(std::function<void()> onBack) { onBack_ = std::move(onBack); }

    Shows shows() const { return shows_; }
    QWidget* content() const { return content_; }
    const std::optional<QString>& threadId() const { return threadId_; }
    bool compact() const { return compact_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void replace(QWidget* next);

    MailStore& store_;
    Olv& olv_;
    Shows shows_ = Shows::empty;
    QPointer<QWidget> content_;
    mail::MessagePtr message_;
    std::optional<QString> threadId_;
    bool compact_ = false;
    bool built_ = false;
    std::function<void()> onBack_;
};

} // namespace wrenlow::app
