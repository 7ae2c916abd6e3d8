#pragma once

#include "app/ui/widgets/icons.h"
#include "app/ui/widgets/toast.h"

#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

class QPushButton;

namespace wrenlow::app {

class DropShadowWidget;

// The floating toast card showToast places at the bottom centre of a window: an icon, the
// message in at most two lines and an optional action. It removes itself when its time is up.
class ToastWidget : public QWidget {
    Q_OBJECT

public:
    static constexpr int plainMs = 1800;
    static constexpr int actionMs = 6000;
    static constexpr int errorMs = 3500;
    static constexpr int plainWidth = 250;
    static constexpr int actionWidth = 340;
    static constexpr int errorWidth = 420;
    static constexpr qreal radius = 22;
    static constexpr int bottomMargin = 28;

    ToastWidget(QWidget* host, QString message, ToastOptions options);

    const QString& message() const { return message_; }
    int durationMs() const { return durationMs_; }
    IconKind iconKind() const { return icon_; }
    QPushButton* actionButton() const { return action_; }
    // The message's lines as shown (at most two, the last cut with an ellipsis).
    QStringList shownLines() const { return lines_; }

    // Fades out and removes the toast (at once when `immediately`).
    void dismiss(bool immediately = false);
    bool isDismissing() const { return dismissing_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void layoutContent();
    void place();
    QRectF cardRect() const;

    QString message_;
    ToastOptions options_;
    IconKind icon_;
    int durationMs_;
    int cardWidth_;
    QPushButton* action_ = nullptr;
    DropShadowWidget* shadow_ = nullptr;
    QStringList lines_;
    int cardHeight_ = 44;
    QTimer timer_;
    QVariantAnimation fade_;
    qreal opacity_ = 0;
    bool dismissing_ = false;
};

} // namespace wrenlow::app
