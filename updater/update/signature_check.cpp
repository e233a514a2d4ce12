/*
 * Decides whether a firmware image carries a matching Ed25519 signature from a key in the given
 * trust set. CheckImageSignature first sorts out a missing, unreadable or malformed signature
 * file, then looks the signing key up by its id, and only with a known key lets VerifiesEd25519
 * run OpenSSL over the whole image. The outcome travels back in one SignatureCheck, filled in as
 * the steps succeed.
 */
#include "update/signature_check.h"

#include <openssl/evp.h>

#include <memory>

namespace q8 {

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

bool VerifiesEd25519(std::span<const std::uint8_t> message,
                     std::span<const std::uint8_t, kEd25519SignatureBytes> signature,
                     std::span<const std::uint8_t, kEd25519PublicKeyBytes> publicKey) {
    const std::unique_ptr<EVP_PKEY, PkeyFree> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()));
    const std::unique_ptr<EVP_MD_CTX, MdContextFree> context(EVP_MD_CTX_new());
    // The key is null when OpenSSL cannot make one from the raw bytes; that counts as not
    // verified, as does a failed setup below.
    if (!key || !context) return false;
    // Ed25519 hashes the message itself: no digest is named.
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        return false;
    }
    // OpenSSL returns 1 for a match, 0 for a mismatch and possibly a negative value for other
    // errors, so only 1 is accepted; a plain truth test would take a negative value as success.
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(),
                            message.size()) == 1;
}

SignatureCheck CheckImageSignature(std::span<const std::uint8_t> image,
                                   const SignatureFile& signature, const TrustKeys& trust) {
    SignatureCheck check;
    switch (signature.state) {
        case SignatureFile::State::None:
            return check;
        case SignatureFile::State::Unreadable:
            check.kind = SignatureCheck::Kind::Unusable;
            check.problem = signature.error;
            return check;
        case SignatureFile::State::Read:
            break;
    }
    const ImageSignatureReading reading = ReadImageSignature(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(signature.bytes.constData()),
        static_cast<std::size_t>(signature.bytes.size())));
    if (!reading.signature) {
        check.kind = SignatureCheck::Kind::Unusable;
        check.problem = QStringLiteral("the signature file %1 is not one: %2")
                            .arg(signature.path, reading.problem);
        return check;
    }
    // Set before the lookup, so an UnknownKey result still carries the id that was not found.
    check.keyId = KeyIdText(reading.signature->keyId);
    const TrustKey* key = trust.Find(reading.signature->keyId);
    if (key == nullptr) {
        check.kind = SignatureCheck::Kind::UnknownKey;
        return check;
    }
    check.keyPath = key->path;
    check.kind = VerifiesEd25519(image, reading.signature->signature, key->publicKey)
                     ? SignatureCheck::Kind::Valid
                     : SignatureCheck::Kind::Mismatch;
    return check;
}

}  // namespace q8
