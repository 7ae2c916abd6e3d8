#pragma once

// A small stand-alone reader and writer of bundle files, straight on OpenSSL, so that tests
// check the file format itself rather than only a round trip through the program's own code.

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace wrenlow::test::bundle_cipher {

inline const char kAad[] = "wrenlow-account-bundle:v1";

inline QByteArray pbkdf2(const QByteArray& password, const QByteArray& salt, int iterations) {
    QByteArray key(32, '\0');
    EXPECT_EQ(PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
                                reinterpret_cast<const unsigned char*>(salt.constData()),
                                int(salt.size()), iterations, EVP_sha256(), 32,
                                reinterpret_cast<unsigned char*>(key.data())),
              1);
    return key;
}

// AES-256-GCM; `encrypt` false checks the trailing 16-byte tag and returns nothing on mismatch.
inline std::optional<QByteArray> gcm(bool encrypt, const QByteArray& key, const QByteArray& nonce,
                                     const QByteArray& input, const QByteArray& aad = kAad) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    const auto* n = reinterpret_cast<const unsigned char*>(nonce.constData());
    QByteArray body = encrypt ? input : input.left(input.size() - 16);
    QByteArray tag = encrypt ? QByteArray(16, '\0') : input.right(16);
    QByteArray out(body.size() + 16, '\0');
    int len = 0;
    int total = 0;
    EVP_CipherInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt ? 1 : 0);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, int(nonce.size()), nullptr);
    EVP_CipherInit_ex(ctx, nullptr, nullptr, k, n, encrypt ? 1 : 0);
    EVP_CipherUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.constData()),
                     int(aad.size()));
    EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                     reinterpret_cast<const unsigned char*>(body.constData()), int(body.size()));
    total = len;
    if (!encrypt) {
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag.data());
    }
    const int ok =
        EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + total, &len);
    total += len;
    if (encrypt) {
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    if (ok != 1) {
        return std::nullopt;
    }
    out.truncate(total);
    return encrypt ? out + tag : out;
}

// Decrypts a bundle file; fails the test when it does not open.
inline QByteArray openFile(const QString& text, const QString& password) {
    const QJsonObject envelope = QJsonDocument::fromJson(text.toUtf8()).object();
    const QByteArray salt = QByteArray::fromBase64(envelope.value("salt").toString().toLatin1());
    const QByteArray nonce = QByteArray::fromBase64(envelope.value("nonce").toString().toLatin1());
    const QByteArray sealed =
        QByteArray::fromBase64(envelope.value("ciphertext").toString().toLatin1());
    const QByteArray key = pbkdf2(password.toUtf8(), salt, envelope.value("iterations").toInt());
    const std::optional<QByteArray> plain = gcm(false, key, nonce, sealed);
    EXPECT_TRUE(plain.has_value()) << "the bundle did not open";
    return plain.value_or(QByteArray());
}

struct FileOptions {
    QByteArray iterations = "100000";
    QByteArray salt = QByteArray(16, 's');
    QByteArray nonce = QByteArray(12, 'n');
    QByteArray aad = kAad;
};

// A bundle file of `payload` made by hand.
inline QString makeFile(const QByteArray& payload, const QString& password,
                        const FileOptions& o = {}) {
    // The count as a JSON reader sees it ("310000.0" and "3.1e5" are 310000); a count that is
    // no usable number derives with 1 round, which no reader accepts.
    const double count = o.iterations.toDouble();
    const int rounds = count >= 1 && count <= 1e7 ? int(count) : 1;
    const QByteArray key = pbkdf2(password.toUtf8(), o.salt, rounds);
    const QByteArray sealed = *gcm(true, key, o.nonce, payload, o.aad);
    return QString::fromUtf8(
        "{\"schema\":\"wrenlow-account-bundle\",\"version\":1,\"cipher\":\"AES-256-GCM\","
        "\"kdf\":\"PBKDF2-HMAC-SHA256\",\"iterations\":" +
        o.iterations + ",\"salt\":\"" + o.salt.toBase64() + "\",\"nonce\":\"" + o.nonce.toBase64() +
        "\",\"ciphertext\":\"" + sealed.toBase64() + "\"}");
}

} // namespace wrenlow::test::bundle_cipher
