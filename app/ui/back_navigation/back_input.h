#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace wrenlow::app {

// Turns the back inputs aimed at a widget or anything inside it into one call: the keyboard's
// Back key (Browser Back) and a press of the mouse's back button (Qt::BackButton, also known
// as XButton1). Inputs are caught before the widget under the pointer or in focus sees them (a
// web view would take the mouse button for its own history); the innermost widget with a back
// input gets the press, which is then consumed. A press in a window that has no back input on
// the way up to its top goes to the outermost back input of that window (a sheet shown over
// the screens still goes back). In a window the native host owns, the mouse's back button is
// left to the host, which sends it to the window's back region as "back".
class BackInput : public QObject {
    Q_OBJECT

public:
    BackInput(QWidget* target, std::function<void()> onBack);
    ~BackInput() override;

    QWidget* target() const { return target_; }
    void trigger() const;

    // Whether the event is one of the back inputs.
    static bool isBackEvent(const QEvent* event);

private:
    QPointer<QWidget> target_;
    std::function<void()> onBack_;
};

} // namespace wrenlow::app
