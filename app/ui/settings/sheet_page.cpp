/*
 * Shows a child widget as a ModalLayer covering the host's whole rect. An event filter on the host
 * resizes the layer to follow it. Closing happens once only: it removes the filter, hides the
 * layer, emits closed and schedules deletion.
 */
#include "app/ui/settings/sheet_page.h"

#include "app/theme/olv.h"
#include "app/ui/widgets/window_context.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace wrenlow::app {

SheetPage::SheetPage(QWidget* host, QWidget* child) : ModalLayer(host), host_(host), child_(child) {
    setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    setGeometry(host->rect());
    host->installEventFilter(this);
    show();
    raise();
    setFocusPolicy(Qt::StrongFocus);
    // Focus goes to the child; if the child cannot take it, the layer takes it instead so keys
    // still reach it.
    child->setFocus(Qt::OtherFocusReason);
    if (!child->hasFocus()) {
        setFocus(Qt::OtherFocusReason);
    }
}

void SheetPage::close() {
    // The guard turns repeated calls, such as Escape and then back, into a single close.
    if (closed_) {
        return;
    }
    closed_ = true;
    // host_ is a QPointer and is null when the host is already gone.
    if (host_) {
        host_->removeEventFilter(this);
    }
    hide();
    Q_EMIT closed();
    deleteLater();
}

bool SheetPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == host_ && event->type() == QEvent::Resize) {
        setGeometry(host_->rect());
    }
    return ModalLayer::eventFilter(watched, event);
}

void SheetPage::paintEvent(QPaintEvent*) {
    const Olv& olv = olvOf(this);
    QPainter painter(this);
    // The settings surface: 0xFFF4F2FB in a light theme, the modal surface in a dark one.
    painter.fillRect(rect(), olv.settingsSurface());
}

} // namespace wrenlow::app
