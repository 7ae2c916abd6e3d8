#pragma once

#include <QAbstractButton>

namespace wrenlow::app {

class Olv;

// The narrow layout's floating "+" button: a round accent button that opens a new message.
class ComposeFab : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int size = 52;

    explicit ComposeFab(const Olv& olv, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {size + 16, size + 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const Olv& olv_;
};

} // namespace wrenlow::app
