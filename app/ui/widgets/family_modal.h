#pragma once

#include "app/ui/widgets/modal_layer.h"

#include <QColor>
#include <QCoroTask>
#include <QMargins>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace wrenlow::app {

struct FamilyModalOptions {
    bool dismissOnBarrier = true;
    bool expandHeight = false;          // exactly `maxHeight` high
    std::function<void()> onBarrierTap; // replaces closing on a scrim click and on back
    qreal surfaceBlurSigma = 0;
    std::optional<QColor> surfaceColor; // default: the tokens' modal surface
};

// The modal surface every sheet opens in: a scrim over the window's content area (the sidebar
// stays uncovered), the surface centred, rounded 18, fading and growing in over 180 ms.
// `child` is reparented into it. Escape and back close it like a scrim click.
class FamilyModal : public ModalLayer {
    Q_OBJECT

public:
    static constexpr int sideInset = 10;
    static constexpr int sidebarInset = 264;
    static constexpr int chromeTopInset = 40;     // window controls above a right-hand sidebar
    static constexpr int narrowLayoutBelow = 720; // windows narrower show no sidebar
    static constexpr int surfaceMargin = 48;
    static constexpr qreal scrimRadius = 10;
    static constexpr qreal surfaceRadius = 18;
    static constexpr int entryMs = 180;
    static constexpr qreal entryScale = 0.985;

    ~FamilyModal() override;

    // The modal around `inside`, or null.
    static FamilyModal* of(const QWidget* inside);

    // The content area's distance from the window edges: 10, 264 on the side of a shown
    // sidebar (not in windows under 720 wide, whose layout has none), 40 at the top when the
    // sidebar is on the right; none for the settings window's own overlay.
    static QMargins contentInsets(const QWidget* context, bool nativeSettingsHost = false);

    // Closes once with `value` (later calls do nothing).
    void close(QVariant value = {});
    // Completes with the value the modal was closed with (null QVariant when dismissed).
    QCoro::Task<QVariant> result();
    QWidget* child() const;
    // The surface's place inside the modal (its scrim area).
    QRect surfaceGeometry() const;
    bool isOverlay() const;

    bool isOpen() const override;
    // Back navigation and Escape: `onBarrierTap` when given, else close.
    void dismissByBack() override;
    void closeLayer(QVariant value) override { close(std::move(value)); }

Q_SIGNALS:
    void closed(QVariant value);

protected:
    FamilyModal(QWidget* window, QString barrierLabel, QWidget* child, int maxHeight, int width,
                FamilyModalOptions options, bool overlay, bool nativeSettingsHost);
    friend QCoro::Task<QVariant> showFamilyModal(QWidget*, QString, QWidget*, int, int,
                                                 FamilyModalOptions);
    friend FamilyModal* showFamilyOverlay(QWidget*, QWidget*, bool, int, int, bool);

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void place();
    void barrierTap();
    void animate(bool forward);

    struct Private;
    std::unique_ptr<Private> d;
};

// Opens `child` in a modal over `context`'s window; the value it was closed with.
QCoro::Task<QVariant> showFamilyModal(QWidget* context, QString barrierLabel, QWidget* child,
                                      int maxHeight, int width, FamilyModalOptions options = {});

// A confirmation (304 × 420): title, message, "Cancel" and a red confirm button. True only
// for the confirm button.
QCoro::Task<bool> showFamilyConfirmation(QWidget* context, QString confirmLabel, QString message,
                                         QString title);

// The overlay variant (not a route): whole window when `nativeSettingsHost`. Returns the
// overlay; it deletes itself once closed.
FamilyModal* showFamilyOverlay(QWidget* context, QWidget* child, bool nativeSettingsHost,
                               int maxHeight, int width, bool expandHeight = false);

// The same, with the child built by `builder`, which receives the overlay's close action.
FamilyModal* showFamilyOverlay(QWidget* context,
                               const std::function<QWidget*(std::function<void()> close)>& builder,
                               bool nativeSettingsHost, int maxHeight, int width,
                               bool expandHeight = false);

// A bottom sheet as wide as the window with a grip, for narrow windows.
QCoro::Task<QVariant> showMobileTaskDrawer(QWidget* context, QString barrierLabel, QWidget* child,
                                           QColor background, bool expand = false);

} // namespace wrenlow::app
