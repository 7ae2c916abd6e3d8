#pragma once

#include <QAbstractButton>

namespace wrenlow::app {

class Olv;

// A small text link in the accent colour (underlined under the pointer), reachable with Tab and
// drawn with a focus ring when it has the keyboard focus.
class LinkButton : public QAbstractButton {
    Q_OBJECT

public:
    LinkButton(const QString& text, const Olv& olv, qreal pixelSize = 12.5,
               QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    const Olv& olv_;
    bool hovered_ = false;
};

} // namespace wrenlow::app
