#pragma once

#include <QPointer>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <optional>

namespace wrenlow::app {

class SettingsSheet;
class SettingsWindowApp;
class SettingsWindowChannel;

// The first screen of a settings window: a spinner until the window's store is ready, then the
// settings sheet as the window's own content ("close" hides the window).
class SettingsWindowSurface : public QWidget {
    Q_OBJECT

public:
    SettingsWindowSurface(SettingsWindowApp& root, bool initialized, std::function<void()> close,
                          QWidget* parent = nullptr);

    // Null while the spinner shows.
    SettingsSheet* sheet() const { return sheet_; }
    bool showsSpinner() const { return !sheet_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SettingsSheet* sheet_ = nullptr;
    QVariantAnimation spin_;
    qreal angle_ = 0;
};

} // namespace wrenlow::app
