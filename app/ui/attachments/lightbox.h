#pragma once

#include <QImage>
#include <QPointF>
#include <QWidget>
#include <functional>

class QPushButton;

namespace wrenlow::app {

class MailStore;
class Olv;

// An image over a dark scrim (black at 88 %): a top bar with the file name, "Save to Downloads"
// and "Close", and the picture fitted into the rest with rounded corners. The wheel zooms
// (around the pointer), dragging pans a zoomed picture, a double click fits it again. A click on
// the picture does nothing; a click elsewhere, Escape or back closes.
class Lightbox : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kMaxZoom = 8;

    Lightbox(Olv& olv, QString fileName, QByteArray bytes, std::function<void()> onClose,
             QWidget* parent = nullptr);

    qreal zoom() const { return zoom_; }
    QPointF pan() const { return pan_; }
    void setZoom(qreal zoom, QPointF around);
    // The picture's rectangle at the current zoom and pan.
    QRectF imageRect() const;
    const QImage& image() const { return image_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRectF fitRect() const;
    void clampPan();
    void close();

    Olv& olv_;
    QString fileName_;
    QByteArray bytes_;
    QImage image_;
    std::function<void()> onClose_;
    QWidget* bar_ = nullptr;
    qreal zoom_ = 1;
    QPointF pan_;
    bool dragging_ = false;
    bool pressedOnImage_ = false;
    QPointF dragFrom_;
    QPointF panFrom_;
    bool closed_ = false;
};

// Shows an image attachment: the store's lightbox in windows at least 720 wide (the shell
// stacks it above the pane), else a full-screen black page.
void showImage(QWidget* context, MailStore& store, Olv& olv, const QString& fileName,
               const QByteArray& bytes);

} // namespace wrenlow::app
