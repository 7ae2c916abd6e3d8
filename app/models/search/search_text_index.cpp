/*
 * Indexes the search fields of a list of messages so that a query can be answered without reading
 * every message again. update gives each newly seen record a document number in docs_, folds its
 * fields with foldForSearch, and records per document each UTF-16 unit, each adjacent pair of
 * units and each whole word in Tables; positions_ maps list positions to those numbers. match
 * resolves a query through the one- and two-unit tables or a substring scan of the stored words,
 * maps documents back to list positions, and checks multi-word queries against the message itself.
 * Document numbers only grow until enough records drop out of the list, when everything is
 * rebuilt.
 */
#include "app/models/search/search_text_index.h"

#include "app/models/search/search_fields.h"

#include <QChar>
#include <string_view>

namespace wrenlow::app {

namespace {

// A table slot with no postings yet.
constexpr int kNone = -1;
// Marks a list position whose record pointer is null; such positions never match.
constexpr quint32 kNoDoc = ~0u;

// A NUL also ends a word, so the NUL written after each stored word can never be part of a word or
// of a search piece.
bool separates(char16_t unit) {
    return unit == 0 || QChar::isSpace(unit);
}

std::u16string_view viewOf(const QString& text) {
    return {reinterpret_cast<const char16_t*>(text.constData()), std::size_t(text.size())};
}

} // namespace

// The records holding one word, character or pair: a sorted list while few, a bit array once
// more than one record in 32 holds it (smaller from there on, and quicker to combine).
struct SearchTextIndex::Postings {
    // Document numbers in ascending order: documents are read in increasing number, so a repeat
    // can only be the last entry, which the check in add drops.
    std::vector<quint32> docs;
    DocSet bits;
    bool dense = false;

    void add(quint32 doc, std::size_t expectedDocs) {
        if (dense) {
            bits.set(doc);
            return;
        }
        if (!docs.empty() && docs.back() == doc) {
            return;
        }
        docs.push_back(doc);
        // Example: with 1000 expected documents the list turns into bits at its 64th entry (64 ×
        // 32 > 1000); with 10000 it waits until 313 entries (313 × 32 = 10016).
        if (docs.size() >= 64 && docs.size() * 32 > expectedDocs) {
            // The bit array is sized for expectedDocs and still grows through set if a later
            // document is numbered beyond it.
            bits = DocSet(expectedDocs);
            for (const quint32 d : docs) {
                bits.set(d);
            }
            docs = {};
            dense = true;
        }
    }
    // Adds into out without clearing it, so several postings can be merged into one set.
    void addTo(DocSet& out) const {
        if (dense) {
            out.unite(bits);
        } else {
            for (const quint32 d : docs) {
                out.set(d);
            }
        }
    }
    std::size_t memoryBytes() const {
        return docs.capacity() * sizeof(quint32) + bits.memoryBytes();
    }
};

struct SearchTextIndex::Tables {
    std::vector<Postings> postings; // shared by characters, pairs and words
    // One slot per UTF-16 unit value, holding an index into postings, or kNone until the unit is
    // first seen.
    std::vector<int> chars = std::vector<int>(0x10000, kNone);
    // A pair of two ASCII units is looked up at first × 128 + second; every other pair is keyed
    // first << 16 | second in otherPairs.
    std::vector<int> asciiPairs = std::vector<int>(128 * 128, kNone);
    std::unordered_map<quint32, int> otherPairs;
    // Words: their folded texts one after another, each followed by a NUL.
    std::u16string words;
    // Offset of each word's first unit in words, ascending because words are only appended.
    std::vector<quint32> wordStart;
    std::vector<int> wordPostings;
    // The hash of each word, kept so the slot table can be rebuilt without rereading the texts.
    std::vector<quint64> wordHash;
    // The size stays a power of two, so masking a hash gives a slot.
    std::vector<int> wordSlots = std::vector<int>(1024, kNone); // open addressing, word numbers
    // Upper bound on document numbers during the current update; it sets the dense threshold and
    // the bit array size of postings.
    std::size_t expectedDocs = 0;

    int newPostings() {
        postings.emplace_back();
        return int(postings.size()) - 1;
    }
    // The slot is taken by reference, so the first document for a unit or pair also creates the
    // postings and stores their index in the table.
    void add(int& slot, quint32 doc) {
        if (slot == kNone) {
            slot = newPostings();
        }
        postings[std::size_t(slot)].add(doc, expectedDocs);
    }
    std::u16string_view word(std::size_t number) const {
        const std::size_t start = wordStart[number];
        // A word ends one before the next word's start, skipping its NUL; the last word ends
        // before the final NUL.
        const std::size_t end =
            number + 1 < wordStart.size() ? wordStart[number + 1] - 1 : words.size() - 1;
        return std::u16string_view(words).substr(start, end - start);
    }
    // Linear probing: starting at hash & mask, it steps to the next slot until it finds the word
    // (hash and text equal) or an empty slot, where a new word is appended. Either way it returns
    // the word's postings index.
    int findOrAddWord(std::u16string_view text, quint64 hash) {
        std::size_t mask = wordSlots.size() - 1;
        std::size_t at = std::size_t(hash) & mask;
        while (wordSlots[at] != kNone) {
            const auto number = std::size_t(wordSlots[at]);
            if (wordHash[number] == hash && word(number) == text) {
                return wordPostings[number];
            }
            at = (at + 1) & mask;
        }
        const int number = int(wordStart.size());
        wordStart.push_back(quint32(words.size()));
        words.append(text);
        words.push_back(u'\0');
        wordHash.push_back(hash);
        wordPostings.push_back(newPostings());
        wordSlots[at] = number;
        // The table doubles once more than half of it would be full, and every word is reinserted
        // by its saved hash; e.g. the 513th word turns 1024 slots into 2048.
        if (wordStart.size() * 2 > wordSlots.size()) {
            std::vector<int> grown(wordSlots.size() * 2, kNone);
            mask = grown.size() - 1;
            for (std::size_t w = 0; w < wordHash.size(); ++w) {
                std::size_t to = std::size_t(wordHash[w]) & mask;
                while (grown[to] != kNone) {
                    to = (to + 1) & mask;
                }
                grown[to] = int(w);
            }
            wordSlots = std::move(grown);
        }
        return wordPostings[std::size_t(number)];
    }

    // Splits the text at separators and, for each word, records the document under every unit,
    // every adjacent pair inside the word, and the word itself; pairs never span a separator.
    void indexText(quint32 doc, std::u16string_view text) {
        std::size_t i = 0;
        while (i < text.size()) {
            while (i < text.size() && separates(text[i])) {
                ++i;
            }
            const std::size_t begin = i;
            quint64 hash = 0xcbf29ce484222325ULL;
            char16_t previous = 0;
            for (; i < text.size() && !separates(text[i]); ++i) {
                const char16_t unit = text[i];
                // The hash is built unit by unit during this scan, so the word needs no second
                // pass.
                hash = (hash ^ unit) * 0x100000001b3ULL;
                add(chars[unit], doc);
                if (i > begin) {
                    if (previous < 128 && unit < 128) {
                        add(asciiPairs[std::size_t(previous) << 7 | unit], doc);
                    } else {
                        const auto [it, inserted] =
                            otherPairs.try_emplace(quint32(previous) << 16 | unit, kNone);
                        add(it->second, doc);
                    }
                }
                previous = unit;
            }
            if (i > begin) {
                const int slot = findOrAddWord(text.substr(begin, i - begin), hash);
                // findOrAddWord hands back an index rather than a reference because creating
                // postings may reallocate the vector.
                postings[std::size_t(slot)].add(doc, expectedDocs);
            }
        }
    }
};

SearchTextIndex::SearchTextIndex() : tables_(std::make_unique<Tables>()) {}
SearchTextIndex::~SearchTextIndex() = default;
SearchTextIndex::SearchTextIndex(SearchTextIndex&&) noexcept = default;
SearchTextIndex& SearchTextIndex::operator=(SearchTextIndex&&) noexcept = default;

// Drops every document and table; document numbers start again at 0.
void SearchTextIndex::clear() {
    tables_ = std::make_unique<Tables>();
    docs_.clear();
    docOf_.clear();
    lastLong_.clear();
    lastWords_.clear();
}

void SearchTextIndex::update(const QList<mail::MessagePtr>& records) {
    // Fast path: the same record pointers at the same positions, nulls included, leave everything
    // untouched, including the long-query cache.
    if (records.size() == qsizetype(positions_.size())) {
        bool same = true;
        for (qsizetype p = 0; p < records.size() && same; ++p) {
            const quint32 doc = positions_[std::size_t(p)];
            same = records[p] ? doc < docs_.size() && docs_[doc] == records[p] : doc == kNoDoc;
        }
        if (same) {
            return;
        }
    }
    // Records no longer listed keep their entries until they outnumber the listed ones; then
    // everything is read afresh.
    std::size_t known = 0;
    for (const mail::MessagePtr& record : records) {
        if (record && docOf_.contains(record.get())) {
            ++known;
        }
    }
    // Example: 10000 documents of which 3000 are still listed leave 7000 dead, more than 4096 and
    // more than 3000, so the index is rebuilt from the current list alone.
    const std::size_t dead = docs_.size() > known ? docs_.size() - known : 0;
    if (dead > 4096 && dead > known) {
        clear();
        known = 0;
    }
    // At most records.size() new documents can be added in this call, so this bounds every
    // document number it hands out.
    tables_->expectedDocs = docs_.size() + std::size_t(records.size());
    positions_.assign(std::size_t(records.size()), 0);
    for (qsizetype p = 0; p < records.size(); ++p) {
        const mail::MessagePtr& record = records[p];
        if (!record) {
            positions_[std::size_t(p)] = kNoDoc;
            continue;
        }
        // A record already read keeps its document number and is not read again.
        const auto found = docOf_.constFind(record.get());
        if (found != docOf_.constEnd()) {
            positions_[std::size_t(p)] = found.value();
            continue;
        }
        const auto doc = quint32(docs_.size());
        docs_.push_back(record);
        docOf_.insert(record.get(), doc);
        read(doc, *record);
        positions_[std::size_t(p)] = doc;
    }
    // A long query's word list stays valid: words are only ever added, and a new word that
    // holds the query would be missed, so start the next long query afresh.
    lastLong_.clear();
    lastWords_.clear();
}

void SearchTextIndex::read(quint32 doc, const mail::MimeMessage& message) {
    // The visitor always returns false, so every field is indexed; each field is indexed on its
    // own, so no word spans two fields.
    visitSearchFields(message, [&](const QString& field) {
        if (!field.isEmpty()) {
            const QString folded = foldForSearch(field);
            tables_->indexText(doc, viewOf(folded));
        }
        return false;
    });
}

DocSet SearchTextIndex::match(const QString& query) {
    const std::size_t count = positions_.size();
    // The empty query matches every position that holds a record.
    if (query.isEmpty()) {
        DocSet all(count);
        for (std::size_t p = 0; p < count; ++p) {
            if (positions_[p] != kNoDoc) {
                all.set(p);
            }
        }
        return all;
    }
    const QString folded = foldForSearch(query);
    // A query without separators is one piece, whose index result is final; with separators, each
    // piece is looked up and the records found are only candidates.
    const bool oneWord = std::none_of(folded.cbegin(), folded.cend(),
                                      [](QChar c) { return separates(c.unicode()); });
    const DocSet docs = oneWord ? matchPiece(folded) : matchDocs(folded);
    DocSet result(count);
    // Several pieces only narrow the records down; their texts decide.
    std::vector<qint8> verified(oneWord ? 0 : docs_.size(), -1);
    for (std::size_t p = 0; p < count; ++p) {
        const quint32 doc = positions_[p];
        if (doc == kNoDoc || !docs.test(doc)) {
            continue;
        }
        if (!oneWord) {
            qint8& known = verified[doc];
            if (known < 0) {
                // The message is searched for the whole query, so the pieces must appear together,
                // in order, within one field.
                known = searchFieldsContain(*docs_[doc], query) ? 1 : 0;
            }
            if (known == 0) {
                continue;
            }
        }
        result.set(p);
    }
    return result;
}

DocSet SearchTextIndex::matchDocs(const QString& folded) {
    std::optional<DocSet> narrowed;
    qsizetype i = 0;
    while (i < folded.size()) {
        while (i < folded.size() && separates(folded[i].unicode())) {
            ++i;
        }
        const qsizetype begin = i;
        while (i < folded.size() && !separates(folded[i].unicode())) {
            ++i;
        }
        if (i > begin) {
            DocSet piece = matchPiece(folded.mid(begin, i - begin));
            if (narrowed) {
                narrowed->intersect(piece);
            } else {
                narrowed = std::move(piece);
            }
        }
    }
    if (!narrowed) { // only separators: every record is a candidate
        return DocSet(docs_.size(), true);
    }
    return std::move(*narrowed);
}

// Works in document numbers, not list positions: one unit and two units are answered by table
// lookups, three or more by matchLong.
DocSet SearchTextIndex::matchPiece(const QString& piece) {
    DocSet docs(docs_.size());
    const Tables& t = *tables_;
    if (piece.size() == 1) {
        const int slot = t.chars[piece[0].unicode()];
        if (slot != kNone) {
            t.postings[std::size_t(slot)].addTo(docs);
        }
        return docs;
    }
    if (piece.size() == 2) {
        const char16_t a = piece[0].unicode();
        const char16_t b = piece[1].unicode();
        int slot = kNone;
        if (a < 128 && b < 128) {
            slot = t.asciiPairs[std::size_t(a) << 7 | b];
        } else if (const auto it = t.otherPairs.find(quint32(a) << 16 | b);
                   it != t.otherPairs.end()) {
            slot = it->second;
        }
        if (slot != kNone) {
            t.postings[std::size_t(slot)].addTo(docs);
        }
        return docs;
    }
    return matchLong(piece);
}

DocSet SearchTextIndex::matchLong(const QString& piece) {
    const Tables& t = *tables_;
    const std::u16string_view needle = viewOf(piece);
    std::vector<quint32> found;
    // Reuses the previous long piece's words when the new piece contains it, e.g. "inv" then
    // "invo"; otherwise it scans every stored word.
    if (!lastLong_.isEmpty() && piece.contains(lastLong_)) {
        // Every word holding the longer text holds the shorter one.
        for (const quint32 word : lastWords_) {
            if (t.word(word).find(needle) != std::u16string_view::npos) {
                found.push_back(word);
            }
        }
    } else {
        const std::u16string_view all(t.words);
        // Searches the concatenated word texts; since the piece holds no NUL or space, each hit
        // lies inside a single word.
        std::size_t at = all.find(needle);
        while (at != std::u16string_view::npos) {
            // upper_bound finds the first word starting after the hit, and the word before it
            // holds the hit; e.g. with "ab" and "cd" stored as ab, NUL, cd, NUL (starts 0 and 3),
            // a hit at 3 belongs to word 1.
            const auto next = std::upper_bound(t.wordStart.begin(), t.wordStart.end(), quint32(at));
            const auto word = quint32(next - t.wordStart.begin() - 1);
            found.push_back(word);
            // The search resumes at the next word's start, so a word holding the piece twice is
            // listed once.
            const std::size_t resume = next == t.wordStart.end() ? all.size() : *next;
            at = all.find(needle, resume);
        }
    }
    DocSet docs(docs_.size());
    for (const quint32 word : found) {
        t.postings[std::size_t(t.wordPostings[word])].addTo(docs);
    }
    // Remembered to narrow the next call; update clears it.
    lastLong_ = piece;
    lastWords_ = std::move(found);
    return docs;
}

std::size_t SearchTextIndex::memoryBytes() const {
    const Tables& t = *tables_;
    // An estimate: vector capacities are exact, while 32 bytes per pair-map entry and 16 per
    // docOf_ slot are rough per-entry allowances.
    std::size_t total =
        t.chars.capacity() * sizeof(int) + t.asciiPairs.capacity() * sizeof(int) +
        t.otherPairs.size() * 32 + t.words.capacity() * sizeof(char16_t) +
        t.wordStart.capacity() * sizeof(quint32) + t.wordPostings.capacity() * sizeof(int) +
        t.wordHash.capacity() * sizeof(quint64) + t.wordSlots.capacity() * sizeof(int) +
        t.postings.capacity() * sizeof(Postings);
    for (const Postings& postings : t.postings) {
        total += postings.memoryBytes();
    }
    total += docs_.capacity() * sizeof(mail::MessagePtr) + std::size_t(docOf_.capacity()) * 16 +
             positions_.capacity() * sizeof(quint32);
    return total;
}

} // namespace wrenlow::app
