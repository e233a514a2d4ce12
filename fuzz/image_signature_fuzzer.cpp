// The signature file reader and its check: any bytes are either one signature file, which the
// writer gives back byte for byte, or refused with a reason; and none verifies against a fixed
// trusted key but the one signature that key made of the fixed message (a published Ed25519
// test vector: the key that signs an empty message).
#include <QByteArray>
#include <array>
#include <cstdint>
#include <cstdlib>

#include "update/image_signature.h"
#include "update/signature_check.h"

namespace {

constexpr std::array<std::uint8_t, 32> kPublicKey{
    0xd7, 0x5a, 0x98, 0x01, 0x82, 0xb1, 0x0a, 0xb7, 0xd5, 0x4b, 0xfe, 0xd3, 0xc9, 0x64, 0x07, 0x3a,
    0x0e, 0xe1, 0x72, 0xf3, 0xda, 0xa6, 0x23, 0x25, 0xaf, 0x02, 0x1a, 0x68, 0xf7, 0x07, 0x51, 0x1a};
constexpr std::array<std::uint8_t, 64> kSignatureOfNothing{
    0xe5, 0x56, 0x43, 0x00, 0xc3, 0x60, 0xac, 0x72, 0x90, 0x86, 0xe2, 0xcc, 0x80, 0x6e, 0x82, 0x8a,
    0x84, 0x87, 0x7f, 0x1e, 0xb8, 0xe5, 0xd9, 0x74, 0xd8, 0x73, 0xe0, 0x65, 0x22, 0x49, 0x01, 0x55,
    0x5f, 0xb8, 0x82, 0x15, 0x90, 0xa3, 0x3b, 0xac, 0xc6, 0x1e, 0x39, 0x70, 0x1c, 0xf9, 0xb4, 0x6b,
    0xd2, 0x5b, 0xf5, 0xf0, 0x59, 0x5b, 0xbe, 0x24, 0x65, 0x51, 0x41, 0x43, 0x8e, 0x7a, 0x10, 0x0b};

bool WellFormed(const std::uint8_t* data, std::size_t size) {
    return size == q8::kImageSignatureBytes && data[0] == 'Q' && data[1] == '8' && data[2] == 'S' &&
           data[3] == 'G' && data[4] == 1 && data[5] == 1 && data[6] == 0 && data[7] == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    const q8::ImageSignatureReading reading = q8::ReadImageSignature(input);
    if (reading.signature.has_value() != WellFormed(data, size)) std::abort();
    if (!reading.signature) {
        if (reading.problem.isEmpty()) std::abort();  // a refusal always says why
    } else {
        const QByteArray given(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
        if (q8::ImageSignatureFile(*reading.signature) != given) std::abort();
    }

    q8::TrustKeys trust;
    trust.keys.push_back({q8::KeyIdOf(kPublicKey), kPublicKey, QStringLiteral("test.pem")});
    q8::SignatureFile file;
    file.state = q8::SignatureFile::State::Read;
    file.path = QStringLiteral("fuzz.sig");
    file.bytes = QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const q8::SignatureCheck check = q8::CheckImageSignature({}, file, trust);
    const bool genuine = reading.signature && reading.signature->keyId == trust.keys.front().id &&
                         reading.signature->signature == kSignatureOfNothing;
    if ((check.kind == q8::SignatureCheck::Kind::Valid) != genuine) std::abort();
    if (check.kind == q8::SignatureCheck::Kind::Unusable && check.problem.isEmpty()) std::abort();
    return 0;
}
