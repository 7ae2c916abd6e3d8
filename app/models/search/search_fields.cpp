/*
 * Holds the case rules of search: a query is trimmed and lower-cased, searchFieldsContain walks a
 * message's search fields until one contains the query, and foldForSearch produces the case-folded
 * text that the index stores and looks up.
 */
#include "app/models/search/search_fields.h"

namespace wrenlow::app {

QString searchQueryText(const QString& text) {
    return text.trimmed().toLower();
}

bool searchFieldsContain(const mail::MimeMessage& message, const QString& query) {
    // The empty query matches without looking at the message.
    if (query.isEmpty()) {
        return true;
    }
    return visitSearchFields(
        message, [&](const QString& field) { return field.contains(query, Qt::CaseInsensitive); });
}

QString foldForSearch(QStringView text) {
    QString folded;
    // The result is sized to the input and cut down at the end: each single unit folds to one unit
    // and each surrogate pair to at most two, so writing never passes the input length.
    folded.resize(text.size());
    char16_t* out = reinterpret_cast<char16_t*>(folded.data());
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        // A high surrogate is joined only with a following low surrogate; a lone surrogate falls
        // through to the per-unit branch below.
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text[i + 1].unicode())) {
            const char32_t folded32 =
                QChar::toCaseFolded(QChar::surrogateToUcs4(unit, text[i + 1].unicode()));
            if (QChar::requiresSurrogates(folded32)) {
                out[n++] = QChar::highSurrogate(folded32);
                out[n++] = QChar::lowSurrogate(folded32);
            } else {
                out[n++] = char16_t(folded32); // a pair folding into one unit leaves room
            }
            ++i;
        } else if (unit < 0x80) {
            // ASCII is folded inline: only A to Z change, by adding 32 (u'A', 65, becomes u'a',
            // 97).
            out[n++] = (unit >= u'A' && unit <= u'Z') ? char16_t(unit + 32) : unit;
        } else {
            out[n++] = QChar::toCaseFolded(unit);
        }
    }
    folded.truncate(n);
    return folded;
}

} // namespace wrenlow::app
