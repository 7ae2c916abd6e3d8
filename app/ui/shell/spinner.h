#pragma once

#include <QVariantAnimation>
#include <QWidget>

namespace wrenlow::app {

class Olv;

// A small turning arc in the accent colour (a progress indicator without a figure).
class Spinner : public QWidget {
    Q_OBJECT

public:
    Spinner(const Olv& olv, int size, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    const Olv& olv_;
    QVariantAnimation turn_;
    qreal angle_ = 0;
};

} // namespace wrenlow::app
