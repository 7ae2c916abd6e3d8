#pragma once

#include <QColor>
#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <functional>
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
class FamilyModal : public QWidget {
    Q_OBJECT

public:
    // The modal around `inside`, or null.
    static FamilyModal* of(const QWidget* inside);

    // Closes once with `value` (later calls do nothing).
    void close(QVariant value = {});
    // Completes with the value the modal was closed with (null QVariant when dismissed).
    QCoro::Task<QVariant> result();
    QWidget* child() const;

Q_SIGNALS:
    void closed(QVariant value);

protected:
    FamilyModal(QWidget* window, QString barrierLabel, QWidget* child, int maxHeight, int width,
                FamilyModalOptions options, bool overlay, bool nativeSettingsHost);
    friend QCoro::Task<QVariant> showFamilyModal(QWidget*, QString, QWidget*, int, int,
                                                 FamilyModalOptions);
    friend FamilyModal* showFamilyOverlay(QWidget*, QWidget*, bool, int, int, bool);

private:
    struct Private;
    Private* d;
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

// A bottom sheet as wide as the window with a grip, for narrow windows.
QCoro::Task<QVariant> showMobileTaskDrawer(QWidget* context, QString barrierLabel, QWidget* child,
                                           QColor background, bool expand = false);

} // namespace wrenlow::app
