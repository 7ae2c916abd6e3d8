/*
 * Provides the quick reply bar: an attach button, a plain text field that grows with its text, and
 * a send button that is swapped for a spinner while sending, with a row of attachment chips above.
 * Both the send button and Shift+Enter only emit sendRequested; the sending itself happens
 * elsewhere and is reflected back through setSending. The attachments_ list is the only source of
 * the chips, which are rebuilt from it on every change. fitEditor recomputes the field's height
 * and the buttons' alignment after text, font or style changes.
 */
#include "app/ui/conversation/quick_reply_bar.h"

#include "app/theme/olv.h"
#include "app/ui/attachments/attachment_files.h"
#include "app/ui/attachments/attachment_painting.h"
#include "app/ui/conversation/bubble_painting.h"
#include "app/ui/widgets/icons.h"
#include "app/ui/widgets/toolbar_button.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace wrenlow::app {

namespace {

// The round send button in the accent colour.
class SendButton : public QAbstractButton {
public:
    SendButton(Olv& olv, QWidget* parent) : QAbstractButton(parent), olv_(olv) {
        setFixedSize(32, 32);
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("Send (Shift+Enter)"));
        setAccessibleName(QStringLiteral("Send"));
        setAccessibleDescription(QStringLiteral("Shift+Enter"));
        // Tab focus only, so clicking the button leaves keyboard focus in the field.
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        QColor fill = olv_.accent();
        // A pressed button is drawn darker and a hovered one lighter; enterEvent and leaveEvent
        // repaint so the hover shade follows the mouse.
        if (isDown()) {
            fill = fill.darker(112);
        } else if (underMouse()) {
            fill = fill.lighter(108);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(r);
        // An arrow pointing up.
        QPen pen(Qt::white, 2.0);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        const QPointF c = r.center();
        p.drawLine(QPointF(c.x(), c.y() + 6.5), QPointF(c.x(), c.y() - 6));
        p.drawLine(QPointF(c.x() - 5, c.y() - 1), QPointF(c.x(), c.y() - 6));
        p.drawLine(QPointF(c.x() + 5, c.y() - 1), QPointF(c.x(), c.y() - 6));
        // The focus ring is the full widget rect in the accent colour, outside the filled circle,
        // which is inset by 1 px.
        if (hasFocus()) {
            p.setPen(QPen(olv_.accent(), 2));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QRectF(rect()).adjusted(-0, -0, 0, 0));
        }
    }
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }

private:
    Olv& olv_;
};

class SendSpinner : public QWidget {
public:
    SendSpinner(Olv& olv, QWidget* parent) : QWidget(parent), olv_(olv) {
        setFixedSize(32, 32);
        setAccessibleName(QStringLiteral("Sending"));
        // A 16 ms timer repaints about 60 times a second, and only while the widget is shown,
        // because showEvent and hideEvent start and stop it.
        timer_.setInterval(16);
        connect(&timer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
        clock_.start();
    }

protected:
    void showEvent(QShowEvent*) override { timer_.start(); }
    void hideEvent(QHideEvent*) override { timer_.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The angle is elapsed milliseconds × 0.36, so 1000 ms gives 360 degrees, which is one
        // turn a second.
        paintSpinner(p, QRectF(rect()).adjusted(7, 7, -7, -7),
                     std::fmod(clock_.elapsed() * 0.36, 360.0), olv_.accent());
    }

private:
    Olv& olv_;
    QTimer timer_;
    QElapsedTimer clock_;
};

// An attached file above the field: its type tile, its name and a remove button.
class AttachmentToken : public QWidget {
public:
    AttachmentToken(Olv& olv, const QString& path, std::function<void()> onRemove, QWidget* parent)
        : QWidget(parent), olv_(olv), name_(QFileInfo(path).fileName()) {
        setAccessibleName(name_);
        setToolTip(path);
        auto* layout = new QHBoxLayout(this);
        // The 38 px left margin reserves the space where paintEvent draws the 24 px type tile at x
        // = 7.
        layout->setContentsMargins(38, 0, 4, 0);
        layout->setSpacing(4);
        layout->addStretch();
        auto* remove = new ToolbarButton(IconKind::close, QStringLiteral("Remove attachment"),
                                         std::move(onRemove), this);
        layout->addWidget(remove);
        QFont font = this->font();
        font.setPixelSize(12);
        font.setWeight(QFont::DemiBold);
        setFont(font);
        // Width = 38 for the tile + the name's advance plus 4, capped at 180 + a 4 px gap + 30 for
        // the remove button + 6; for example, a name 100 px wide gives 38 + 104 + 40 = 182.
        const int textWidth = std::min(180, fontMetrics().horizontalAdvance(name_) + 4);
        setFixedSize(38 + textWidth + 4 + 30 + 6, 36);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(olv_.hairline(), 0.75));
        p.setBrush(olv_.controlSurface());
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        paintAttachmentTile(p, QRectF(7, 6, 24, 24), name_, olv_.dark());
        p.setPen(olv_.text());
        // The name's rect stops 36 px before the right edge, leaving the remove button clear, and
        // the name is elided in the middle so its extension stays visible.
        const QRectF text(38, 0, width() - 38 - 36, height());
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(name_, Qt::ElideMiddle, int(text.width())));
    }

private:
    Olv& olv_;
    QString name_;
};

} // namespace

QuickReplyBar::QuickReplyBar(Olv& olv, QWidget* parent) : QWidget(parent), olv_(olv) {
    setObjectName(QStringLiteral("quickReplyBar"));
    setAccessibleName(QStringLiteral("Quick reply"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 8, 12, 8);
    outer->setSpacing(6);

    chips_ = new QWidget(this);
    chipsLayout_ = new QHBoxLayout(chips_);
    chipsLayout_->setContentsMargins(4, 4, 4, 0);
    chipsLayout_->setSpacing(6);
    chips_->hide();
    outer->addWidget(chips_);

    auto* row = new QHBoxLayout();
    row_ = row;
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(6);
    auto* attach = new ToolbarButton(
        IconKind::paperclip, QStringLiteral("Attach files"), [this] { pickFiles(); }, this);
    attach_ = attach;
    row->addWidget(attach, 0, Qt::AlignBottom);

    editor_ = new QPlainTextEdit(this);
    editor_->setObjectName(QStringLiteral("quickReplyField"));
    editor_->setAccessibleName(QStringLiteral("Reply"));
    editor_->setPlaceholderText(QStringLiteral("Reply…"));
    editor_->setFrameShape(QFrame::NoFrame);
    editor_->setTabChangesFocus(true);
    editor_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor_->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: transparent; border: none; }"));
    QFont font = editor_->font();
    font.setPixelSize(14);
    editor_->setFont(font);
    editor_->document()->setDocumentMargin(6);
    // The filter repaints the card on focus changes, refits on font or style changes, and catches
    // Shift+Enter.
    editor_->installEventFilter(this);
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
        fitEditor();
        emit textChanged();
    });
    row->addWidget(editor_, 1);

    sendButton_ = new SendButton(olv_, this);
    // The cast picks the QAbstractButton clicked signal; a click only emits sendRequested.
    connect(static_cast<SendButton*>(sendButton_), &QAbstractButton::clicked, this,
            &QuickReplyBar::sendRequested);
    spinner_ = new SendSpinner(olv_, this);
    spinner_->hide();
    row->addWidget(sendButton_, 0, Qt::AlignBottom);
    row->addWidget(spinner_, 0, Qt::AlignBottom);
    outer->addLayout(row);

    // The default picker opens the file dialog; setFilePicker can replace it, and a null picker
    // turns the attach button into a no-op.
    picker_ = [](QWidget* context) {
        return QFileDialog::getOpenFileNames(context, QStringLiteral("Attach files"));
    };
    fitEditor();
}

QString QuickReplyBar::text() const {
    return editor_->toPlainText();
}

void QuickReplyBar::setText(const QString& text) {
    editor_->setPlainText(text);
}

void QuickReplyBar::addAttachments(const QStringList& paths) {
    // A cancelled dialog yields an empty list and changes nothing; a path that is already attached
    // is appended again.
    if (paths.isEmpty()) {
        return;
    }
    attachments_.append(paths);
    rebuildChips();
    emit attachmentsChanged();
}

void QuickReplyBar::removeAttachments(const QStringList& paths) {
    bool changed = false;
    for (const QString& path : paths) {
        // removeOne drops only the first match per given path, and the signal fires only when
        // something was removed.
        changed |= attachments_.removeOne(path);
    }
    if (changed) {
        rebuildChips();
        emit attachmentsChanged();
    }
}

void QuickReplyBar::clearAttachments() {
    removeAttachments(attachments_);
}

// Only the buttons are swapped; the field stays editable while sending.
void QuickReplyBar::setSending(bool sending) {
    sending_ = sending;
    sendButton_->setVisible(!sending);
    spinner_->setVisible(sending);
}

void QuickReplyBar::setFilePicker(std::function<QStringList(QWidget*)> picker) {
    picker_ = std::move(picker);
}

void QuickReplyBar::pickFiles() {
    if (!picker_) {
        return;
    }
    addAttachments(picker_(this));
}

bool QuickReplyBar::eventFilter(QObject* watched, QEvent* event) {
    // paintEvent draws the border from the field's focus, so a focus change needs a repaint.
    if (watched == editor_ &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        update();
    }
    if (watched == editor_ &&
        (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange ||
         event->type() == QEvent::Show)) {
        // A style sheet can change the field's font after it was made.
        QTimer::singleShot(0, this, [this] { fitEditor(); });
    }
    if (watched == editor_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Shift+Return or Shift+Enter emits and is consumed so no newline is typed; a plain Enter
        // passes through and inserts one.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & Qt::ShiftModifier)) {
            emit sendRequested();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void QuickReplyBar::fitEditor() {
    // One to six lines, growing with the text.
    const QFontMetrics metrics = editor_->fontMetrics();
    const int lineHeight = metrics.lineSpacing();
    int lines = 0;
    // The loop counts laid-out lines per paragraph, and a block without a layout counts as one;
    // for example, three paragraphs where one wraps onto two lines give 4.
    for (QTextBlock block = editor_->document()->begin(); block.isValid(); block = block.next()) {
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    }
    // The scroll bar appears only when the text exceeds kMaxLines, since the height below is
    // capped there.
    editor_->setVerticalScrollBarPolicy(lines > kMaxLines ? Qt::ScrollBarAsNeeded
                                                          : Qt::ScrollBarAlwaysOff);
    lines = std::clamp(lines, 1, kMaxLines);
    // One line: the buttons sit level with it; more: they stay at the bottom.
    if (row_) {
        // A single line centres the buttons against the field; more lines keep them on the bottom
        // row.
        const Qt::Alignment align = lines == 1 ? Qt::AlignVCenter : Qt::AlignBottom;
        row_->setAlignment(attach_, align);
        row_->setAlignment(sendButton_, align);
        row_->setAlignment(spinner_, align);
    }
    const int margin = int(editor_->document()->documentMargin());
    const QMargins frame = editor_->contentsMargins();
    // Height = lines × line spacing + both document margins + frame + 2, at least 32 to match the
    // buttons; for example, one 17 px line with a zero frame gives 17 + 12 + 2 = 31, raised to 32.
    editor_->setFixedHeight(
        std::max(32, lines * lineHeight + 2 * margin + frame.top() + frame.bottom() + 2));
}

void QuickReplyBar::rebuildChips() {
    // Every item is taken out, including the previous stretch, whose widget pointer is null, and
    // each chip widget is deleted.
    while (QLayoutItem* item = chipsLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString& path : std::as_const(attachments_)) {
        chipsLayout_->addWidget(new AttachmentToken(
            olv_, path, [this, path] { removeAttachments({path}); }, chips_));
    }
    // The trailing stretch keeps the chips packed to the left.
    chipsLayout_->addStretch();
    // The chip row is hidden when nothing is attached, so it takes no space.
    chips_->setVisible(!attachments_.isEmpty());
}

void QuickReplyBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The rounded card is inset from the bar's edges, and a faint copy drawn 1 px lower serves as
    // its shadow, stronger in the dark theme (alpha 40 against 10).
    const QRectF card = QRectF(rect()).adjusted(8.5, 4.5, -8.5, -4.5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, olv_.dark() ? 40 : 10));
    p.drawRoundedRect(card.translated(0, 1), 20, 20);
    // A translucent control surface is replaced by cardHi as the card's fill.
    p.setBrush(olv_.controlSurface().alpha() < 255 ? olv_.cardHi() : olv_.controlSurface());
    // A focused field gives the card a 1.5 px accent border; otherwise the border is a 0.75 px
    // hairline.
    p.setPen(QPen(editor_->hasFocus() ? olv_.accent() : olv_.hairline(),
                  editor_->hasFocus() ? 1.5 : 0.75));
    p.drawRoundedRect(card, 20, 20);
}

} // namespace wrenlow::app
