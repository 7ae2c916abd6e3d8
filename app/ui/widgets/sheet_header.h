#pragma once

#include "app/ui/widgets/icons.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

namespace wrenlow::app {

class IconButton;

// 75 high: optional back button ("Back"), the title (25 pt bold) and a close button ("Close")
// that runs the close action or, without one, closes the modal around it.
class SheetHeader : public QWidget {
    Q_OBJECT

public:
    static constexpr int headerHeight = 75;
    static constexpr int buttonSide = 30;

    SheetHeader(QString title, std::function<void()> onBack = {},
                std::function<void()> onClose = {}, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const { return title_; }
    IconButton* backButton() const { return back_; }
    IconButton* closeButton() const { return close_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRectF titleRect() const;

    QString title_;
    IconButton* back_ = nullptr;
    IconButton* close_;
};

} // namespace wrenlow::app
