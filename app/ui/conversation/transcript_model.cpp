/*
 * Keeps the transcript rows as a keyed list and turns each new list into the smallest set of
 * remove, insert and dataChanged signals instead of a reset. BubbleData::make works out what a
 * bubble shows from a message once; bubbleFor caches these by UI id, so an unchanged message
 * yields the same shared pointer. setItems compares those pointers to decide whether a row
 * changed, and the view keys its geometry cache on the same pointer. data serves the row key, the
 * tail flag, and display and accessible text.
 */
#include "app/ui/conversation/transcript_model.h"

#include "app/models/thread/conversation_text.h"
#include "app/models/thread/email_thread.h"
#include "app/models/thread/mailbox_address.h"
#include "app/ui/widgets/time_format.h"

namespace wrenlow::app {

std::shared_ptr<const BubbleData> BubbleData::make(mail::MessagePtr message, QString uiId,
                                                   bool fromMe) {
    auto data = std::make_shared<BubbleData>();
    const mail::MimeMessage& m = *message;
    data->uiId = std::move(uiId);
    data->fromMe = fromMe;
    data->rich = isRichHtml(m);
    // Rich messages carry only the HTML snippet and plain ones only the text, so exactly one of
    // the two is filled.
    if (data->rich) {
        data->htmlSnippet = htmlBubbleSnippet(m);
    } else {
        data->text = bubbleText(m);
    }
    data->sender = fromDisplay(m);
    const QList<mail::MailAddress> from = m.from();
    // A message with no From address leaves the email empty.
    data->senderEmail = from.isEmpty() ? QString() : from.first().email;
    data->subject = EmailThread::subjectFor(m);
    data->date = m.date();
    data->attachments = attachmentsOf(m);
    data->message = std::move(message);
    return data;
}

TranscriptModel::TranscriptModel(QObject* parent) : QAbstractListModel(parent) {}

int TranscriptModel::rowCount(const QModelIndex& parent) const {
    // A flat list: any valid parent has no children.
    return parent.isValid() ? 0 : int(items_.size());
}

QVariant TranscriptModel::data(const QModelIndex& index, int role) const {
    const TranscriptItem* it = item(index.row());
    if (!it) {
        return {};
    }
    switch (role) {
    case KeyRole:
        return it->key;
    case TailRole:
        return it->tail.has_value();
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        if (it->tail) {
            return it->tail->text;
        }
        if (it->bubble) {
            const BubbleData& b = *it->bubble;
            // The body is cut to 400 characters; for example "You: Lunch. See you at noon", with
            // ". Message sent …" appended only for the accessible role when a date exists.
            const QString body = b.rich ? b.htmlSnippet : b.text;
            QString text = (b.fromMe ? QStringLiteral("You") : b.sender) + QStringLiteral(": ") +
                           b.subject + QStringLiteral(". ") + body.left(400);
            if (role == Qt::AccessibleTextRole && b.date) {
                text += QStringLiteral(". Message sent ") + fullTime(b.date);
            }
            return text;
        }
        return {};
    default:
        return {};
    }
}

const TranscriptItem* TranscriptModel::item(int row) const {
    // Any out-of-range row, including -1 from an invalid index, gives nullptr, and every caller
    // tests for it.
    return row >= 0 && row < items_.size() ? &items_.at(row) : nullptr;
}

int TranscriptModel::rowOf(const QString& key) const {
    for (int i = 0; i < items_.size(); ++i) {
        if (items_.at(i).key == key) {
            return i;
        }
    }
    return -1;
}

std::shared_ptr<const BubbleData> TranscriptModel::bubbleFor(const mail::MessagePtr& message,
                                                             const QString& uiId, bool fromMe) {
    // operator[] creates an empty slot for a new UI id; the bubble is rebuilt only when there is
    // none, the message pointer differs or the side changed, otherwise the same pointer returns
    // and setItems sees no change.
    std::shared_ptr<const BubbleData>& slot = bubbles_[uiId];
    if (!slot || slot->message != message || slot->fromMe != fromMe) {
        slot = BubbleData::make(message, uiId, fromMe);
    }
    return slot;
}

void TranscriptModel::setItems(QList<TranscriptItem> next) {
    // Rows that go away, from the bottom up so the row numbers stay right.
    QSet<QString> wanted;
    for (const TranscriptItem& it : std::as_const(next)) {
        wanted.insert(it.key);
    }
    // Removes each run of unwanted rows in one signal. Example: rows A B C D with wanted {A, D}:
    // at row 2 (C) first walks back to 1 (B) and stops at A, rows 1–2 go, and the scan carries on
    // above them.
    for (int row = int(items_.size()) - 1; row >= 0; --row) {
        if (wanted.contains(items_.at(row).key)) {
            continue;
        }
        int first = row;
        while (first > 0 && !wanted.contains(items_.at(first - 1).key)) {
            --first;
        }
        beginRemoveRows({}, first, row);
        items_.remove(first, row - first + 1);
        endRemoveRows();
        // The loop's decrement then moves above the removed run; rows below it were already
        // checked.
        row = first;
    }
    // Walk the new order: keep rows in place, insert new ones, and move a row that changed
    // places by taking it out and putting it back.
    for (int i = 0; i < next.size(); ++i) {
        TranscriptItem& it = next[i];
        // After the removals every old key left is in the new list, and rows before i already
        // match it, so a matching key here means the row stays put.
        if (i < items_.size() && items_.at(i).key == it.key) {
            TranscriptItem& have = items_[i];
            // Bubbles compare by pointer, which bubbleFor keeps stable for an unchanged message;
            // tails compare by text and spinner.
            const bool changed =
                have.bubble != it.bubble || have.tail.has_value() != it.tail.has_value() ||
                (have.tail &&
                 (have.tail->text != it.tail->text || have.tail->spinner != it.tail->spinner));
            if (changed) {
                have = std::move(it);
                const QModelIndex at = index(i);
                emit dataChanged(at, at);
            }
            continue;
        }
        // A key found further down is a moved row: it is removed there and inserted at i. Example:
        // A B C becoming C A B removes C from row 2, inserts it at 0, then A and B match in place.
        for (int later = i + 1; later < items_.size(); ++later) {
            if (items_.at(later).key == it.key) {
                beginRemoveRows({}, later, later);
                items_.remove(later);
                endRemoveRows();
                break;
            }
        }
        beginInsertRows({}, i, i);
        items_.insert(i, std::move(it));
        endInsertRows();
    }
    // Forget bubbles of messages no longer shown.
    for (auto b = bubbles_.begin(); b != bubbles_.end();) {
        // bubbles_ is keyed by UI id while wanted holds row keys, so each id is turned into its
        // row key before the test.
        b = wanted.contains(bubbleKey(b.key())) ? std::next(b) : bubbles_.erase(b);
    }
}

// Everything goes in one removal signal, and the emptied cache makes bubbleFor build every bubble
// afresh afterwards.
void TranscriptModel::clear() {
    if (!items_.isEmpty()) {
        beginRemoveRows({}, 0, int(items_.size()) - 1);
        items_.clear();
        endRemoveRows();
    }
    bubbles_.clear();
}

} // namespace wrenlow::app
