#pragma once

#include "mail/mime/mime_message.h"

#include <QRectF>
#include <QWidget>
#include <functional>

namespace wrenlow::app {

class MailStore;
class MessageView;
class Olv;

// What the HTML reader overlay holds: the message view with intrinsic height, whose height
// reports become the overlay's preferred height (from 360, changed when they differ by a pixel
// or more). The frame around it reads `preferredHeight` and listens to
// `preferredHeightChanged`; the source rectangle is where it scales in from.
class HtmlMessageReader : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double preferredHeight READ preferredHeight NOTIFY preferredHeightChanged)

public:
    static constexpr double kInitialHeight = 360;

    HtmlMessageReader(MailStore& store, Olv& olv, mail::MessagePtr message,
                      std::function<void()> onClose, QWidget* parent = nullptr);

    double preferredHeight() const { return preferredHeight_; }
    MessageView* messageView() const { return view_; }

Q_SIGNALS:
    void preferredHeightChanged(double height);

private:
    void setPreferredHeight(double height);

    MessageView* view_ = nullptr;
    double preferredHeight_ = kInitialHeight;
};

} // namespace wrenlow::app
