#pragma once

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <utility>

class QHBoxLayout;
class QScrollArea;

namespace wrenlow::app {

class IconButton;

// The six settings pages as (key, title), in order.
const QList<std::pair<QString, QString>>& settingsPages();

// The side rail of a wide settings sheet: the page names with their icons, the current one
// highlighted; in an overlay of the main window, three window dots on top whose red one closes
// the sheet.
class SettingsRail : public QWidget {
    Q_OBJECT

public:
    static constexpr int railWidth = 200;

    SettingsRail(bool windowDots, std::function<void()> close, QWidget* parent = nullptr);

    void setCurrent(const QString& key);
    QAbstractButton* item(const QString& key) const;
    QWidget* closeDot() const { return closeDot_; }

Q_SIGNALS:
    void pageChosen(const QString& key);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<QAbstractButton*> items_;
    QWidget* closeDot_ = nullptr;
};

// The top bar of a narrow settings sheet: the title, a close button ("Close") and a row of
// tabs for the six pages.
class SettingsTopBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int barHeight = 92;

    SettingsTopBar(std::function<void()> close, QWidget* parent = nullptr);

    void setCurrent(const QString& key);
    QAbstractButton* tab(const QString& key) const;
    IconButton* closeButton() const { return close_; }

Q_SIGNALS:
    void pageChosen(const QString& key);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void revealCurrent();

    QList<QAbstractButton*> tabs_;
    IconButton* close_;
    QScrollArea* scroller_;
};

} // namespace wrenlow::app
