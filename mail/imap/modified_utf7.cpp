/*
 * Converts IMAP mailbox names between modified UTF-7 bytes and QString. The decoder passes plain
 * runs through as UTF-8 and turns each "&...-" shift into UTF-16 code units using base64Value. The
 * encoder copies printable ASCII and wraps each run of other code units in one shift sequence
 * built from kAlphabet, which has ',' where standard base64 has '/'.
 */
#include "mail/imap/modified_utf7.h"

namespace wrenlow::mail::imap {

namespace {

// Maps one character of the modified base64 alphabet to its 6-bit value; -1 for anything else,
// which makes the decoder keep that sequence as sent.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == ',') {
        return 63;
    }
    return -1;
}

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";

} // namespace

QString decodeModifiedUtf7(const QByteArray& encoded) {
    QString out;
    out.reserve(encoded.size());
    qsizetype i = 0;
    while (i < encoded.size()) {
        const char c = encoded.at(i);
        if (c != '&') {
            // Servers that send raw UTF-8 (UTF8=ACCEPT) still decode sensibly.
            qsizetype end = encoded.indexOf('&', i);
            if (end < 0) {
                end = encoded.size();
            }
            out += QString::fromUtf8(encoded.constData() + i, end - i);
            i = end;
            continue;
        }
        const qsizetype dash = encoded.indexOf('-', i + 1);
        if (dash < 0) {
            out += QString::fromUtf8(encoded.constData() + i, encoded.size() - i);
            break;
        }
        if (dash == i + 1) {
            out += QLatin1Char('&');
            i = dash + 1;
            continue;
        }
        QString decoded;
        quint32 bits = 0;
        int bitCount = 0;
        bool ok = true;
        // Each character adds 6 bits, and once 16 are held a UTF-16 unit is taken from the top.
        // Example "&AOk-": A=0, O=14, k=36 give bits 932 after 18 bits, so bitCount drops to 2 and
        // 932>>2 = 233 yields U+00E9.
        for (qsizetype k = i + 1; k < dash && ok; ++k) {
            const int value = base64Value(encoded.at(k));
            if (value < 0) {
                ok = false;
                break;
            }
            bits = (bits << 6) | quint32(value);
            bitCount += 6;
            if (bitCount >= 16) {
                bitCount -= 16;
                decoded += QChar(char16_t((bits >> bitCount) & 0xffff));
            }
        }
        // Leftover bits below bitCount are padding and must be zero; otherwise, as on a bad
        // character, the whole "&...-" text is copied as sent.
        if (!ok || (bits & ((1u << bitCount) - 1)) != 0) {
            out += QString::fromUtf8(encoded.constData() + i, dash + 1 - i);
        } else {
            out += decoded;
        }
        i = dash + 1;
    }
    return out;
}

QByteArray encodeModifiedUtf7(const QString& name) {
    QByteArray out;
    qsizetype i = 0;
    while (i < name.size()) {
        const char16_t c = name.at(i).unicode();
        if (c >= 0x20 && c <= 0x7e) {
            if (c == u'&') {
                out += "&-";
            } else {
                out += char(c);
            }
            ++i;
            continue;
        }
        out += '&';
        quint32 bits = 0;
        int bitCount = 0;
        // One shift covers the whole run of units outside printable ASCII. For é (0xE9) this loop
        // emits 0 and 14 ("AO"), the last 4 bits pad to 36 ("k") below, giving "&AOk-".
        while (i < name.size() && (name.at(i).unicode() < 0x20 || name.at(i).unicode() > 0x7e)) {
            bits = (bits << 16) | name.at(i).unicode();
            bitCount += 16;
            while (bitCount >= 6) {
                bitCount -= 6;
                out += kAlphabet[(bits >> bitCount) & 0x3f];
            }
            ++i;
        }
        if (bitCount > 0) {
            out += kAlphabet[(bits << (6 - bitCount)) & 0x3f];
        }
        out += '-';
    }
    return out;
}

} // namespace wrenlow::mail::imap
