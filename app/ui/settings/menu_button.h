#pragma once

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <utility>

namespace wrenlow::app {

// A compact button that shows the current choice and a chevron; a click opens the app's menu
// of choices under it (the host's native menu where there is one). Used for the mail-check
// interval and the connection security.
class MenuButton : public QWidget {
    Q_OBJECT

public:
    // (value, label) pairs in menu order.
    using Choices = QList<std::pair<QString, QString>>;

    MenuButton(Choices choices, const QString& accessibleName, QWidget* parent = nullptr);

    QString currentValue() const { return current_; }
    QString text() const;
    // Shows a choice without reporting it.
    void setCurrentValue(const QString& value);
    const Choices& choices() const { return choices_; }
    // The label of a current value that is none of the choices (a value saved elsewhere).
    void setFallbackLabel(std::function<QString(const QString& value)> label);

    QSize sizeHint() const override;

public Q_SLOTS:
    // Opens the menu (the press action of accessibility).
    void activate();

Q_SIGNALS:
    void chosen(const QString& value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    static QCoro::Task<> openMenu(QPointer<MenuButton> self);

    Choices choices_;
    std::function<QString(const QString&)> fallbackLabel_;
    QString current_;
    bool open_ = false;
    bool hovered_ = false;
    bool focusByKeyboard_ = false;
};

} // namespace wrenlow::app
