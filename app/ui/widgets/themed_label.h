#pragma once

#include <QColor>
#include <QLabel>
#include <QPointer>
#include <functional>

namespace wrenlow::app {

class Olv;

// A label whose text colour comes from the window's design tokens and follows theme changes.
class ThemedLabel : public QLabel {
    Q_OBJECT

public:
    using ColorOf = std::function<QColor(const Olv&)>;

    ThemedLabel(const QString& text, ColorOf color, QWidget* parent = nullptr);
    void setColorOf(ColorOf color);

protected:
    bool event(QEvent* event) override;

private:
    void follow();
    void applyColor();

    ColorOf color_;
    QPointer<Olv> olv_;
};

} // namespace wrenlow::app
