#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

namespace wrenlow::host {

// Keeps a window's frame in the preferences under its name ("olvane.main", "olvane.settings"):
// `restore` puts a saved frame back (moved onto a screen if that screen is gone); from then on
// the frame is saved a moment after every move or resize, when the window hides, and when the
// program quits. All windows of one name share one saved frame.
class WindowFrameKeeper : public QObject {
    Q_OBJECT

public:
    // `preferencesPath` empty: the user's preferences file.
    WindowFrameKeeper(QWidget* window, QString name, QString preferencesPath = {});
    ~WindowFrameKeeper() override;

    static QString preferenceKey(const QString& name);

    // True when a saved frame was put back.
    bool restore();
    void save();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> window_;
    QString name_;
    QString preferencesPath_;
    QTimer saveSoon_;
};

} // namespace wrenlow::host
