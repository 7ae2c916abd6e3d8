#pragma once

#include "app/theme/shadow.h"

#include <QPointer>
#include <QWidget>
#include <functional>

namespace wrenlow::app {

// The drop shadow of a floating widget, painted by a sibling underneath it so the soft edge
// takes no clicks. Follows the target's geometry and visibility; deleted with the target.
class DropShadowWidget : public QWidget {
    Q_OBJECT

public:
    using ShadowsOf = std::function<ShadowList()>;

    DropShadowWidget(QWidget* target, qreal radius, ShadowsOf shadows);

    void setRadius(qreal radius);
    void setOpacity(qreal opacity);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();

    QPointer<QWidget> target_;
    qreal radius_;
    ShadowsOf shadows_;
    qreal opacity_ = 1;
};

} // namespace wrenlow::app
