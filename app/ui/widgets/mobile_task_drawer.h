#pragma once

#include "app/ui/widgets/modal_layer.h"
#include "platform/async/completer.h"

#include <QColor>
#include <QFuture>
#include <QPointer>
#include <QVariantAnimation>

namespace wrenlow::app {

// The bottom sheet of narrow windows: as wide as the window, at most its height less 8 (never
// under 280), a grip above the child; it rises in over 180 ms and closes on the scrim, Escape
// and back with a null value.
class MobileTaskDrawer : public ModalLayer {
    Q_OBJECT

public:
    static constexpr int gripStrip = 20;
    static constexpr QSize gripSize{38, 4};
    static constexpr int minimumHeight = 280;
    static constexpr int topGap = 8;
    static constexpr int entryMs = 180;
    static constexpr qreal radius = 18;

    MobileTaskDrawer(QWidget* host, QString barrierLabel, QWidget* child, QColor background,
                     bool expand);
    ~MobileTaskDrawer() override;

    QFuture<QVariant> result() const { return done_.future(); }
    void close(QVariant value = {});
    QRect sheetGeometry() const;
    QWidget* child() const { return child_; }

    bool isOpen() const override { return !closing_; }
    void dismissByBack() override { close(); }
    void closeLayer(QVariant value) override { close(std::move(value)); }

    // The child's height with `expand` for a drawer whose maximum height is `maxHeight`.
    static int expandedChildHeight(int maxHeight);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    QPointer<QWidget> host_;
    QPointer<QWidget> child_;
    QWidget* sheet_;
    QColor background_;
    bool expand_;
    bool closing_ = false;
    qreal t_ = 1;
    QVariantAnimation animation_;
    platform::Completer<QVariant> done_;
};

} // namespace wrenlow::app
