// Who signed a firmware image, decided against the trusted keys: its detached signature file
// (update/image_signature.h) verified with OpenSSL's Ed25519 over the whole image.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <span>

#include "update/trust_keys.h"

namespace q8 {

// The signature file beside an image, as it was found.
struct SignatureFile {
    enum class State { None, Read, Unreadable };
    State state = State::None;
    QString path;
    QByteArray bytes;  // Read
    QString error;     // Unreadable: what went wrong, naming the file
};

struct SignatureCheck {
    enum class Kind {
        Unsigned,    // no signature file
        Unusable,    // a signature file that cannot be read or is not one
        UnknownKey,  // signed by a key that is not trusted (or none is configured)
        Mismatch,    // a trusted key's id, but the signature does not verify
        Valid,       // verified with a trusted key
    };
    Kind kind = Kind::Unsigned;
    QString keyId;    // UnknownKey, Mismatch, Valid: 16 hex digits
    QString keyPath;  // Mismatch, Valid: the trusted key's file
    QString problem;  // Unusable: what is wrong, naming the file
};

SignatureCheck CheckImageSignature(std::span<const std::uint8_t> image,
                                   const SignatureFile& signature, const TrustKeys& trust);

// True when signature is key's Ed25519 signature of message.
bool VerifiesEd25519(std::span<const std::uint8_t> message,
                     std::span<const std::uint8_t, kEd25519SignatureBytes> signature,
                     std::span<const std::uint8_t, kEd25519PublicKeyBytes> publicKey);

}  // namespace q8
