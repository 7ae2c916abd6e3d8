#pragma once

#include <QRegularExpression>

namespace wrenlow::app::text_patterns {

// Mail text is Unicode: "\s" must cover no-break spaces (newsletters are full of &nbsp;) and
// the other Unicode blanks, as in the patterns' usual dialect.
inline constexpr QRegularExpression::PatternOptions kSensitive =
    QRegularExpression::UseUnicodePropertiesOption;
inline constexpr QRegularExpression::PatternOptions kInsensitive =
    QRegularExpression::UseUnicodePropertiesOption | QRegularExpression::CaseInsensitiveOption;
inline constexpr QRegularExpression::PatternOptions kMultiline =
    QRegularExpression::UseUnicodePropertiesOption | QRegularExpression::MultilineOption;

// True when the text is empty after trimming.
inline bool isBlank(const QString& text) {
    for (const QChar c : text) {
        if (!c.isSpace()) {
            return false;
        }
    }
    return true;
}

} // namespace wrenlow::app::text_patterns
