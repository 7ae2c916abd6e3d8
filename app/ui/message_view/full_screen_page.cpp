/*
 * Covers the top-level window of a given widget with an opaque page that holds one content widget,
 * and takes the page down again. push creates, shows, raises and focuses the page. The constructor
 * moves the content into a layout with no margins and watches the host, so the page keeps the
 * host's full size. close hides the page, emits closed once and schedules its deletion. Escape,
 * the Back key and the mouse back button all lead there.
 */
#include "app/ui/message_view/full_screen_page.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace wrenlow::app {

FullScreenPage* FullScreenPage::push(QWidget* context, QWidget* content, QColor background) {
    // Without a context the page has no parent and shows as a window of its own at its default
    // size.
    QWidget* host = context ? context->window() : nullptr;
    auto* page = new FullScreenPage(host, content, background);
    page->show();
    page->raise();
    page->setFocus(Qt::OtherFocusReason);
    return page;
}

FullScreenPage::FullScreenPage(QWidget* host, QWidget* content, QColor background)
    : QWidget(host), content_(content), background_(background) {
    setObjectName(QStringLiteral("fullScreenPage"));
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (content) {
        content->setParent(this);
        layout->addWidget(content);
    }
    if (host) {
        setGeometry(host->rect());
        host->installEventFilter(this);
    }
}

void FullScreenPage::close() {
    // A second call does nothing, so closed is emitted at most once before deletion.
    if (closing_) {
        return;
    }
    closing_ = true;
    hide();
    emit closed();
    deleteLater();
}

bool FullScreenPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    }
    // Falls through to the base filter, so the host still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void FullScreenPage::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FullScreenPage::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::BackButton) {
        close();
        return;
    }
    QWidget::mousePressEvent(event);
}

void FullScreenPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), background_);
}

} // namespace wrenlow::app
