#pragma once

#include <QVariantAnimation>
#include <QWidget>

namespace wrenlow::app {

// A small turning arc in the accent colour: work in progress without a figure. It turns only
// while shown (and not at all with motion switched off).
class BusySpinner : public QWidget {
    Q_OBJECT

public:
    explicit BusySpinner(int size, QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(size_, size_); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int size_;
    QVariantAnimation turn_;
    qreal angle_ = 0;
};

} // namespace wrenlow::app
