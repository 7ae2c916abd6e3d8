#pragma once

#include "app/ui/widgets/modal_layer.h"

#include <QPointer>
#include <functional>

namespace wrenlow::app {

// A sheet shown as a page over the whole window (narrow windows): the settings surface colour
// behind the sheet's own widgets, Escape and back close it. It takes the keyboard focus when
// shown and deletes itself once closed.
class SheetPage : public ModalLayer {
    Q_OBJECT

public:
    SheetPage(QWidget* host, QWidget* child);

    QWidget* child() const { return child_; }
    void close();

    bool isOpen() const override { return !closed_; }
    void dismissByBack() override { close(); }
    void closeLayer(QVariant) override { close(); }

Q_SIGNALS:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> host_;
    QPointer<QWidget> child_;
    bool closed_ = false;
};

} // namespace wrenlow::app
