#pragma once

#include "app/ui/attachments/attachment_files.h"
#include "mail/mime/mime_message.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

namespace wrenlow::app {

class MailStore;
class Olv;
class ToolbarButton;

// One attachment of a message: its type tile, name and size. Hovering shows "Preview
// attachment" and "Save to Downloads" at its end (a small spinner instead while one runs); a
// click opens it, a secondary click or a long press shows its menu. Expanded chips fill their
// place in the attachment bar; compact ones are at most 260 wide.
class AttachmentChip : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 46;
    static constexpr int kCompactMax = 260;

    AttachmentChip(MailStore& store, Olv& olv, mail::MessagePtr message, AttachmentInfo info,
                   bool expanded, QWidget* parent = nullptr);

    const AttachmentInfo& info() const { return info_; }
    bool hovered() const { return hovered_; }
    bool busy() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void setHovered(bool hovered);
    void showMenu(QPoint windowPos);
    void refreshActions();

    MailStore& store_;
    Olv& olv_;
    mail::MessagePtr message_;
    AttachmentInfo info_;
    bool expanded_;
    bool hovered_ = false;
    bool longPressed_ = false;
    ToolbarButton* preview_ = nullptr;
    ToolbarButton* save_ = nullptr;
    QTimer longPress_;
    QTimer busyTicker_;
    QElapsedTimer clock_;
};

} // namespace wrenlow::app
