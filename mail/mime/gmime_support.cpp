/*
 * Wraps GMime for the MIME code. It provides one lazily created set of parser and format options
 * shared by the process, header and charset decoding, date parsing, and streams over QByteArrays.
 * Header text first passes through coalesceEncodedWords, which rewrites runs of same-charset
 * encoded words as one word, before GMime decodes it. Charset conversion uses GMime's iconv
 * wrappers, and pinCharset keeps one descriptor per legacy charset open. Entry points that need
 * GMime call globals(), directly or through options(), so g_mime_init runs before first use.
 */
#include "mail/mime/gmime_support.h"

#include <QHash>
#include <QStringDecoder>
#include <cerrno>
#include <mutex>

namespace wrenlow::mail::gmime {

namespace {

struct Globals {
    GMimeParserOptions* options = nullptr;
    GMimeFormatOptions* crlf = nullptr;
    GMimeFormatOptions* plain = nullptr;
};

// std::call_once makes initialisation run once even when threads race; the options objects are
// never freed.
Globals& globals() {
    static Globals g;
    static std::once_flag once;
    std::call_once(once, [] {
        g_mime_init();
        g.options = g_mime_parser_options_new();
        g_mime_parser_options_set_rfc2047_compliance_mode(g.options, GMIME_RFC_COMPLIANCE_LOOSE);
        g_mime_parser_options_set_parameter_compliance_mode(g.options, GMIME_RFC_COMPLIANCE_LOOSE);
        g_mime_parser_options_set_address_compliance_mode(g.options, GMIME_RFC_COMPLIANCE_LOOSE);
        g_mime_parser_options_set_allow_addresses_without_domain(g.options, TRUE);
        // Undeclared 8-bit header text: UTF-8 when it is valid, else the usual Western
        // single-byte set that mislabelled mail mostly uses.
        static const char* fallback[] = {"UTF-8", "windows-1252", nullptr};
        g_mime_parser_options_set_fallback_charsets(g.options, fallback);
        g.crlf = g_mime_format_options_new();
        g_mime_format_options_set_newline_format(g.crlf, GMIME_NEWLINE_FORMAT_DOS);
        g.plain = g_mime_format_options_new();
        g_mime_format_options_set_newline_format(g.plain, GMIME_NEWLINE_FORMAT_UNIX);
    });
    return g;
}

// Lower-cases and trims a charset label; when it starts with a quote, its first and last bytes are
// dropped and the rest is trimmed again.
QByteArray lowerTrimmedCharset(QByteArrayView charset) {
    QByteArray name = charset.trimmed().toByteArray().toLower();
    if (name.size() >= 2 && (name.startsWith('"') || name.startsWith('\''))) {
        name = name.mid(1, name.size() - 2).trimmed();
    }
    return name;
}

QString windows1252(QByteArrayView bytes);

// glibc loads a charset's gconv module on iconv_open and unloads it when the last descriptor
// closes; GMime opens and closes one per decoded word, so every legacy-charset subject paid a
// dlopen. Keeping one descriptor per charset open keeps its module loaded.
void pinCharset(QByteArrayView charset) {
    globals(); // GMime's charset tables
    static std::mutex lock;
    // Never destroyed: the descriptors stay reachable (and open) until the process ends.
    static auto* pinned = new QHash<QByteArray, iconv_t>();
    const QByteArray name = charset.trimmed().toByteArray().toLower();
    if (name.isEmpty() || name == "utf-8" || name == "us-ascii") {
        return;
    }
    // The lock guards the table. At most 64 charsets are pinned, and an unknown name is stored
    // too, so it is not retried.
    std::lock_guard guard(lock);
    if (pinned->contains(name) || pinned->size() >= 64) {
        return;
    }
    const char* iconvName = g_mime_charset_iconv_name(name.constData());
    iconv_t cd = iconv_open("UTF-8", iconvName ? iconvName : name.constData());
    pinned->insert(name, cd); // kept open for the process; (iconv_t)-1 marks an unknown charset
}

// Converts with iconv; undecodable bytes become U+FFFD. None when iconv does not know the
// charset.
std::optional<QString> convertWithIconv(QByteArrayView bytes, const QByteArray& charset) {
    // Pinning first keeps the gconv module loaded; the descriptor used for this conversion is
    // opened and closed separately.
    pinCharset(charset);
    const char* iconvName = g_mime_charset_iconv_name(charset.constData());
    iconv_t cd = g_mime_iconv_open("UTF-8", iconvName ? iconvName : charset.constData());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    QByteArray out;
    out.reserve(bytes.size() * 2 + 16);
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = size_t(bytes.size());
    char buffer[4096];
    // Output goes through a 4096-byte buffer. E2BIG only means the buffer filled, so what was
    // written is appended and the loop continues with the remaining input.
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        size_t rc = g_mime_iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, qsizetype(sizeof buffer - outLeft));
        if (rc == size_t(-1)) {
            if (errno == E2BIG) {
                continue;
            }
            // EILSEQ or EINVAL (truncated sequence at the end): skip one byte.
            out.append("\xEF\xBF\xBD");
            ++in;
            --inLeft;
            // Resets the descriptor's shift state after the skipped byte, so the next call starts
            // from the initial state.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    // Flush shift state (ISO-2022-JP).
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    g_mime_iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer, qsizetype(sizeof buffer - outLeft));
    g_mime_iconv_close(cd);
    return QString::fromUtf8(out);
}

QString windows1252(QByteArrayView bytes) {
    if (auto text = convertWithIconv(bytes, QByteArrayLiteral("windows-1252"))) {
        return *text;
    }
    return QString::fromLatin1(bytes.data(), bytes.size());
}

struct EncodedWord {
    qsizetype begin = 0;
    qsizetype end = 0; // one past "?="
    QByteArray charset;
    QByteArray bytes;
};

// Reads "=?charset?X?payload?=" at `pos`.
std::optional<EncodedWord> readEncodedWord(QByteArrayView raw, qsizetype pos) {
    // Rejects anything not shaped like an encoded word: a missing "=?", no '?' after the charset,
    // an encoding letter other than B or Q (case ignored by setting bit 0x20), an unterminated
    // payload, white space inside it, or an empty charset.
    if (pos + 1 >= raw.size() || raw[pos] != '=' || raw[pos + 1] != '?') {
        return std::nullopt;
    }
    const qsizetype q1 = raw.indexOf('?', pos + 2);
    if (q1 < 0 || q1 + 2 >= raw.size() || raw[q1 + 2] != '?') {
        return std::nullopt;
    }
    const char encoding = char(raw[q1 + 1] | 0x20);
    if (encoding != 'b' && encoding != 'q') {
        return std::nullopt;
    }
    const qsizetype payloadBegin = q1 + 3;
    const qsizetype close = raw.indexOf("?=", payloadBegin);
    if (close < 0) {
        return std::nullopt;
    }
    const QByteArrayView payload = raw.sliced(payloadBegin, close - payloadBegin);
    for (char c : payload) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            return std::nullopt;
        }
    }
    EncodedWord word;
    word.begin = pos;
    word.end = close + 2;
    word.charset = raw.sliced(pos + 2, q1 - pos - 2).toByteArray();
    if (word.charset.isEmpty()) {
        return std::nullopt;
    }
    // RFC 2231 §5: "charset*language". (Qt 6's left() of a negative count is empty, hence
    // the explicit check.)
    const qsizetype star = word.charset.indexOf('*');
    // Only the charset before any '*language' is pinned; word.charset keeps the suffix, so
    // coalescing compares the full label.
    pinCharset(star < 0 ? QByteArrayView(word.charset) : QByteArrayView(word.charset).first(star));
    if (encoding == 'b') {
        word.bytes = QByteArray::fromBase64(payload.toByteArray());
    } else {
        // Q decoding: '_' is a space, '=' followed by two hex digits is that byte, and any other
        // character, including a lone '=', is kept as is.
        for (qsizetype i = 0; i < payload.size(); ++i) {
            const char c = payload[i];
            if (c == '_') {
                word.bytes += ' ';
            } else if (c == '=' && i + 2 < payload.size() && isxdigit(uchar(payload[i + 1])) &&
                       isxdigit(uchar(payload[i + 2]))) {
                word.bytes +=
                    char(QByteArray::fromHex(payload.sliced(i + 1, 2).toByteArray()).at(0));
                i += 2;
            } else {
                word.bytes += c;
            }
        }
    }
    return word;
}

} // namespace

QByteArray coalesceEncodedWords(QByteArrayView raw) {
    QByteArray out;
    qsizetype copied = 0; // raw[0, copied) is in `out`
    qsizetype pos = raw.indexOf("=?");
    // copied marks how much of raw is already in out. Only rewritten runs advance it, so the text
    // between them is copied in one slice.
    while (pos >= 0 && pos < raw.size()) {
        auto first = readEncodedWord(raw, pos);
        if (!first) {
            pos = raw.indexOf("=?", pos + 2);
            continue;
        }
        // Extend over following words of the same charset, separated only by white space.
        EncodedWord run = *first;
        int count = 1;
        qsizetype next = run.end;
        // White space between two encoded words is skipped, and words directly adjacent join too.
        // A different charset (compared case-insensitively) or a non-word ends the run, and the
        // white space before it stays.
        while (true) {
            qsizetype ws = next;
            while (ws < raw.size() &&
                   (raw[ws] == ' ' || raw[ws] == '\t' || raw[ws] == '\r' || raw[ws] == '\n')) {
                ++ws;
            }
            auto word = readEncodedWord(raw, ws);
            if (!word || word->charset.compare(run.charset, Qt::CaseInsensitive) != 0) {
                break;
            }
            run.bytes += word->bytes;
            run.end = word->end;
            next = word->end;
            ++count;
        }
        // Single words are left untouched. The header's example joins to bytes "ab" and is
        // rewritten as =?UTF-8?B?YWI=?=.
        if (count > 1) {
            out += raw.sliced(copied, run.begin - copied);
            out += "=?" + run.charset + "?B?" + run.bytes.toBase64() + "?=";
            copied = run.end;
        }
        pos = raw.indexOf("=?", run.end);
    }
    // When nothing was rewritten, the input is returned as an unchanged copy.
    if (copied == 0) {
        return raw.toByteArray();
    }
    out += raw.sliced(copied);
    return out;
}

GMimeParserOptions* options() {
    return globals().options;
}
GMimeFormatOptions* crlfFormat() {
    return globals().crlf;
}
GMimeFormatOptions* plainFormat() {
    return globals().plain;
}

// Null input gives a null QString; otherwise the string is copied and then freed with g_free.
QString takeUtf8(char* text) {
    if (!text) {
        return {};
    }
    QString result = QString::fromUtf8(text);
    g_free(text);
    return result;
}

QString decodeHeaderText(QByteArrayView raw) {
    if (raw.isEmpty()) {
        return QString(QLatin1String(""));
    }
    // Pure ASCII without encoded words needs no GMime round trip.
    bool plain = true;
    for (char c : raw) {
        if (uchar(c) >= 0x80 || c == '\0') {
            plain = false;
            break;
        }
    }
    if (plain && !raw.contains("=?")) {
        return QString::fromLatin1(raw.data(), raw.size());
    }
    pinCharset("windows-1252");                        // the 8-bit fallback
    const QByteArray text = coalesceEncodedWords(raw); // NUL-terminated copy
    return takeUtf8(g_mime_utils_header_decode_text(options(), text.constData())).trimmed();
}

QString decodeHeaderPhrase(QByteArrayView raw) {
    if (raw.isEmpty()) {
        return QString(QLatin1String(""));
    }
    // Unlike decodeHeaderText, there is no ASCII shortcut, no windows-1252 pin and no trimming.
    const QByteArray text = coalesceEncodedWords(raw);
    return takeUtf8(g_mime_utils_header_decode_phrase(options(), text.constData()));
}

std::optional<QDateTime> parseDate(QByteArrayView raw) {
    const QByteArray text = raw.trimmed().toByteArray();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    options(); // GMime initialised
    GDateTime* parsed = g_mime_utils_header_decode_date(text.constData());
    if (!parsed) {
        return std::nullopt;
    }
    // GLib reports the offset in microseconds, so dividing by G_TIME_SPAN_SECOND gives seconds:
    // +0200 yields 7200. A zero offset gives a UTC time; any other keeps the sender's offset.
    const qint64 secs = g_date_time_to_unix(parsed);
    const int offset = int(g_date_time_get_utc_offset(parsed) / G_TIME_SPAN_SECOND);
    g_date_time_unref(parsed);
    if (offset == 0) {
        return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC);
    }
    return QDateTime::fromSecsSinceEpoch(secs, Qt::OffsetFromUTC, offset);
}

bool isValidUtf8(QByteArrayView bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoded text is discarded; only whether any error occurred matters.
    QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

QString decodeCharset(QByteArrayView bytes, QByteArrayView charsetName) {
    if (bytes.isEmpty()) {
        return QString(QLatin1String(""));
    }
    // Checks run in order: UTF-8 labels, then labels that say nothing reliable, then Latin-1
    // aliases, then iconv for the rest. An unknown charset ends with the same
    // UTF-8-or-windows-1252 guess as a missing one.
    const QByteArray charset = lowerTrimmedCharset(charsetName);
    if (charset == "utf-8" || charset == "utf8") {
        return QString::fromUtf8(bytes.data(), bytes.size());
    }
    if (charset.isEmpty() || charset == "us-ascii" || charset == "ascii" ||
        charset == "unknown-8bit" || charset == "x-unknown" || charset == "8bit") {
        // Mislabelled mail: undeclared or "ASCII" bodies with 8-bit bytes are UTF-8 when they
        // decode as such, else Western.
        return isValidUtf8(bytes) ? QString::fromUtf8(bytes.data(), bytes.size())
                                  : windows1252(bytes);
    }
    if (charset == "iso-8859-1" || charset == "latin1" || charset == "iso_8859-1" ||
        charset == "l1" || charset == "windows-1252" || charset == "cp1252") {
        // As browsers do: Latin-1 labels mean windows-1252 (curly quotes in 0x80-0x9F).
        return windows1252(bytes);
    }
    if (auto text = convertWithIconv(bytes, charset)) {
        return *text;
    }
    return isValidUtf8(bytes) ? QString::fromUtf8(bytes.data(), bytes.size()) : windows1252(bytes);
}

QByteArray unfold(QByteArrayView value) {
    QByteArray out;
    out.reserve(value.size());
    // Dropping CR and LF without inserting anything keeps the continuation line's leading white
    // space, so "a\r\n b" becomes "a b".
    for (char c : value) {
        if (c != '\r' && c != '\n') {
            out.append(c);
        }
    }
    return out.trimmed();
}

GMimeStream* borrowStream(const QByteArray& bytes) {
    // Makes sure g_mime_init has run before a stream is created.
    options();
    GMimeStream* stream = g_mime_stream_mem_new();
    auto* array = g_new0(GByteArray, 1);
    // The stream reads the QByteArray's bytes in place; with owner set to FALSE it never frees
    // them, and the caller holds the returned stream reference.
    array->data = reinterpret_cast<guint8*>(const_cast<char*>(bytes.constData()));
    array->len = guint(bytes.size());
    g_mime_stream_mem_set_byte_array(GMIME_STREAM_MEM(stream), array);
    g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(stream), FALSE);
    // The array header (not the bytes) goes with the stream.
    g_object_set_data_full(G_OBJECT(stream), "wrenlow-borrowed", array, g_free);
    return stream;
}

GMimeMessage* parseMessage(const QByteArray& bytes) {
    Ref<GMimeStream> stream(borrowStream(bytes));
    Ref<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    // GMIME_FORMAT_MESSAGE makes the parser read a single message that starts with its headers.
    // The local Refs drop only this function's references to stream and parser; the caller owns
    // the returned message.
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    return g_mime_parser_construct_message(parser.get(), options());
}

QByteArray decodedContent(GMimePart* part) {
    GMimeDataWrapper* wrapper = g_mime_part_get_content(part);
    if (!wrapper) {
        return QByteArray("");
    }
    Ref<GMimeStream> out(g_mime_stream_mem_new());
    // Writing through the data wrapper removes the transfer encoding; missing content or a write
    // error yields an empty, non-null array.
    if (g_mime_data_wrapper_write_to_stream(wrapper, out.get()) < 0) {
        return QByteArray("");
    }
    GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
    // The bytes are copied before the Ref releases the memory stream they live in.
    return QByteArray(reinterpret_cast<const char*>(array->data), qsizetype(array->len));
}

qint64 encodedSize(GMimePart* part) {
    GMimeDataWrapper* wrapper = g_mime_part_get_content(part);
    if (!wrapper) {
        return 0;
    }
    // The wrapper's stream still holds the encoded bytes, so its length is the encoded size; 0
    // when there is no content or no stream.
    GMimeStream* stream = g_mime_data_wrapper_get_stream(wrapper);
    return stream ? qint64(g_mime_stream_length(stream)) : 0;
}

QByteArray decodeTransferEncoding(const QByteArray& bytes, QByteArrayView encodingName) {
    const QByteArray name = encodingName.trimmed().toByteArray();
    GMimeContentEncoding encoding = g_mime_content_encoding_from_string(name.constData());
    // Only base64, quoted-printable and uuencode are decoded; any other name, such as 7bit, 8bit,
    // binary or an unknown one, returns the bytes unchanged.
    if (encoding != GMIME_CONTENT_ENCODING_BASE64 &&
        encoding != GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE &&
        encoding != GMIME_CONTENT_ENCODING_UUENCODE) {
        return bytes;
    }
    GMimeEncoding state;
    g_mime_encoding_init_decode(&state, encoding);
    QByteArray out;
    out.resize(qsizetype(g_mime_encoding_outlen(&state, size_t(bytes.size()))) + 16);
    // The output is sized from GMime's estimate plus slack, and a single flush decodes the whole
    // input and finishes the state, so the result is cut to the count written.
    size_t n = g_mime_encoding_flush(&state, bytes.constData(), size_t(bytes.size()), out.data());
    out.truncate(qsizetype(n));
    return out;
}

} // namespace wrenlow::mail::gmime
