#pragma once

#include <QWidget>
#include <functional>

class QLabel;
class QBoxLayout;
class QPushButton;

namespace wrenlow::app {

class Olv;

// "Remote images are blocked to protect your privacy." with "Load images" and "Always"; in a
// width under 500 the shorter "Remote images blocked for privacy." with the buttons below.
class RemoteContentBanner : public QWidget {
    Q_OBJECT

public:
    RemoteContentBanner(Olv& olv, std::function<void(bool always)> onLoad,
                        QWidget* parent = nullptr);
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange();

    Olv& olv_;
    QLabel* label_ = nullptr;
    QWidget* buttons_ = nullptr;
    QBoxLayout* layout_ = nullptr;
    bool narrow_ = false;
};

// "Calendar invitation" with "Add to calendar".
class CalendarBanner : public QWidget {
    Q_OBJECT

public:
    CalendarBanner(Olv& olv, std::function<void()> onAdd, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Olv& olv_;
};

// A small rounded text button in the accent colour.
QPushButton* makeTextButton(Olv& olv, const QString& text, QWidget* parent);

} // namespace wrenlow::app
