/*
 * Reads and checks the 16-byte header at the start of an image. ReadImageHeader tests size, magic,
 * format and CRC in that order, and each test relies on the ones before it: the size test is what
 * keeps the fixed offsets in bounds. The header fields are filled in only after the tests pass, so
 * a caller has to look at kind before using them.
 */
#include "update/firmware_image_header.h"

#include <QByteArray>
#include <algorithm>
#include <array>

#include "device/device_identity.h"
#include "update/built_in_image.h"

namespace q8 {

namespace {

constexpr std::array<std::uint8_t, 4> kImageMagic{'Q', '8', 'F', 'W'};
constexpr std::size_t kImageFormatAt = 4;
constexpr std::size_t kImageDeviceTypeAt = 5;
constexpr std::size_t kImageVersionAt = 6;
constexpr std::size_t kImageVersionBytes = 6;
constexpr std::size_t kImageCrcAt = 12;
constexpr std::size_t kImageCrcBytes = 4;

// Built at compile time: entry n is what byte n becomes after eight reflected CRC steps. For n =
// 128, seven plain shifts bring it down to 1 and the eighth yields 0xEDB88320.
constexpr std::array<std::uint32_t, 256> kZlibCrcTable = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < table.size(); ++n) {
        std::uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1U) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}();

// Assembles the field lowest byte first whatever the host's byte order: bytes 78 56 34 12 give
// 0x12345678. It does no bounds check, so the image must hold at least 16 bytes.
std::uint32_t StoredCrc(std::span<const std::uint8_t> image) {
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < kImageCrcBytes; ++i) {
        crc |= static_cast<std::uint32_t>(image[kImageCrcAt + i]) << (8 * i);
    }
    return crc;
}

QString Hex32(std::uint32_t value) {
    return QStringLiteral("0x") + QString::number(value, 16).rightJustified(8, u'0').toUpper();
}

}  // namespace

// The CRC field is fed in as four zero bytes, not skipped, because the stored value cannot be part
// of its own input. A tool that writes images has to do the same or the sums differ. An empty span
// gives 0.
std::uint32_t ImageCrc32(std::span<const std::uint8_t> image) {
    std::uint32_t crc = 0xFFFFFFFFU;
    for (std::size_t i = 0; i < image.size(); ++i) {
        const bool inCrcField = i >= kImageCrcAt && i < kImageCrcAt + kImageCrcBytes;
        const std::uint8_t byte = inCrcField ? 0 : image[i];
        crc = kZlibCrcTable[(crc ^ byte) & 0xFFU] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFU;
}

ImageHeaderReading ReadImageHeader(std::span<const std::uint8_t> image) {
    ImageHeaderReading reading;
    if (image.size() != kBuiltInFirmwareImageSize) {
        reading.kind = ImageHeaderReading::Kind::WrongSize;
        reading.problem = QStringLiteral("it is %1 bytes long; a firmware image is %2 bytes")
                              .arg(image.size())
                              .arg(kBuiltInFirmwareImageSize);
        return reading;
    }
    if (!std::equal(kImageMagic.begin(), kImageMagic.end(), image.begin())) {
        reading.kind = ImageHeaderReading::Kind::Headerless;
        return reading;
    }
    const int format = image[kImageFormatAt];
    // Settled before the CRC, since the format decides whether bytes 12-15 hold one; for format 1
    // they are not looked at.
    if (format != kImageFormatChecked && format != kImageFormatWithoutCheck) {
        reading.kind = ImageHeaderReading::Kind::Damaged;
        reading.problem = QStringLiteral(
                              "it begins as a Q8 image header but of format %1, which this program "
                              "does not know")
                              .arg(format);
        return reading;
    }
    if (format == kImageFormatChecked) {
        const std::uint32_t stored = StoredCrc(image);
        const std::uint32_t computed = ImageCrc32(image);
        if (stored != computed) {
            reading.kind = ImageHeaderReading::Kind::Damaged;
            reading.problem =
                QStringLiteral("it is damaged (its header's CRC-32 is %1, its content gives %2)")
                    .arg(Hex32(stored), Hex32(computed));
            return reading;
        }
    }
    reading.kind = format == kImageFormatChecked ? ImageHeaderReading::Kind::Checked
                                                 : ImageHeaderReading::Kind::Unchecked;
    // Reached only by Checked and Unchecked; the other kinds leave format at 0, which means no
    // header was read.
    reading.header.format = format;
    reading.header.deviceType = image[kImageDeviceTypeAt];
    // The field has no terminator, so its length is passed along explicitly.
    const auto version = image.subspan(kImageVersionAt, kImageVersionBytes);
    reading.header.version = DeviceFieldText(QByteArray(
        reinterpret_cast<const char*>(version.data()), static_cast<qsizetype>(version.size())));
    return reading;
}

}  // namespace q8
