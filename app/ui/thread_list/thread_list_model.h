#pragma once

#include "app/models/thread/email_thread.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <optional>
#include <vector>

namespace wrenlow::app {

// The conversations of the list as rows, followed by one footer row (the load-more footer).
// Rows keep their identity by their key (scope "-" thread id): a new list of threads is
// applied as removals, moves and insertions, never as a reset, so the view's current row,
// persistent indexes and anything keyed by row survive new mail, sync and actions.
//
// A row keeps its EmailThread while the conversation holds the same message records, so the
// row values cached on it (subject, preview, attachment mark) are worked out once, not after
// every rebuild of the store's thread list. Rows are compared with the store's new list when
// they are read (painted, acted on), not all 20,000 on every update.
class ThreadListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        KeyRole = Qt::UserRole + 1, // QString
        ThreadIdRole,               // QString
        FooterRole,                 // bool: the footer row
    };

    explicit ThreadListModel(QObject* parent = nullptr);

    // Applies the new list (newest first) of the view named by `scope` (the selected account
    // id, "@all" for the unified view). Scope changes replace every row.
    void setThreads(const std::optional<QString>& scope, const QList<EmailThread>& threads);

    int threadCount() const { return int(rows_.size()); }
    // The conversation of a row as the store has it now.
    const EmailThread& threadAt(int row) const;
    const QString& idAt(int row) const { return rows_[std::size_t(row)].id; }
    QString keyAt(int row) const;
    // The row of a thread id, or -1.
    int rowOfThread(const QString& threadId) const;
    int footerRow() const { return threadCount(); }
    bool isFooter(const QModelIndex& index) const { return index.row() == footerRow(); }

    // What the last update did (tests and benchmarks look at it).
    struct UpdateStats {
        int removed = 0;
        int inserted = 0;
        int moved = 0;
        bool relaidOut = false; // too large for single steps: one layout change (no counts)
    };
    const UpdateStats& lastUpdate() const { return stats_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // What a screen reader says for a row: sender line, subject, preview, time, states.
    static QString describe(const EmailThread& thread);

private:
    struct Row {
        QString id;
        EmailThread thread;
        quint64 checked = 0; // the update whose thread this row was last compared with
    };

    void replaceAll(const QList<EmailThread>& threads);
    void relayout(const QList<EmailThread>& threads);
    int moversOf(int from, const QList<QString>& target) const;
    // Whether `count` rows from `row` have the ids of `threads` from `from`.
    bool sameIds(int row, const QList<EmailThread>& threads, int from, int count) const;
    void removeMissing(int from, int to, const QSet<QString>& kept);
    void reorder(int from, const QList<QString>& target);
    void moveRow(int from, int to);
    void applyChange(const std::optional<QString>& scope, const QList<EmailThread>& threads);

    std::optional<QString> scope_;
    mutable std::vector<Row> rows_;
    QList<EmailThread> latest_; // the store's list of the last update, row for row
    quint64 generation_ = 1;
    UpdateStats stats_;
};

// Whether two threads stand for the same conversation with the same records (so the older
// one's cached row values still hold).
bool sameRecords(const EmailThread& a, const EmailThread& b);

} // namespace wrenlow::app
