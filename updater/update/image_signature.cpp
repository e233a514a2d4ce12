/*
 * Converts between the 80-byte signature file and its key id and signature, and derives the key
 * ids that link a signature to a public key. Reading and writing share the offsets below, so a
 * change of layout affects both directions. Only the layout is checked: a file read without a
 * problem may still hold a signature that does not verify.
 */
#include "update/image_signature.h"

#include <QCryptographicHash>
#include <algorithm>

namespace q8 {

namespace {

constexpr std::array<std::uint8_t, 4> kMagic{'Q', '8', 'S', 'G'};
constexpr std::size_t kFormatOffset = 4;
constexpr std::size_t kAlgorithmOffset = 5;
constexpr std::size_t kReservedOffset = 6;
constexpr std::size_t kKeyIdOffset = 8;
// The signature ends the file: 16 + 64 = 80 bytes, so a change of any size or offset must keep
// this sum equal to kImageSignatureBytes.
constexpr std::size_t kSignatureOffset = 16;

}  // namespace

ImageSignatureReading ReadImageSignature(std::span<const std::uint8_t> file) {
    ImageSignatureReading reading;
    // Must stay the first check: the fixed offsets read below are in range only because the length
    // is exact.
    if (file.size() != kImageSignatureBytes) {
        reading.problem = QStringLiteral("it is %1 bytes long; a signature file is %2 bytes")
                              .arg(file.size())
                              .arg(kImageSignatureBytes);
        return reading;
    }
    if (!std::equal(kMagic.begin(), kMagic.end(), file.begin())) {
        reading.problem = QStringLiteral("it does not begin with \"Q8SG\"");
        return reading;
    }
    if (file[kFormatOffset] != kImageSignatureFormat) {
        reading.problem = QStringLiteral("its format %1 is not known").arg(file[kFormatOffset]);
        return reading;
    }
    if (file[kAlgorithmOffset] != kImageSignatureEd25519) {
        reading.problem =
            QStringLiteral("its algorithm %1 is not known").arg(file[kAlgorithmOffset]);
        return reading;
    }
    if (file[kReservedOffset] != 0 || file[kReservedOffset + 1] != 0) {
        reading.problem = QStringLiteral("its bytes 6-7 are not 0");
        return reading;
    }
    ImageSignature signature;
    std::copy_n(file.begin() + kKeyIdOffset, kKeyIdBytes, signature.keyId.begin());
    std::copy_n(file.begin() + kSignatureOffset, kEd25519SignatureBytes,
                signature.signature.begin());
    // Set only after every check has passed, so a caller gets either a signature or a problem, not
    // both.
    reading.signature = signature;
    return reading;
}

QByteArray ImageSignatureFile(const ImageSignature& signature) {
    // Filled with zeros so that bytes 6-7, which are not written below, pass the reader's check
    // for 0.
    QByteArray file(static_cast<qsizetype>(kImageSignatureBytes), '\0');
    std::copy(kMagic.begin(), kMagic.end(), file.begin());
    file[kFormatOffset] = static_cast<char>(kImageSignatureFormat);
    file[kAlgorithmOffset] = static_cast<char>(kImageSignatureEd25519);
    std::copy(signature.keyId.begin(), signature.keyId.end(), file.begin() + kKeyIdOffset);
    std::copy(signature.signature.begin(), signature.signature.end(),
              file.begin() + kSignatureOffset);
    return file;
}

QString SignaturePathOf(const QString& imagePath) {
    return imagePath + QStringLiteral(".sig");
}

QString KeyIdText(const KeyId& id) {
    // Each byte gives two digits, leading zeros kept: 0x0A becomes "0a", so 8 bytes always give 16
    // digits.
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(id.data()), static_cast<qsizetype>(id.size()))
            .toHex());
}

KeyId KeyIdOf(std::span<const std::uint8_t, kEd25519PublicKeyBytes> publicKey) {
    const QByteArray hash =
        QCryptographicHash::hash(QByteArrayView(reinterpret_cast<const char*>(publicKey.data()),
                                                static_cast<qsizetype>(publicKey.size())),
                                 QCryptographicHash::Sha256);
    KeyId id{};
    // Takes the first 8 of the digest's 32 bytes, in order; KeyIdText then shows them as the start
    // of the key's usual SHA-256 hex.
    std::copy_n(reinterpret_cast<const std::uint8_t*>(hash.constData()), id.size(), id.begin());
    return id;
}

}  // namespace q8
