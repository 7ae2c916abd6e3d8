#pragma once

#include "app/ui/widgets/modal_layer.h"
#include "app/ui/widgets/olvane_menu.h"
#include "platform/async/completer.h"

#include <QFuture>
#include <QImage>
#include <QPointer>
#include <QVariantAnimation>

class QScrollArea;

namespace wrenlow::app {

class MenuPanel;
class DropShadowWidget;

// The in-app context menu: a barrier over the whole window that closes it when clicked
// ("Close context menu") and the panel of entries, kept 8 px inside the window. A panel taller
// than the window is capped to it and scrolls. Up, Down, Home, End, Enter and Escape work.
class MenuPopup : public ModalLayer {
    Q_OBJECT

public:
    static constexpr int panelWidth = 214;
    static constexpr int rowHeight = 32;
    static constexpr int separatorHeight = 9;
    static constexpr int verticalPadding = 6; // top and bottom: 12 in all
    static constexpr int windowMargin = 8;
    static constexpr int fadeMs = 90;
    static constexpr qreal radius = 14;

    MenuPopup(QWidget* host, QPoint position, MenuEntries entries);
    // A menu that goes away unanswered (its window closed) answers none.
    ~MenuPopup() override;

    // The chosen value, or none when dismissed.
    QFuture<std::optional<QString>> result() const { return done_.future(); }
    void choose(int index);
    void dismiss();

    bool isOpen() const override { return !done_.isCompleted(); }
    void dismissByBack() override { dismiss(); }
    void closeLayer(QVariant) override { dismiss(); }

    // The panel (its geometry is the menu's place in the window).
    QWidget* panel() const;
    // The panel's full height before any cap: 32 per entry, 9 per separator, plus 12.
    static int naturalHeight(const MenuEntries& entries);
    const MenuEntries& entries() const { return entries_; }
    int current() const { return current_; }
    void setCurrent(int index, bool scrollTo = false);
    qreal opacity() const { return opacity_; }
    const QImage& backdrop() const { return backdrop_; }

public Q_SLOTS:
    // The barrier's press action: dismisses the menu.
    void activate() { dismiss(); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    void step(int direction);

    MenuEntries entries_;
    QPoint requested_;
    MenuPanel* panel_;
    QScrollArea* scroll_;
    QList<QWidget*> rows_;
    DropShadowWidget* shadow_;
    QImage backdrop_;
    int current_ = -1;
    qreal opacity_ = 1;
    QVariantAnimation fade_;
    platform::Completer<std::optional<QString>> done_;
};

} // namespace wrenlow::app
