#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace wrenlow::host {

// Turns the mouse's back button (Qt::BackButton, the fourth button) inside `window` into one
// `onBack` call per press. The press, the drags while it is held and its release are taken
// away from the widgets, so the app hears of the button only once, through its channel.
// Installed on the application, since mouse events go to the widget under the pointer.
class BackButtonFilter : public QObject {
    Q_OBJECT

public:
    BackButtonFilter(QWidget* window, std::function<void()> onBack, QObject* parent = nullptr);
    ~BackButtonFilter() override;

    // A press was forwarded and its release is still to come.
    bool backMouseButtonActive() const { return active_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> window_;
    std::function<void()> onBack_;
    bool active_ = false;
};

} // namespace wrenlow::host
