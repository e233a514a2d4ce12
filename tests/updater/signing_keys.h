// Ed25519 keys made by a test with OpenSSL, never kept: the private key as PEM (for the image
// script's --sign) and the public key as PEM (a trust key), and detached image signatures put
// together here byte by byte, apart from the program's own writer.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <memory>
#include <span>

#include "sim/firmware_image.h"
#include "update/built_in_image.h"

namespace q8::test {

// The built-in image's bytes.
inline QByteArray BuiltIn() {
    return {reinterpret_cast<const char*>(BuiltInFirmwareImage().data()),
            static_cast<qsizetype>(kBuiltInFirmwareImageSize)};
}

// The built-in image's code under a checked header of another version (with its CRC).
inline QByteArray ImageOf(const char* version) {
    QByteArray image = BuiltIn();
    q8sim::writeFirmwareHeader(
        std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(image.data()), 32768), 4, version,
        2);
    return image;
}

class SigningKey {
  public:
    SigningKey() {
        const std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
            EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), EVP_PKEY_CTX_free);
        EVP_PKEY* made = nullptr;
        if (context && EVP_PKEY_keygen_init(context.get()) == 1 &&
            EVP_PKEY_keygen(context.get(), &made) == 1) {
            key_.reset(made);
        }
    }

    bool Valid() const { return key_ != nullptr; }

    QByteArray RawPublicKey() const {
        QByteArray raw(32, '\0');
        std::size_t length = 32;
        EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(raw.data()),
                                    &length);
        return raw;
    }
    // The first 8 bytes of the SHA-256 of the raw public key, in hex.
    QByteArray IdBytes() const {
        unsigned char digest[SHA256_DIGEST_LENGTH];
        const QByteArray raw = RawPublicKey();
        SHA256(reinterpret_cast<const unsigned char*>(raw.constData()),
               static_cast<std::size_t>(raw.size()), digest);
        return QByteArray(reinterpret_cast<const char*>(digest), 8);
    }
    QString Id() const { return QString::fromLatin1(IdBytes().toHex()); }

    QByteArray PublicPem() const { return Pem(false); }
    QByteArray PrivatePem() const { return Pem(true); }

    QByteArray Sign(const QByteArray& message) const {
        const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                              EVP_MD_CTX_free);
        QByteArray signature(64, '\0');
        std::size_t length = 64;
        if (!context ||
            EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
            EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()),
                           &length, reinterpret_cast<const unsigned char*>(message.constData()),
                           static_cast<std::size_t>(message.size())) != 1) {
            return {};
        }
        return signature;
    }

    // The 80-byte signature file of image: "Q8SG", format 1, Ed25519, 0, 0, key id, signature.
    QByteArray SignatureFile(const QByteArray& image) const {
        return QByteArray("Q8SG\x01\x01\x00\x00", 8) + IdBytes() + Sign(image);
    }

  private:
    QByteArray Pem(bool privateKey) const {
        const std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
        const int written = privateKey ? PEM_write_bio_PrivateKey(bio.get(), key_.get(), nullptr,
                                                                  nullptr, 0, nullptr, nullptr)
                                       : PEM_write_bio_PUBKEY(bio.get(), key_.get());
        if (written != 1) return {};
        char* data = nullptr;
        const long size = BIO_get_mem_data(bio.get(), &data);
        return QByteArray(data, static_cast<qsizetype>(size));
    }

    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, EVP_PKEY_free};
};

// Writes content to path (mode applied after), true when all of it was written.
inline bool WriteTestFile(const QString& path, const QByteArray& content,
                          QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner |
                                                    QFile::ReadGroup | QFile::ReadOther) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    if (file.write(content) != content.size()) return false;
    file.close();
    return file.setPermissions(mode);
}

}  // namespace q8::test
