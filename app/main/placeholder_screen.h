#pragma once

#include <QString>
#include <QWidget>

namespace wrenlow::app {

class Olv;

// A plain screen in the window's look: the theme's background gradient with one heading. It
// stands where a window's real first screen has not been built yet.
class PlaceholderScreen : public QWidget {
    Q_OBJECT

public:
    PlaceholderScreen(const Olv& olv, QString heading, QWidget* parent = nullptr);

    const QString& heading() const { return heading_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const Olv& olv_;
    QString heading_;
};

} // namespace wrenlow::app
