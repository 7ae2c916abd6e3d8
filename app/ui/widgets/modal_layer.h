#pragma once

#include <QVariant>
#include <QWidget>

namespace wrenlow::app {

// A layer that floats over a window's content and closes on Escape and on the window's back
// navigation: the in-app menu, the modal surface, the overlay and the bottom drawer. Layers
// stack in the order they were opened; the last one open is the topmost.
class ModalLayer : public QWidget {
    Q_OBJECT

public:
    explicit ModalLayer(QWidget* host);

    // Still open (not closing).
    virtual bool isOpen() const = 0;
    // What Escape and back do: the layer's own dismissal (a scrim click, usually).
    virtual void dismissByBack() = 0;
    // Closes the layer with `value` (what a sheet's close button does).
    virtual void closeLayer(QVariant value) = 0;

    // The topmost open layer of `window`'s overlay host, or null.
    static ModalLayer* topmost(const QWidget* window);
    // The layer `inside` sits in, or null.
    static ModalLayer* enclosing(const QWidget* inside);

protected:
    bool event(QEvent* event) override;
};

// Closes the topmost open modal layer of `window` (menu, modal, overlay or drawer) as back
// navigation does; true when there was one. The window's back handling calls this first.
bool closeTopmostModal(QWidget* window);

} // namespace wrenlow::app
