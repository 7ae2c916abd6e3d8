/*
 * Drives recipient autocompletion for the composer's address fields. On each user edit, a
 * RecipientField asks its Source for suggestions matching the token after the last separator. It
 * hands them to a SuggestionPopup, which several fields can share and which remembers the field it
 * serves in field_. The popup updates a SuggestionModel row by row, so the highlighted address
 * survives a refresh, and a SuggestionDelegate paints each row. Focus stays on the field: while
 * its list is open, the field steers it with the keyboard and calls choose, which rewrites the
 * token and closes the popup.
 */
#include "app/ui/composer/recipient_field.h"

#include "app/theme/color_math.h"
#include "app/theme/olv.h"
#include "app/ui/composer/recipient_text.h"
#include "app/ui/widgets/surface_painting.h"
#include "app/ui/widgets/window_context.h"

#include <QKeyEvent>
#include <QListView>
#include <QPainter>
#include <QVBoxLayout>

namespace wrenlow::app {

namespace {

// Height of every suggestion row: sizeHint returns it, and showFor multiplies it by the row count
// to size the popup, so the two stay in step.
constexpr int kRowHeight = 40;
// Padding between the painted surface and the list. The layout adds it on every side, and showFor
// adds it twice to the popup height.
constexpr int kPopupPadding = 6;
// Room around the surface for its shadow.
constexpr QMarginsF kShadowRoom(4, 2, 4, 6);

} // namespace

// ---- model
// ---------------------------------------------------------------------------------------

int SuggestionModel::rowCount(const QModelIndex& parent) const {
    // A flat list: only the invisible root has children.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant SuggestionModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size()) {
        return {};
    }
    const RecipientSuggestion& row = rows_.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return row.name.isEmpty() ? row.email : row.name + QStringLiteral(", ") + row.email;
    case EmailRole:
        return row.email;
    case NameRole:
        return row.name;
    default:
        return {};
    }
}

// Matches rows_ to the new list in one pass, by address. For each new entry i, a match at i is
// updated in place, a match further down is moved up to i, and no match inserts a row. Rows past
// the new length are removed at the end. Example: rows [a, b, c] and new list [c, a]: c moves from
// 2 to 0, giving [c, a, b]; a already sits at 1; then b at row 2 is removed.
void SuggestionModel::setSuggestions(const QList<RecipientSuggestion>& suggestions) {
    for (int i = 0; i < suggestions.size(); ++i) {
        const RecipientSuggestion& want = suggestions.at(i);
        int found = -1;
        // The search starts at i because rows before i already hold the first i new entries.
        for (int j = i; j < rows_.size(); ++j) {
            if (rows_.at(j).email == want.email) {
                found = j;
                break;
            }
        }
        if (found == i) {
            if (rows_.at(i) != want) {
                rows_[i] = want;
                Q_EMIT dataChanged(index(i), index(i));
            }
        } else if (found > i) {
            beginMoveRows({}, found, found, {}, i);
            rows_.move(found, i);
            endMoveRows();
            // The address matched but the name may differ, so the moved row is compared again.
            if (rows_.at(i) != want) {
                rows_[i] = want;
                Q_EMIT dataChanged(index(i), index(i));
            }
        } else {
            beginInsertRows({}, i, i);
            rows_.insert(i, want);
            endInsertRows();
        }
    }
    // Rows past the new length were not offered this time.
    if (rows_.size() > suggestions.size()) {
        beginRemoveRows({}, int(suggestions.size()), int(rows_.size()) - 1);
        rows_.resize(suggestions.size());
        endRemoveRows();
    }
}

// ---- delegate
// ------------------------------------------------------------------------------------

SuggestionDelegate::SuggestionDelegate(Olv& olv, QObject* parent)
    : QStyledItemDelegate(parent), olv_(olv) {}

void SuggestionDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Insets the row 2 px sideways and 1 px vertically, so the highlights of neighbouring rows do
    // not touch.
    const QRectF row = QRectF(option.rect).adjusted(2, 1, -2, -1);
    // When a row is both selected and hovered, the selection colour wins.
    if (option.state & (QStyle::State_Selected | QStyle::State_MouseOver)) {
        paintSurface(*painter, row, 8,
                     (option.state & QStyle::State_Selected) ? olv_.selection() : olv_.hover());
    }
    const QString name = index.data(SuggestionModel::NameRole).toString();
    const QString email = index.data(SuggestionModel::EmailRole).toString();
    const QRectF text = row.adjusted(10, 0, -10, 0);
    // Without a name, the address takes one vertically centred line. With a name, the name fills
    // the upper half and the address the lower half, each elided to the text width.
    if (name.isEmpty()) {
        painter->setFont(fontOfSize(13));
        painter->setPen(olv_.text());
        painter->drawText(
            text, Qt::AlignVCenter | Qt::AlignLeft,
            painter->fontMetrics().elidedText(email, Qt::ElideRight, int(text.width())));
    } else {
        // For a 40 px row the text rect is 38 px tall. The top half starts 3 px down and is 38/2 −
        // 2 = 17 px high; the bottom half starts at the centre and is 38/2 − 3 = 16 px high.
        const QRectF top(text.left(), text.top() + 3, text.width(), text.height() / 2 - 2);
        const QRectF bottom(text.left(), text.center().y(), text.width(), text.height() / 2 - 3);
        painter->setFont(fontOfSize(13, QFont::DemiBold));
        painter->setPen(olv_.text());
        painter->drawText(
            top, Qt::AlignBottom | Qt::AlignLeft,
            painter->fontMetrics().elidedText(name, Qt::ElideRight, int(top.width())));
        painter->setFont(fontOfSize(12));
        painter->setPen(olv_.textSecondary());
        painter->drawText(
            bottom, Qt::AlignTop | Qt::AlignLeft,
            painter->fontMetrics().elidedText(email, Qt::ElideRight, int(bottom.width())));
    }
    painter->restore();
}

// Every row is kRowHeight tall whatever it holds, which fits the uniform item sizes the popup sets
// on its list.
QSize SuggestionDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), kRowHeight};
}

// ---- popup
// ---------------------------------------------------------------------------------------

SuggestionPopup::SuggestionPopup(Olv& olv, QWidget* parent)
    : QFrame(parent), olv_(olv), model_(this), view_(new QListView(this)) {
    setObjectName(QStringLiteral("recipientSuggestions"));
    setAccessibleName(QStringLiteral("Suggestions"));
    // Neither the frame nor the list takes focus, so typing keeps going to the field that opened
    // the popup.
    setFocusPolicy(Qt::NoFocus);
    view_->setModel(&model_);
    view_->setItemDelegate(new SuggestionDelegate(olv_, view_));
    view_->setFocusPolicy(Qt::NoFocus);
    view_->setFrameShape(QFrame::NoFrame);
    // Mouse tracking gives the delegate State_MouseOver, so it can paint the hover colour.
    view_->setMouseTracking(true);
    view_->setUniformItemSizes(true);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Scroll bars are off because showFor makes the popup tall enough for every row.
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list is transparent so that the surface painted in paintEvent shows through.
    view_->setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
    view_->viewport()->setAutoFillBackground(false);
    view_->setAccessibleName(QStringLiteral("Suggestions"));
    auto* layout = new QVBoxLayout(this);
    // The margins are shadow room plus padding, which keeps the list inside the painted surface:
    // 10 px left, 8 top, 10 right, 12 bottom.
    layout->setContentsMargins(
        int(kShadowRoom.left()) + kPopupPadding, int(kShadowRoom.top()) + kPopupPadding,
        int(kShadowRoom.right()) + kPopupPadding, int(kShadowRoom.bottom()) + kPopupPadding);
    layout->addWidget(view_);
    // A mouse click reports the row's address through chosen. Keyboard choices do not use this
    // signal; the field calls choose itself.
    connect(view_, &QListView::clicked, this, [this](const QModelIndex& index) {
        Q_EMIT chosen(index.data(SuggestionModel::EmailRole).toString());
    });
    hide();
}

void SuggestionPopup::showFor(QWidget* field, const QList<RecipientSuggestion>& suggestions) {
    // Empty suggestions, no field, or no parent to position within all close the popup instead.
    if (suggestions.isEmpty() || !field || !parentWidget()) {
        dismiss();
        return;
    }
    // Read before the model changes, so a refresh for the same open field can keep the highlight
    // on the same address.
    const QString current = currentEmail();
    const bool sameField = field_ == field && isVisible();
    field_ = field;
    model_.setSuggestions(suggestions);
    int row = 0;
    if (sameField) {
        // If the highlighted address is still offered, its row is highlighted again; otherwise the
        // first row is. A different field, or a popup that was hidden, starts at row 0.
        for (int i = 0; i < suggestions.size(); ++i) {
            if (suggestions.at(i).email == current) {
                row = i;
            }
        }
    }
    view_->setCurrentIndex(model_.index(row));
    // Placed 2 px under the field, in the parent's coordinates.
    const QPoint below = field->mapTo(parentWidget(), QPoint(0, field->height() + 2));
    // Takes the field's width but at least 280 px, then caps it so the popup ends 8 px short of
    // the parent's right edge.
    const int width = qMin(qMax(field->width(), 280), parentWidget()->width() - below.x() - 8);
    // Fits every row plus padding and shadow room: three suggestions give 3 × 40 + 12 + 8 = 140
    // px.
    const int height = int(suggestions.size()) * kRowHeight + 2 * kPopupPadding +
                       int(kShadowRoom.top() + kShadowRoom.bottom());
    // Shifted left by the shadow room so the painted surface starts at the field's left edge.
    setGeometry(below.x() - int(kShadowRoom.left()), below.y(), width, height);
    // Raised so the popup draws over its sibling widgets.
    raise();
    show();
}

void SuggestionPopup::dismiss() {
    hide();
    // Clearing field_ as well as hiding lets each field's field() check see that no field owns the
    // list.
    field_.clear();
}

void SuggestionPopup::moveCurrent(int delta) {
    const int count = model_.rowCount();
    if (count == 0) {
        return;
    }
    // Wraps around at both ends and counts from row 0 when no row is current. For 3 rows, Up from
    // row 0 gives (0 − 1 + 3) % 3 = 2. Adding count keeps the sum non-negative for the delta of −1
    // that Up sends.
    const int row = (qMax(0, view_->currentIndex().row()) + delta + count) % count;
    view_->setCurrentIndex(model_.index(row));
}

QString SuggestionPopup::currentEmail() const {
    const QModelIndex index = view_->currentIndex();
    return index.isValid() ? index.data(SuggestionModel::EmailRole).toString() : QString();
}

void SuggestionPopup::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The surface sits inside the shadow room. It is drawn twice: opaque with the card shadow
    // first, then in the popup colour with a hairline on top.
    const QRectF area = QRectF(rect()).marginsRemoved(kShadowRoom);
    paintSurface(painter, area, 12, olv_.surfaceOpaque(), olv_.shadowCard());
    paintSurface(painter, area, 12, olv_.popupSurface(), {}, olv_.modalHairline());
}

// ---- field
// ---------------------------------------------------------------------------------------

RecipientField::RecipientField(const QString& name, SuggestionPopup* popup, Source source,
                               QWidget* parent)
    : QLineEdit(parent), popup_(popup), source_(std::move(source)) {
    setAccessibleName(name);
    setProperty("wrenlowRole", QStringLiteral("bare"));
    // textEdited fires for user edits only, not for setText, so text set from code offers nothing.
    connect(this, &QLineEdit::textEdited, this, &RecipientField::offer);
}

void RecipientField::offer() {
    // choosing_ is set while choose re-emits textEdited, so that emission does not reopen the
    // list.
    if (!popup_ || choosing_) {
        return;
    }
    // Only the token after the last separator is looked up. An empty token, or no source, means no
    // suggestions.
    const QString token = recipientToken(text());
    const QList<RecipientSuggestion> suggestions =
        token.isEmpty() || !source_ ? QList<RecipientSuggestion>() : source_(token);
    if (suggestions.isEmpty()) {
        // The popup may be serving another field, so it is closed only when it serves this one.
        if (popup_->field() == this) {
            popup_->dismiss();
        }
        return;
    }
    popup_->showFor(this, suggestions);
}

void RecipientField::refreshSuggestions() {
    // Only the focused field shows suggestions, so a directory update does not open a list under a
    // field the user is not typing in.
    if (hasFocus()) {
        offer();
    }
}

void RecipientField::choose(const QString& email) {
    // An empty address, which currentEmail returns when no row is highlighted, leaves the text
    // untouched.
    if (email.isEmpty()) {
        return;
    }
    const QString replaced = replaceRecipientToken(text(), email);
    setText(replaced);
    setCursorPosition(int(replaced.size()));
    if (popup_) {
        popup_->dismiss();
    }
    // A choice is an edit like typing: it reaches the draft timer (but offers nothing new).
    choosing_ = true;
    Q_EMIT textEdited(replaced);
    choosing_ = false;
}

bool RecipientField::event(QEvent* event) {
    // Tab takes the highlighted suggestion instead of moving on while the list is open.
    const bool listOpen = popup_ && popup_->isOpen() && popup_->field() == this;
    if (event->type() == QEvent::ShortcutOverride && listOpen) {
        // While the list is open these keys steer it, whatever shortcut the window has for them.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter ||
            key == Qt::Key_Up || key == Qt::Key_Down) {
            // Accepting the override lets the key arrive as an ordinary KeyPress, which
            // keyPressEvent then handles.
            event->accept();
            return true;
        }
    }
    // Tab is caught here rather than in keyPressEvent because QWidget::event moves focus on Tab
    // before keyPressEvent would see it. Tab with a modifier falls through and still moves focus.
    if (event->type() == QEvent::KeyPress && listOpen) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier) {
            choose(popup_->currentEmail());
            return true;
        }
    }
    return QLineEdit::event(event);
}

void RecipientField::keyPressEvent(QKeyEvent* event) {
    // The keys steer the list only when it is open for this field; otherwise they are ordinary
    // line-edit keys.
    if (popup_ && popup_->isOpen() && popup_->field() == this) {
        switch (event->key()) {
        case Qt::Key_Down:
            popup_->moveCurrent(1);
            return;
        case Qt::Key_Up:
            popup_->moveCurrent(-1);
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // KeypadModifier lets the keypad's Enter choose too. Return or Enter with any other
            // modifier goes on to QLineEdit.
            if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
                choose(popup_->currentEmail());
                return;
            }
            break;
        case Qt::Key_Escape:
            // Escape closes the list and leaves the text as it is.
            popup_->dismiss();
            return;
        default:
            break;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void RecipientField::focusOutEvent(QFocusEvent* event) {
    // A click on the list does not take the focus; anything else that does closes the list.
    if (popup_ && popup_->field() == this) {
        popup_->dismiss();
    }
    QLineEdit::focusOutEvent(event);
}

} // namespace wrenlow::app
