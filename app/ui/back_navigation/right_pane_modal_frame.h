#pragma once

#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <optional>

namespace wrenlow::app {

class AppBackRegistration;
class Olv;

// The frame of a modal shown over the reading pane (the HTML reader): a scrim over the whole
// frame that closes it when clicked, and, 34 in from every side, the modal surface as wide as
// that and `preferredHeight` high (kept between 320 and the room there is), rounded 18 with a
// hairline border. It opens by fading in and growing from 92 % around the point it was opened
// from, and closes (scrim, Escape, back, or the builder's close action) by running that
// backwards, once, before `onClose` is called.
class RightPaneModalFrame : public QWidget {
    Q_OBJECT

public:
    static constexpr int animationMs = 180;
    static constexpr int inset = 34;
    static constexpr int minHeight = 320;
    static constexpr int radius = 18;

    // `build` is given the close action and returns the modal's content. `sourceRect` is where
    // the modal opened from, in window coordinates.
    using Builder = std::function<QWidget*(std::function<void()> close)>;

    RightPaneModalFrame(const Olv& olv, Builder build, std::function<void()> onClose,
                        std::optional<QRectF> sourceRect, qreal preferredHeight,
                        QWidget* parent = nullptr);
    ~RightPaneModalFrame() override;

    // Changes the surface's height (animated over 180 ms).
    void setPreferredHeight(qreal height);
    // Runs the closing animation, then `onClose`; later calls do nothing.
    void requestClose();

    bool closing() const { return closing_; }
    // 0 ... 1: how far the opening animation is.
    qreal animationValue() const { return value_; }
    // Where the surface grows from: -1 ... 1 on each axis of the frame (0, 0: the centre).
    QPointF scaleAlignment() const { return alignment_; }
    QWidget* content() const { return content_; }
    // The surface at rest, in frame coordinates.
    QRectF surfaceRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void start();
    void finishClose();
    void setValue(qreal value);
    void placeContent();

    const Olv& olv_;
    std::function<void()> onClose_;
    std::optional<QRectF> sourceRect_;
    qreal preferredHeight_;
    qreal shownHeight_;
    QWidget* content_ = nullptr;
    QVariantAnimation animation_;
    QVariantAnimation heightAnimation_;
    AppBackRegistration* registration_ = nullptr;
    QPointF alignment_;
    qreal value_ = 0;
    bool started_ = false;
    bool closing_ = false;
    QPixmap snapshot_; // the content while it is scaled
};

} // namespace wrenlow::app
