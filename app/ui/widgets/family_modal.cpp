/*
 * Implements the layer that sheets and overlays open in: a widget over the host window's content
 * area paints a scrim and a rounded surface, with the child laid out inside the surface. The
 * constructor sizes the layer, shows it and animates it in. close() completes the result, emits
 * closed, hands focus back to the host and animates out, after which the layer deletes itself.
 * While animating, the surface is hidden and painted from a snapshot scaled by the animation value
 * t. place() recomputes geometry on host resizes and theme revisions.
 */
#include "app/ui/widgets/family_modal.h"

#include "app/main/app_root.h"
#include "app/state/mail_store.h"
#include "app/theme/color_math.h"
#include "app/theme/olv.h"
#include "app/ui/widgets/accessibility.h"
#include "app/ui/widgets/surface_painting.h"
#include "app/ui/widgets/window_context.h"
#include "platform/async/completer.h"

#include <QApplication>
#include <QCoroFuture>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace wrenlow::app {

namespace {

const QColor kScrim = QColor::fromRgba(0x61000000); // black at 38 %

// The focusable widgets inside `container`, in focus-chain order.
QList<QWidget*> focusablesIn(QWidget* container) {
    QList<QWidget*> found;
    // Walks the focus chain from just after the container until it wraps back to it; widgets
    // outside the container are skipped, not ended on, since the chain may leave and re-enter it.
    for (QWidget* w = container->nextInFocusChain(); w && w != container;
         w = w->nextInFocusChain()) {
        if (!container->isAncestorOf(w)) {
            continue;
        }
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(container) && w->isEnabled() &&
            !found.contains(w)) {
            found.append(w);
        }
        if (found.size() > 1000) {
            break;
        }
    }
    return found;
}

// Where the keyboard goes when the surface appears: the child's focus proxy (a dialog's safe
// button) when it names one, else the first control that takes clicks and keys alike (a text
// field, a button), never a header's icon button; without one the modal keeps it.
void focusInitial(QWidget* surface, QWidget* child) {
    if (child && child->focusProxy() && child->focusProxy()->isVisibleTo(surface)) {
        child->focusProxy()->setFocus(Qt::OtherFocusReason);
        return;
    }
    const QList<QWidget*> focusables = focusablesIn(surface);
    for (QWidget* w : focusables) {
        // Needs every StrongFocus bit, so widgets that take focus only by Tab or only by click are
        // passed over.
        if ((w->focusPolicy() & Qt::StrongFocus) == Qt::StrongFocus) {
            w->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

} // namespace

struct FamilyModal::Private {
    QString barrierLabel;
    // May turn null if the child is deleted while the modal lives; focusInitial accepts a null
    // child.
    QPointer<QWidget> child;
    QWidget* surface = nullptr;
    int maxHeight = 0;
    int width = 0;
    FamilyModalOptions options;
    bool overlay = false;
    bool nativeSettingsHost = false;
    QPointer<QWidget> host;
    // Completed by close() with the answer and by the destructor with a null QVariant.
    platform::Completer<QVariant> done;
    // Set once by close(); it turns later close, barrier and back calls into no-ops and tells the
    // animation's finish handler to delete the layer.
    bool closing = false;
    QVariantAnimation animation;
    qreal t = 1;      // 0: gone, 1: fully in
    QPixmap snapshot; // the surface while it animates
    QImage backdrop;  // the blurred window behind a frosted surface
};

// The surface is placed before the backdrop is blurred so the frost matches its final rect; the
// layer takes focus before the entry animation so initial focus is given at the end only if it is
// still here.
FamilyModal::FamilyModal(QWidget* window, QString barrierLabel, QWidget* child, int maxHeight,
                         int width, FamilyModalOptions options, bool overlay,
                         bool nativeSettingsHost)
    : ModalLayer(window), d(std::make_unique<Private>()) {
    d->barrierLabel = std::move(barrierLabel);
    d->child = child;
    d->maxHeight = maxHeight;
    d->width = width;
    d->options = std::move(options);
    d->overlay = overlay;
    d->nativeSettingsHost = nativeSettingsHost;
    d->host = window;

    setObjectName(overlay ? QStringLiteral("familyOverlay") : QStringLiteral("familyModal"));
    setAccessibleRole(this, QAccessible::Dialog);
    setAccessibleName(d->barrierLabel);
    setFocusPolicy(Qt::StrongFocus);

    d->surface = new QWidget(this);
    d->surface->setObjectName(QStringLiteral("familyModalSurface"));
    auto* layout = new QVBoxLayout(d->surface);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child) {
        layout->addWidget(child);
    }
    place();

    // Overlays are never frosted; modals only when a positive sigma is given.
    if (d->options.surfaceBlurSigma > 0 && !overlay) {
        // Frost what the window shows behind the surface before the modal covers it.
        d->backdrop = blurredBackdrop(window, d->surface->geometry().translated(pos()),
                                      d->options.surfaceBlurSigma);
    }

    // Watching the host lets place() follow its resizes.
    window->installEventFilter(this);
    // A theme revision can move the sidebar to the other side and so change the insets, so place()
    // runs again.
    connect(&olvOf(window), &Olv::revisionChanged, this, &FamilyModal::place);
    if (overlay) {
        // A click anywhere outside the surface closes an overlay, the sidebar included.
        qApp->installEventFilter(this);
    }

    d->animation.setEasingCurve(QEasingCurve::OutCubic);
    // Each step stores t and repaints; paintEvent uses t for the opacity and the surface's scale.
    connect(&d->animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        d->t = v.toReal();
        update();
    });
    // An exit ends by hiding and deleting the layer. An entry ends by dropping the snapshot and
    // showing the real surface, focusing into it only if the layer still holds focus, so focus
    // moved elsewhere during the animation is not pulled back.
    connect(&d->animation, &QVariantAnimation::finished, this, [this] {
        if (d->closing) {
            hide();
            deleteLater();
            return;
        }
        d->snapshot = QPixmap();
        d->surface->show();
        if (hasFocus()) {
            focusInitial(d->surface, d->child);
        }
        update();
    });

    show();
    raise();
    setFocus(Qt::OtherFocusReason);
    animate(true);
}

FamilyModal::~FamilyModal() {
    // The app-wide filter is removed here as well, covering an overlay deleted without close().
    if (d->overlay && qApp) {
        qApp->removeEventFilter(this);
    }
    // Closed by going away: dismissed.
    d->done.complete(QVariant());
}

FamilyModal* FamilyModal::of(const QWidget* inside) {
    // Checks inside itself first, then each parent in turn, and returns the nearest FamilyModal.
    for (const QWidget* w = inside; w; w = w->parentWidget()) {
        if (auto* modal = qobject_cast<FamilyModal*>(const_cast<QWidget*>(w))) {
            return modal;
        }
    }
    return nullptr;
}

QMargins FamilyModal::contentInsets(const QWidget* context, bool nativeSettingsHost) {
    if (nativeSettingsHost) {
        // The settings window's own overlay covers the whole window.
        return {};
    }
    const Olv& olv = olvOf(context);
    // Only the main window has a sidebar (the settings window's store is configuration-only),
    // and only while it is shown: hidden by the user, or folded into a drawer by the narrow
    // layout, it leaves its side free.
    MailStore* store = mailStoreProvider(context);
    const QWidget* host = overlayHost(context);
    const bool sidebarShown = store && !store->configurationOnly() && !store->sidebarHidden() &&
                              host && host->width() >= narrowLayoutBelow;
    // Example: 1000 wide with the sidebar shown on the left gives 264 left and 10 on the other
    // sides; with it on the right, 10 left, 40 top, 264 right, 10 bottom; at 700 wide the sidebar
    // side gets 10.
    QMargins insets(sideInset, sideInset, sideInset, sideInset);
    if (olv.sidebarRight()) {
        insets.setTop(chromeTopInset);
        if (sidebarShown) {
            insets.setRight(sidebarInset);
        }
    } else if (sidebarShown) {
        insets.setLeft(sidebarInset);
    }
    return insets;
}

void FamilyModal::place() {
    QWidget* host = d->host;
    if (!host) {
        return;
    }
    const QRect area = host->rect().marginsRemoved(contentInsets(host, d->nativeSettingsHost));
    // An empty content area leaves the layer a 1 × 1 rect at the host's corner rather than an
    // invalid geometry.
    setGeometry(area.isValid() ? area : QRect(host->rect().topLeft(), QSize(1, 1)));

    const int room = 2 * surfaceMargin;
    const int w = std::max(1, std::min(d->width, width() - room));
    int h = d->maxHeight;
    if (!d->options.expandHeight) {
        QWidget* s = d->surface;
        // Example: width 420, maxHeight 304 and a natural height of 200 in a 600 × 500 layer give
        // w = min(420, 504) = 420 and h = min(304, 200) = 200, placed at (90, 150).
        const int natural = s->hasHeightForWidth() ? s->heightForWidth(w) : s->sizeHint().height();
        // The minimum size hint wins over a smaller natural height; expandHeight skips this and
        // keeps maxHeight.
        h = std::min(h, std::max(natural, s->minimumSizeHint().height()));
    }
    h = std::max(1, std::min(h, height() - room));
    d->surface->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
    update();
}

QRect FamilyModal::surfaceGeometry() const {
    return d->surface->geometry();
}

QWidget* FamilyModal::child() const {
    return d->child;
}

bool FamilyModal::isOverlay() const {
    return d->overlay;
}

bool FamilyModal::isOpen() const {
    return !d->closing;
}

QCoro::Task<QVariant> FamilyModal::result() {
    const QFuture<QVariant> future = d->done.future();
    // Resumes once close() or the destructor completes the completer.
    co_return co_await future;
}

void FamilyModal::close(QVariant value) {
    if (d->closing) {
        return;
    }
    // Order matters: the result and closed go out first, focus is handed back while the surface
    // still exists, and mouse presses then pass through to what lies beneath during the exit
    // animation.
    d->closing = true;
    if (d->overlay) {
        qApp->removeEventFilter(this);
    }
    d->done.complete(value);
    emit closed(value);
    // Hand the keyboard back to the window before going.
    if (QWidget* focus = QApplication::focusWidget(); focus && isAncestorOf(focus)) {
        if (d->host) {
            d->host->setFocus(Qt::OtherFocusReason);
        }
    }
    setAttribute(Qt::WA_TransparentForMouseEvents);
    animate(false);
}

void FamilyModal::animate(bool forward) {
    d->animation.stop();
    const int duration = motionMs(entryMs);
    // With no motion time (0 or less) the change happens at once: entry shows and focuses the
    // surface, exit hides and deletes the layer.
    if (duration <= 0) {
        d->t = forward ? 1 : 0;
        if (forward) {
            d->surface->show();
            focusInitial(d->surface, d->child);
        } else {
            hide();
            deleteLater();
        }
        update();
        return;
    }
    // The surface is shown as a picture while it fades and grows, then as itself.
    d->surface->show();
    // The surface is shown for the grab and then hidden, so only the snapshot is drawn until the
    // finished handler shows the real widget again.
    d->snapshot = d->surface->grab();
    d->surface->hide();
    // An exit starts from the current t, so closing mid-entry reverses from there, and its
    // duration shrinks in proportion: at t 0.5 and 180 ms it runs 90 ms.
    const qreal from = forward ? 0.0 : d->t;
    d->t = from;
    d->animation.setStartValue(from);
    d->animation.setEndValue(forward ? 1.0 : 0.0);
    d->animation.setDuration(forward ? duration : std::max(1, int(duration * from)));
    d->animation.start();
}

void FamilyModal::barrierTap() {
    if (d->closing) {
        return;
    }
    // A custom onBarrierTap takes precedence; otherwise a scrim click closes only when
    // dismissOnBarrier is set, whereas back always closes.
    if (d->options.onBarrierTap) {
        d->options.onBarrierTap();
    } else if (d->options.dismissOnBarrier) {
        close();
    }
}

void FamilyModal::dismissByBack() {
    if (d->closing) {
        return;
    }
    if (d->options.onBarrierTap) {
        d->options.onBarrierTap();
    } else {
        close();
    }
}

void FamilyModal::paintEvent(QPaintEvent*) {
    const Olv& olv = olvOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Scrim, shadows, backdrop, fill, snapshot and hairline are all drawn at opacity t.
    painter.setOpacity(d->t);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kScrim);
    painter.drawPath(roundedRectPath(QRectF(rect()), scrimRadius));

    const QRectF base = QRectF(d->surface->geometry());
    // The scale runs from 0.985 at t 0 to 1 at t 1; at t 0.5 it is 0.9925, so a 420-wide surface
    // is drawn about 416.85 wide about its centre.
    const qreal scale = entryScale + (1 - entryScale) * d->t;
    const QRectF shape(base.center().x() - base.width() * scale / 2,
                       base.center().y() - base.height() * scale / 2, base.width() * scale,
                       base.height() * scale);
    paintShadows(painter, shape, surfaceRadius, olv.shadowModal());
    // Overlays always use the theme's modal surface; surfaceColor applies to modals only.
    const QColor fill =
        d->overlay ? olv.modalSurface() : d->options.surfaceColor.value_or(olv.modalSurface());
    const QPainterPath path = roundedRectPath(shape, surfaceRadius);
    if (!d->backdrop.isNull()) {
        painter.save();
        painter.setClipPath(path);
        painter.drawImage(shape, d->backdrop);
        painter.restore();
    }
    painter.setBrush(fill);
    painter.drawPath(path);
    // The snapshot exists only while animating; otherwise the surface widget draws itself over the
    // fill.
    if (!d->snapshot.isNull()) {
        painter.save();
        painter.setClipPath(path);
        painter.drawPixmap(shape, d->snapshot, QRectF(d->snapshot.rect()));
        painter.restore();
    }
    paintHairline(painter, shape, surfaceRadius, olv.modalHairline());
}

void FamilyModal::mousePressEvent(QMouseEvent* event) {
    // Presses on the scrim outside the surface count as barrier taps; presses on the surface go to
    // the base class.
    if (!d->surface->geometry().contains(event->position().toPoint())) {
        barrierTap();
        return;
    }
    ModalLayer::mousePressEvent(event);
}

bool FamilyModal::eventFilter(QObject* watched, QEvent* event) {
    // This filter sits on the host for every modal, and app-wide for overlays.
    if (watched == d->host && event->type() == QEvent::Resize) {
        place();
    } else if (d->overlay && !d->closing && event->type() == QEvent::MouseButtonPress) {
        auto* target = qobject_cast<QWidget*>(watched);
        // Presses in this window outside the overlay (the sidebar, the insets) close it; those
        // in layers opened above it (a menu from inside) and in other windows do not.
        if (target && d->host && target->window() == d->host->window() && target != this &&
            !isAncestorOf(target) && ModalLayer::topmost(d->host) == this) {
            // Compared in global coordinates because the watched widget may sit anywhere in the
            // window.
            const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            const QRect surface(mapToGlobal(d->surface->pos()), d->surface->size());
            if (!surface.contains(global)) {
                close();
            }
        }
    }
    return ModalLayer::eventFilter(watched, event);
}

bool FamilyModal::focusNextPrevChild(bool next) {
    // Tab stays inside the surface while the modal is open.
    const QList<QWidget*> focusables = focusablesIn(d->surface);
    if (focusables.isEmpty()) {
        // Returning true even with nothing focusable keeps Tab from leaving the modal.
        return true;
    }
    qsizetype index = focusables.indexOf(QApplication::focusWidget());
    if (index < 0) {
        // When focus is outside the list, Tab goes to the first widget (-1 + 1 = 0) and Shift+Tab
        // to the last.
        index = next ? -1 : 0;
    }
    const qsizetype count = focusables.size();
    // Adding count before the modulo keeps the index non-negative: with 3 widgets, Shift+Tab from
    // 0 gives (0 - 1 + 3) % 3 = 2.
    focusables[(index + (next ? 1 : -1) + count) % count]->setFocus(next ? Qt::TabFocusReason
                                                                         : Qt::BacktabFocusReason);
    return true;
}

QCoro::Task<QVariant> showFamilyModal(QWidget* context, QString barrierLabel, QWidget* child,
                                      int maxHeight, int width, FamilyModalOptions options) {
    QWidget* host = overlayHost(context);
    // With no host window the child is deleted here, because no modal takes it, and the result is
    // a null QVariant, as for a dismissal.
    if (!host) {
        delete child;
        co_return QVariant();
    }
    auto* modal = new FamilyModal(host, std::move(barrierLabel), child, maxHeight, width,
                                  std::move(options), false, false);
    // The modal deletes itself after closing; the caller only awaits its completer's future.
    const QFuture<QVariant> result = modal->d->done.future();
    co_return co_await result;
}

FamilyModal* showFamilyOverlay(QWidget* context, QWidget* child, bool nativeSettingsHost,
                               int maxHeight, int width, bool expandHeight) {
    QWidget* host = overlayHost(context);
    if (!host) {
        delete child;
        return nullptr;
    }
    // Only expandHeight comes from the caller; dismissOnBarrier keeps its default, so a scrim
    // click closes the overlay.
    FamilyModalOptions options;
    options.expandHeight = expandHeight;
    return new FamilyModal(host, QString(), child, maxHeight, width, std::move(options), true,
                           nativeSettingsHost);
}

FamilyModal* showFamilyOverlay(QWidget* context,
                               const std::function<QWidget*(std::function<void()> close)>& builder,
                               bool nativeSettingsHost, int maxHeight, int width,
                               bool expandHeight) {
    // The close action reaches the overlay once it exists; closing twice does nothing.
    auto overlay = std::make_shared<QPointer<FamilyModal>>();
    // The builder runs before the overlay exists, so its close action reads the shared pointer
    // when called; the QPointer is null once the overlay is deleted or when no host was found.
    QWidget* child = builder([overlay] {
        if (*overlay) {
            (*overlay)->close();
        }
    });
    *overlay =
        showFamilyOverlay(context, child, nativeSettingsHost, maxHeight, width, expandHeight);
    return *overlay;
}

} // namespace wrenlow::app
