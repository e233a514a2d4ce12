// The detached signature of a firmware image: a file beside the image, named as the image with
// ".sig" added ("q8-1.12.bin.sig"), so that the image's 32768 bytes stay as the device takes them.
// Exactly 80 bytes:
//
//   offset  size  content
//   0       4     magic "Q8SG"
//   4       1     signature file format: 1
//   5       1     algorithm: 1, Ed25519 (pure, over the whole image as it is sent)
//   6       2     0
//   8       8     key id: the first 8 bytes of the SHA-256 of the signer's raw 32-byte public key
//   16      64    the Ed25519 signature of all 32768 bytes of the image
//
// Anything else (another length, magic, format or algorithm, or bytes 6-7 not 0) is not a
// signature file. The key id only names the key to try; the signature decides.
#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace q8 {

inline constexpr std::size_t kImageSignatureBytes = 80;
inline constexpr int kImageSignatureFormat = 1;
inline constexpr int kImageSignatureEd25519 = 1;
inline constexpr std::size_t kKeyIdBytes = 8;
inline constexpr std::size_t kEd25519SignatureBytes = 64;
inline constexpr std::size_t kEd25519PublicKeyBytes = 32;

using KeyId = std::array<std::uint8_t, kKeyIdBytes>;

struct ImageSignature {
    KeyId keyId{};
    std::array<std::uint8_t, kEd25519SignatureBytes> signature{};
};

struct ImageSignatureReading {
    std::optional<ImageSignature> signature;
    QString problem;  // no signature: what is wrong, without the file's name
};

ImageSignatureReading ReadImageSignature(std::span<const std::uint8_t> file);
QByteArray ImageSignatureFile(const ImageSignature& signature);

// The name of the signature file of the image at imagePath.
QString SignaturePathOf(const QString& imagePath);

// 16 lower-case hex digits.
QString KeyIdText(const KeyId& id);
// The key id of a raw Ed25519 public key.
KeyId KeyIdOf(std::span<const std::uint8_t, kEd25519PublicKeyBytes> publicKey);

}  // namespace q8
