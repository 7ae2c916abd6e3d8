#include "app/ui/thread_list/thread_list_model.h"

#include "app/ui/thread_list/thread_row_rules.h"
#include "app/ui/widgets/time_format.h"

#include <QHash>
#include <QSet>
#include <QTimer>
#include <algorithm>

namespace wrenlow::app {

namespace {

// Beyond this many steps (runs of rows removed or inserted, rows moved) an update is one
// layout change with the persistent indexes carried over, instead of single steps that each
// shift the rows after them.
constexpr int kMaxSteps = 48;
// A changed span longer than this is laid out again as a whole.
constexpr int kLargeSpan = 512;

// Marks the positions of a longest increasing subsequence of `sequence`.
std::vector<bool> longestIncreasing(const std::vector<int>& sequence) {
    const int n = int(sequence.size());
    std::vector<int> tails; // index into sequence of the smallest tail per length
    std::vector<int> previous(std::size_t(n), -1);
    for (int i = 0; i < n; ++i) {
        const auto at = std::lower_bound(
            tails.begin(), tails.end(), sequence[std::size_t(i)],
            [&sequence](int index, int value) { return sequence[std::size_t(index)] < value; });
        if (at != tails.begin()) {
            previous[std::size_t(i)] = *(at - 1);
        }
        if (at == tails.end()) {
            tails.push_back(i);
        } else {
            *at = i;
        }
    }
    std::vector<bool> kept(std::size_t(n), false);
    for (int i = tails.empty() ? -1 : tails.back(); i >= 0; i = previous[std::size_t(i)]) {
        kept[std::size_t(i)] = true;
    }
    return kept;
}

} // namespace

bool sameRecords(const EmailThread& a, const EmailThread& b) {
    if (a.id() != b.id() || a.listMessage() != b.listMessage()) {
        return false;
    }
    const QList<mail::MessagePtr>& x = a.messages();
    const QList<mail::MessagePtr>& y = b.messages();
    if (x.size() != y.size()) {
        return false;
    }
    for (qsizetype i = 0; i < x.size(); ++i) {
        if (x[i] != y[i]) {
            return false;
        }
    }
    return true;
}

ThreadListModel::ThreadListModel(QObject* parent) : QAbstractListModel(parent) {}

QString ThreadListModel::keyAt(int row) const {
    return threadRowKey(scope_, rows_[std::size_t(row)].id);
}

int ThreadListModel::rowOfThread(const QString& threadId) const {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].id == threadId) {
            return int(i);
        }
    }
    return -1;
}

int ThreadListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : threadCount() + 1;
}

Qt::ItemFlags ThreadListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    if (isFooter(index)) {
        return Qt::ItemIsEnabled;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QVariant ThreadListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() > footerRow()) {
        return {};
    }
    if (isFooter(index)) {
        return role == FooterRole ? QVariant(true) : QVariant();
    }
    const Row& row = rows_[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return describe(threadAt(index.row()));
    case KeyRole:
        return keyAt(index.row());
    case ThreadIdRole:
        return row.id;
    case FooterRole:
        return false;
    default:
        return {};
    }
}

QString ThreadListModel::describe(const EmailThread& thread) {
    QStringList parts{senderLine(thread), thread.rowSubject()};
    if (thread.hasUnseen()) {
        parts.append(QStringLiteral("unread"));
    }
    if (thread.isFlagged()) {
        parts.append(QStringLiteral("flagged"));
    }
    if (thread.hasAttachments()) {
        parts.append(QStringLiteral("has attachments"));
    }
    parts.append(friendlyTime(thread.rowMessage()->date()));
    parts.append(thread.rowPreview());
    return parts.join(QStringLiteral(", "));
}

void ThreadListModel::setThreads(const std::optional<QString>& scope,
                                 const QList<EmailThread>& threads) {
    stats_ = {};
    applyChange(scope, threads);
    // Rows now stand for `threads` one for one; each is compared with its new thread when it
    // is read.
    Q_ASSERT(threadCount() == threads.size());
    // The previous list may hold the last references to a whole rebuild of conversations:
    // freeing them waits until this frame is painted.
    QTimer::singleShot(0, this, [previous = std::exchange(latest_, threads)] {});
    ++generation_;
    if (threadCount() > 0) {
        // One signal: the view repaints what it shows, whatever changed in the rows.
        Q_EMIT dataChanged(index(0), index(threadCount() - 1));
    }
}

void ThreadListModel::applyChange(const std::optional<QString>& scope,
                                  const QList<EmailThread>& threads) {
    if (scope != scope_) {
        scope_ = scope;
        replaceAll(threads);
        return;
    }
    const int oldCount = threadCount();
    const int newCount = int(threads.size());
    // Most updates touch a few rows near the top: skip the equal head and tail.
    int head = 0;
    while (head < oldCount && head < newCount &&
           rows_[std::size_t(head)].id == threads[head].id()) {
        ++head;
    }
    int tail = 0;
    while (tail < oldCount - head && tail < newCount - head &&
           rows_[std::size_t(oldCount - 1 - tail)].id == threads[newCount - 1 - tail].id()) {
        ++tail;
    }
    const int oldEnd = oldCount - tail;
    const int newEnd = newCount - tail;
    if (head >= oldEnd && head >= newEnd) {
        return;
    }

    // The usual change: one conversation got a new message and rose to the top (or lost its
    // newest and sank): a single move, found without hashing the rows in between.
    const int oldSpan = oldEnd - head;
    const int newSpan = newEnd - head;
    if (oldSpan == newSpan && oldSpan >= 2) {
        if (threads[head].id() == rows_[std::size_t(oldEnd - 1)].id &&
            sameIds(head, threads, head + 1, oldSpan - 1)) {
            moveRow(oldEnd - 1, head);
            return;
        }
        if (rows_[std::size_t(head)].id == threads[newEnd - 1].id() &&
            sameIds(head + 1, threads, head, oldSpan - 1)) {
            moveRow(head, oldEnd - 1);
            return;
        }
    }
    if (std::max(oldSpan, newSpan) > kLargeSpan) {
        // Past a few hundred rows, hashing the rows that changed costs more than laying out
        // the whole list again (a search keystroke replaces it anyway).
        relayout(threads);
        return;
    }

    QSet<QString> wanted;
    wanted.reserve(newEnd - head);
    for (int i = head; i < newEnd; ++i) {
        wanted.insert(threads[i].id());
    }
    if (wanted.size() != newEnd - head) {
        // Two conversations with one id: rows cannot be told apart, start over.
        replaceAll(threads);
        return;
    }
    // What the change takes: runs of rows to remove, runs to insert, rows to move. Past a few
    // dozen steps the list is a new one (a search keystroke) and is laid out again at once.
    int removalRuns = 0;
    for (int i = head; i < oldEnd; ++i) {
        const QString& id = rows_[std::size_t(i)].id;
        if (!wanted.contains(id) && (i == head || wanted.contains(rows_[std::size_t(i - 1)].id))) {
            if (++removalRuns > kMaxSteps) {
                relayout(threads);
                return;
            }
        }
    }
    QSet<QString> present;
    present.reserve(std::min(oldEnd - head, newEnd - head));
    for (int i = head; i < oldEnd; ++i) {
        const QString& id = rows_[std::size_t(i)].id;
        if (wanted.contains(id)) {
            present.insert(id);
        }
    }
    int insertionRuns = 0;
    QList<QString> order;
    order.reserve(present.size());
    for (int i = head; i < newEnd; ++i) {
        if (present.contains(threads[i].id())) {
            order.append(threads[i].id());
        } else if ((i == head || present.contains(threads[i - 1].id())) &&
                   ++insertionRuns + removalRuns > kMaxSteps) {
            relayout(threads);
            return;
        }
    }
    if (removalRuns + insertionRuns + moversOf(head, order) > kMaxSteps) {
        relayout(threads);
        return;
    }

    removeMissing(head, oldEnd, wanted);
    reorder(head, order);
    // What is left to do is inserting the new conversations where they belong.
    for (int i = head; i < newEnd;) {
        if (i < threadCount() && rows_[std::size_t(i)].id == threads[i].id()) {
            ++i;
            continue;
        }
        int j = i;
        while (j < newEnd && !present.contains(threads[j].id())) {
            ++j;
        }
        if (j == i) {
            replaceAll(threads); // cannot happen with distinct ids
            return;
        }
        beginInsertRows(QModelIndex(), i, j - 1);
        std::vector<Row> added;
        added.reserve(std::size_t(j - i));
        for (int k = i; k < j; ++k) {
            added.push_back(Row{threads[k].id(), threads[k]});
        }
        rows_.insert(rows_.begin() + i, std::make_move_iterator(added.begin()),
                     std::make_move_iterator(added.end()));
        endInsertRows();
        stats_.inserted += j - i;
        i = j;
    }
}

void ThreadListModel::relayout(const QList<EmailThread>& threads) {
    stats_.relaidOut = true;
    Q_EMIT layoutAboutToBeChanged();
    // Where the rows that views hold on to (the current row, widgets in rows) go: found by
    // their ids in one pass over the new list.
    const QModelIndexList persistent = persistentIndexList();
    const int oldFooter = threadCount();
    QHash<QString, int> tracked; // id -> new row
    for (const QModelIndex& index : persistent) {
        if (index.row() < oldFooter) {
            tracked.insert(rows_[std::size_t(index.row())].id, -1);
        }
    }
    std::vector<Row> fresh;
    fresh.reserve(std::size_t(threads.size()));
    qsizetype untracked = tracked.size();
    for (int i = 0; i < threads.size(); ++i) {
        fresh.push_back(Row{threads[i].id(), threads[i]});
        if (untracked > 0) {
            const auto found = tracked.find(threads[i].id());
            if (found != tracked.end() && *found < 0) {
                *found = i;
                --untracked;
            }
        }
    }
    std::vector<Row> old = std::exchange(rows_, std::move(fresh));
    QModelIndexList after;
    after.reserve(persistent.size());
    for (const QModelIndex& index : persistent) {
        if (index.row() >= oldFooter) {
            after.append(this->index(footerRow(), index.column()));
            continue;
        }
        const int row = tracked.value(old[std::size_t(index.row())].id, -1);
        after.append(row >= 0 ? this->index(row, index.column()) : QModelIndex());
    }
    // The old rows may hold the last references to many conversations: they go once this
    // frame is painted.
    QTimer::singleShot(0, this, [old = std::move(old)] {});
    changePersistentIndexList(persistent, after);
    Q_EMIT layoutChanged();
}

void ThreadListModel::replaceAll(const QList<EmailThread>& threads) {
    if (!rows_.empty()) {
        stats_.removed += threadCount();
        beginRemoveRows(QModelIndex(), 0, threadCount() - 1);
        rows_.clear();
        endRemoveRows();
    }
    if (!threads.isEmpty()) {
        beginInsertRows(QModelIndex(), 0, int(threads.size()) - 1);
        rows_.reserve(std::size_t(threads.size()));
        for (const EmailThread& thread : threads) {
            rows_.push_back(Row{thread.id(), thread});
        }
        endInsertRows();
        stats_.inserted += int(threads.size());
    }
}

void ThreadListModel::removeMissing(int from, int to, const QSet<QString>& kept) {
    // From the end, so the rows still to look at keep their positions.
    int i = to - 1;
    while (i >= from) {
        if (kept.contains(rows_[std::size_t(i)].id)) {
            --i;
            continue;
        }
        const int last = i;
        while (i - 1 >= from && !kept.contains(rows_[std::size_t(i - 1)].id)) {
            --i;
        }
        beginRemoveRows(QModelIndex(), i, last);
        rows_.erase(rows_.begin() + i, rows_.begin() + last + 1);
        endRemoveRows();
        stats_.removed += last - i + 1;
        --i;
    }
}

void ThreadListModel::moveRow(int from, int to) {
    if (from == to) {
        return;
    }
    beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to);
    if (to > from) {
        std::rotate(rows_.begin() + from, rows_.begin() + from + 1, rows_.begin() + to + 1);
    } else {
        std::rotate(rows_.begin() + to, rows_.begin() + from, rows_.begin() + from + 1);
    }
    endMoveRows();
    ++stats_.moved;
}

bool ThreadListModel::sameIds(int row, const QList<EmailThread>& threads, int from,
                              int count) const {
    for (int k = 0; k < count; ++k) {
        if (rows_[std::size_t(row + k)].id != threads[from + k].id()) {
            return false;
        }
    }
    return true;
}

int ThreadListModel::moversOf(int from, const QList<QString>& target) const {
    // `target` is the new order of the rows that stay, which stand at `from` onwards in their
    // old order once the others are gone.
    const int count = int(target.size());
    if (count < 2) {
        return 0;
    }
    QHash<QString, int> position;
    position.reserve(count);
    for (int k = 0; k < count; ++k) {
        position.insert(target[k], k);
    }
    std::vector<int> sequence;
    sequence.reserve(std::size_t(count));
    for (int r = from; r < threadCount() && int(sequence.size()) < count; ++r) {
        const auto found = position.constFind(rows_[std::size_t(r)].id);
        if (found != position.cend()) {
            sequence.push_back(*found);
        }
    }
    const std::vector<bool> stays = longestIncreasing(sequence);
    return int(std::count(stays.begin(), stays.end(), false));
}

void ThreadListModel::reorder(int from, const QList<QString>& target) {
    const int count = int(target.size());
    if (count < 2) {
        return;
    }
    QHash<QString, int> position;
    position.reserve(count);
    for (int k = 0; k < count; ++k) {
        position.insert(target[k], k);
    }
    std::vector<int> sequence(static_cast<std::size_t>(count));
    bool ordered = true;
    for (int k = 0; k < count; ++k) {
        sequence[std::size_t(k)] = position.value(rows_[std::size_t(from + k)].id);
        ordered = ordered && sequence[std::size_t(k)] == k;
    }
    if (ordered) {
        return;
    }
    // The rows of a longest run already in order stay; only the others move.
    const std::vector<bool> staysAtIndex = longestIncreasing(sequence);
    std::vector<bool> stays(static_cast<std::size_t>(count), false); // by target position
    for (int k = 0; k < count; ++k) {
        stays[std::size_t(sequence[std::size_t(k)])] = staysAtIndex[std::size_t(k)];
    }
    // Walk the target order. A row that has to go further down is parked at the end of the
    // range once (it is fetched back when its turn comes), so a conversation that sank from
    // the top costs two moves, not one per row it passed.
    for (int i = 0; i < count;) {
        const QString& want = target[i];
        const Row& here = rows_[std::size_t(from + i)];
        if (here.id == want) {
            ++i;
            continue;
        }
        if (!stays[std::size_t(position.value(here.id))] && stays[std::size_t(i)]) {
            moveRow(from + i, from + count - 1);
            continue;
        }
        int j = i + 1;
        while (rows_[std::size_t(from + j)].id != want) {
            ++j;
        }
        moveRow(from + j, from + i);
        ++i;
    }
}

const EmailThread& ThreadListModel::threadAt(int row) const {
    Row& r = rows_[std::size_t(row)];
    if (r.checked != generation_) {
        r.checked = generation_;
        if (row < latest_.size() && !sameRecords(r.thread, latest_[row])) {
            r.thread = latest_[row];
        }
    }
    return r.thread;
}

} // namespace wrenlow::app
