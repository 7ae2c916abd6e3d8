#pragma once

#include <QColor>
#include <QIcon>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

namespace wrenlow::app {

// A small turning progress arc.
class BusyIndicator : public QWidget {
    Q_OBJECT

public:
    BusyIndicator(QColor color, int size, QWidget* parent = nullptr);
    void setColor(QColor color);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QColor color_;
    QTimer turn_;
    int angle_ = 0;
};

// The arc as an icon at a given angle (for buttons that turn busy).
QIcon busyIcon(const QColor& color, int size, int angle);

// A filled button that shows a turning arc and another label while busy (and then ignores
// clicks).
class BusyButton : public QPushButton {
    Q_OBJECT

public:
    BusyButton(QString label, QIcon icon, QWidget* parent = nullptr);
    void setBusy(bool busy, const QString& busyLabel = {});
    bool busy() const { return busy_; }

private:
    QString label_;
    QIcon icon_;
    QTimer turn_;
    int angle_ = 0;
    bool busy_ = false;
};

} // namespace wrenlow::app
