#pragma once

#include "app/models/search/doc_set.h"
#include "mail/mime/mime_message.h"

#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace wrenlow::app {

// Answers the search field's question — which records hold the typed text in one of their
// search fields (visitSearchFields), ignoring case — without reading every text again on every
// keystroke. Each record's fields are folded once and split at white space into words; the
// index keeps, for every distinct word and for every character and pair of adjacent characters
// inside a word, the records that hold it. A query without white space lies inside one word of
// any text that holds it, so the answer is exact: one character or two from those tables, longer
// ones as the union of the records of every word containing the query. A query with white space
// narrows the records to those holding each of its pieces and then reads their texts.
//
// Records are taken by identity: a record whose text changes is replaced by a new record (the
// store's rule), which the next update reads. Not thread-safe.
class SearchTextIndex {
public:
    SearchTextIndex();
    ~SearchTextIndex();
    SearchTextIndex(const SearchTextIndex&) = delete;
    SearchTextIndex& operator=(const SearchTextIndex&) = delete;
    SearchTextIndex(SearchTextIndex&&) noexcept;
    SearchTextIndex& operator=(SearchTextIndex&&) noexcept;

    // Makes the index describe `records`, in this order: records seen before keep their
    // entries, new ones are read. Entries of records no longer given are dropped once they
    // outnumber the others.
    void update(const QList<mail::MessagePtr>& records);

    // The positions, in the list given to the last update, of the records that match `query`
    // (searchQueryText form; an empty query matches every record).
    DocSet match(const QString& query);

    qsizetype recordCount() const { return qsizetype(positions_.size()); }
    // Bytes held by the tables (not the records).
    std::size_t memoryBytes() const;

private:
    struct Postings;
    struct Tables;

    void clear();
    void read(quint32 doc, const mail::MimeMessage& message);
    DocSet matchDocs(const QString& folded);
    DocSet matchPiece(const QString& piece);
    DocSet matchLong(const QString& piece);

    std::unique_ptr<Tables> tables_;
    std::vector<mail::MessagePtr> docs_;             // document number → record
    QHash<const mail::MimeMessage*, quint32> docOf_; // record → document number
    std::vector<quint32> positions_;                 // position in the last update → document
    // The words holding the last long query, for a query that extends it.
    QString lastLong_;
    std::vector<quint32> lastWords_;
};

} // namespace wrenlow::app
