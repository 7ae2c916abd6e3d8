/*
 * Wraps OpenSSL for the bundle cipher: PBKDF2 key derivation, AES-256-GCM sealing and opening,
 * random bytes, and wiping of buffers. seal and open both take their context from startGcm, which
 * checks the key and nonce lengths, sets up the cipher and feeds the fixed associated data before
 * any body bytes. A ciphertext therefore opens only when the same associated data is supplied.
 * Every OpenSSL failure becomes a BundleCryptoError that names its step, and the unique_ptr frees
 * the context on every path, throws included.
 */
#include "app/services/account_bundle/account_bundle_crypto.h"

#include "app/services/account_bundle/account_bundle_format.h"
#include "app/services/account_bundle/bundle_crypto_error.h"

#include <cstring>
#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace wrenlow::app::bundle_crypto {

namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char* bytes(const QByteArray& data) {
    return reinterpret_cast<const unsigned char*>(data.constData());
}

unsigned char* bytes(QByteArray& data) {
    return reinterpret_cast<unsigned char*>(data.data());
}

[[noreturn]] void fail(const char* step) {
    throw BundleCryptoError(QStringLiteral("bundle cipher failed at ") + QLatin1String(step));
}

// GCM's IV length has to be set between the first init, which gives the cipher alone, and the
// second init, which supplies the key and nonce.
CipherContext startGcm(const QByteArray& key, const QByteArray& nonce, bool encrypt) {
    if (key.size() != bundle_format::keyLength || nonce.size() != bundle_format::nonceLength) {
        fail("parameters");
    }
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx) {
        fail("context");
    }
    const auto init = encrypt ? EVP_EncryptInit_ex : EVP_DecryptInit_ex;
    if (init(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(nonce.size()), nullptr) != 1 ||
        init(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) != 1) {
        fail("init");
    }
    int ignored = 0;
    const auto update = encrypt ? EVP_EncryptUpdate : EVP_DecryptUpdate;
    const auto* aad = reinterpret_cast<const unsigned char*>(bundle_format::associatedData);
    // With a null output buffer, this update treats the bytes as associated data only. It must run
    // before any plaintext or ciphertext update.
    if (update(ctx.get(), nullptr, &ignored, aad,
               int(std::strlen(bundle_format::associatedData))) != 1) {
        fail("aad");
    }
    return ctx;
}

} // namespace

QByteArray deriveKey(const QByteArray& password, const QByteArray& salt, int iterations) {
    QByteArray key(bundle_format::keyLength, '\0');
    // An iteration count below 1 is refused before OpenSSL is called. Any salt length is accepted
    // here; the 16-byte rule is checked by the envelope reader.
    if (iterations < 1 ||
        PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()), bytes(salt), int(salt.size()),
                          iterations, EVP_sha256(), int(key.size()), bytes(key)) != 1) {
        fail("key derivation");
    }
    return key;
}

QByteArray seal(const QByteArray& key, const QByteArray& nonce, const QByteArray& plaintext) {
    CipherContext ctx = startGcm(key, nonce, true);
    // GCM gives as many ciphertext bytes as plaintext bytes, so the buffer is the body plus room
    // for the tag after it. For example, 100 plaintext bytes give a 116-byte result.
    QByteArray out(plaintext.size() + bundle_format::tagLength, '\0');
    int written = 0;
    // An empty plaintext skips the update, so the result is the 16-byte tag alone.
    if (!plaintext.isEmpty() && EVP_EncryptUpdate(ctx.get(), bytes(out), &written, bytes(plaintext),
                                                  int(plaintext.size())) != 1) {
        fail("encrypt");
    }
    int tail = 0;
    if (EVP_EncryptFinal_ex(ctx.get(), bytes(out) + written, &tail) != 1) {
        fail("final");
    }
    written += tail;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, bundle_format::tagLength,
                            bytes(out) + written) != 1) {
        fail("tag");
    }
    // Trims the buffer to the bytes actually written plus the tag.
    out.truncate(written + bundle_format::tagLength);
    return out;
}

QByteArray open(const QByteArray& key, const QByteArray& nonce, const QByteArray& sealed) {
    // Input shorter than a tag cannot be a sealed message. Exactly 16 bytes opens to an empty
    // plaintext.
    if (sealed.size() < bundle_format::tagLength) {
        fail("length");
    }
    const qsizetype bodyLength = sealed.size() - bundle_format::tagLength;
    CipherContext ctx = startGcm(key, nonce, false);
    QByteArray out(bodyLength, '\0');
    int written = 0;
    if (bodyLength > 0 &&
        EVP_DecryptUpdate(ctx.get(), bytes(out), &written, bytes(sealed), int(bodyLength)) != 1) {
        fail("decrypt");
    }
    // The expected tag has to be set before DecryptFinal_ex, because the comparison happens inside
    // that call.
    QByteArray tag = sealed.right(bundle_format::tagLength);
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, bundle_format::tagLength,
                            bytes(tag)) != 1) {
        fail("tag");
    }
    int tail = 0;
    if (EVP_DecryptFinal_ex(ctx.get(), bytes(out) + written, &tail) != 1) {
        // Nothing of an unauthenticated plaintext leaves this function.
        wipe(out);
        fail("authentication");
    }
    // On success, written plus tail equals the body length.
    out.truncate(written + tail);
    return out;
}

QByteArray randomBytes(int count) {
    QByteArray out(count, '\0');
    // A count of zero returns an empty array without calling OpenSSL.
    if (count > 0 && RAND_bytes(bytes(out), count) != 1) {
        fail("random");
    }
    return out;
}

void wipe(QByteArray& secret) {
    if (!secret.isEmpty()) {
        // OPENSSL_cleanse overwrites the bytes in a way the compiler must not remove as a dead
        // store. clear() then leaves the array empty, whatever it held before.
        OPENSSL_cleanse(secret.data(), size_t(secret.size()));
    }
    secret.clear();
}

} // namespace wrenlow::app::bundle_crypto
