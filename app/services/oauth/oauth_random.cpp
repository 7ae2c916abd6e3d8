/*
 * Produces random texts from OpenSSL's generator and derives the PKCE S256 challenge.
 * randomUnreservedText draws one secure byte at a time and maps each accepted byte onto the
 * 66-character alphabet. pkceCodeChallenge hashes the verifier's Latin-1 bytes.
 */
#include "app/services/oauth/oauth_random.h"

#include <QByteArray>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <stdexcept>

namespace wrenlow::app {

namespace {

// sizeof counts the string's terminating NUL, hence the minus one.
constexpr int alphabetSize = int(sizeof(kUnreservedCharacters)) - 1;
static_assert(alphabetSize == 66);

unsigned char secureByte() {
    unsigned char byte = 0;
    // A failure of the random source throws rather than returning a shorter or weaker text.
    if (RAND_bytes(&byte, 1) != 1) {
        throw std::runtime_error("the secure random source failed");
    }
    return byte;
}

} // namespace

QString randomUnreservedText(int length) {
    QString text;
    text.reserve(length);
    // Rejection sampling: 256 is not a multiple of 66, so bytes at or above 198 (3 × 66) are
    // drawn again to keep every character equally likely.
    constexpr int limit = (256 / alphabetSize) * alphabetSize;
    // A length of zero or less returns an empty text without drawing. Otherwise a byte of 200 is
    // drawn again, and a byte of 70 maps to index 70 % 66 = 4.
    while (text.size() < length) {
        const int byte = secureByte();
        if (byte >= limit) {
            continue;
        }
        text.append(QLatin1Char(kUnreservedCharacters[byte % alphabetSize]));
    }
    return text;
}

QString pkceCodeChallenge(const QString& codeVerifier) {
    const QByteArray ascii = codeVerifier.toLatin1();
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(ascii.constData()), size_t(ascii.size()), digest);
    const QByteArray hash(reinterpret_cast<const char*>(digest), SHA256_DIGEST_LENGTH);
    return QString::fromLatin1(
        hash.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace wrenlow::app
