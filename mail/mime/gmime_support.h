#pragma once

// GMime helpers shared by the MIME sources. Not part of the public interface.

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>

// Qt's `signals` keyword macro breaks GIO's headers (a struct member of that name).
#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")

#include <optional>

namespace wrenlow::mail::gmime {

// Initialises GMime once (thread-safe) and returns the parser options every call uses:
// loose RFC 2047/parameter/address parsing, undeclared 8-bit text tried as UTF-8 then
// windows-1252.
GMimeParserOptions* options();
GMimeFormatOptions* crlfFormat();  // CRLF line endings
GMimeFormatOptions* plainFormat(); // LF line endings, as parsed

// Owning pointer for GObjects.
template <typename T> class Ref {
public:
    Ref() = default;
    explicit Ref(T* object) : object_(object) {}
    ~Ref() { reset(); }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) {
            reset();
            object_ = other.object_;
            other.object_ = nullptr;
        }
        return *this;
    }
    void reset(T* object = nullptr) {
        if (object_) {
            g_object_unref(object_);
        }
        object_ = object;
    }
    T* get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

// Takes ownership of a g_malloc'ed UTF-8 string.
QString takeUtf8(char* text);

// Joins runs of adjacent encoded words of one charset into a single word. GMime 3.2 joins
// such runs itself but loses everything after the first padded base64 word
// ("=?UTF-8?B?YQ==?= =?UTF-8?B?Yg==?=" gives "a"), and mailers split long subjects exactly so.
// Joining the bytes first also keeps a character split across two words whole.
QByteArray coalesceEncodedWords(QByteArrayView raw);

// RFC 2047 text (subject, unstructured headers); raw 8-bit via the fallback charsets.
QString decodeHeaderText(QByteArrayView raw);
// RFC 2047 phrase (display names): quotes removed.
QString decodeHeaderPhrase(QByteArrayView raw);
// RFC 5322 date (obsolete forms too); none when unparseable.
std::optional<QDateTime> parseDate(QByteArrayView raw);

// Text bytes in `charset` to Unicode, best effort: unknown or missing charsets fall back to
// UTF-8 when the bytes are valid UTF-8, else windows-1252; invalid sequences become U+FFFD.
QString decodeCharset(QByteArrayView bytes, QByteArrayView charset);
bool isValidUtf8(QByteArrayView bytes);

// Removes header folding (CR and LF) and trims.
QByteArray unfold(QByteArrayView value);

// Wraps bytes in a read-only GMime stream without copying; `bytes` must outlive the stream
// and everything parsed from it.
GMimeStream* borrowStream(const QByteArray& bytes);
// Parses a whole message; null when GMime cannot make one.
GMimeMessage* parseMessage(const QByteArray& bytes);

// Decoded content (transfer encoding removed) of a leaf part.
QByteArray decodedContent(GMimePart* part);
// Encoded content length of a leaf part.
qint64 encodedSize(GMimePart* part);

// Decodes transfer encoding of `bytes` given its Content-Transfer-Encoding name.
QByteArray decodeTransferEncoding(const QByteArray& bytes, QByteArrayView encoding);

} // namespace wrenlow::mail::gmime
