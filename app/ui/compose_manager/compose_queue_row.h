#pragma once

#include "app/state/mail_store.h"

#include <QPointer>
#include <QWidget>

namespace wrenlow::app {

class Olv;

// The sidebar's "Drafts & Outbox" row: hidden while there are no drafts and nothing in the
// outbox; otherwise the label with the sum of both counts, and an outbox icon while the outbox
// is not empty (a drafts icon otherwise). A click opens the compose manager at the outbox when
// it holds something, else at the drafts.
class ComposeQueueRow : public QWidget {
    Q_OBJECT

public:
    ComposeQueueRow(MailStore& store, Olv& olv, QWidget* parent = nullptr);

    int count() const { return count_; }
    bool showsOutbox() const { return outbox_; }
    // The section a click opens.
    QString section() const;
    QSize sizeHint() const override;
    void refresh();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QPointer<MailStore> store_;
    Olv& olv_;
    int count_ = 0;
    bool outbox_ = false;
    bool keyboardFocus_ = false;
    bool hovered_ = false;
};

} // namespace wrenlow::app
