/*
 * Reads, checks and writes the 16-byte header at the front of a firmware image. Reader and writer
 * share the same offsets and CRC routine, so a format-2 header written here reads back as valid as
 * long as the image does not change afterwards. The CRC table is built at compile time and no
 * state is kept between calls.
 */
#include "sim/firmware_image.h"

#include <algorithm>
#include <array>

namespace q8sim {
namespace {

constexpr std::array<uint8_t, 4> kMagic{'Q', '8', 'F', 'W'};
constexpr uint8_t kPlainFormat = 1;
constexpr uint8_t kCheckedFormat = 2;
constexpr std::size_t kFormatOffset = 4;
constexpr std::size_t kDeviceTypeOffset = 5;
constexpr std::size_t kVersionOffset = 6;
constexpr std::size_t kVersionSize = 6;
constexpr std::size_t kCrcOffset = 12;
constexpr std::size_t kCrcSize = 4;

// zlib's CRC-32: reflected polynomial 0xEDB88320, start and final XOR 0xFFFFFFFF.
constexpr std::array<uint32_t, 256> kCrcTable = [] {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < table.size(); ++n) {
        uint32_t c = n;
        // Eight shifts give one byte's effect on the CRC: 128 reaches 1 after seven, and the
        // eighth makes the entry 0xEDB88320.
        for (int bit = 0; bit < 8; ++bit) c = (c & 1U) ? 0xEDB88320U ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}();

// Lowest byte first; the image must already be known to hold a whole header.
uint32_t storedCrc(std::span<const uint8_t> image) {
    uint32_t crc = 0;
    for (std::size_t i = 0; i < kCrcSize; ++i) {
        crc |= static_cast<uint32_t>(image[kCrcOffset + i]) << (8 * i);
    }
    return crc;
}

}  // namespace

uint32_t firmwareImageCrc(std::span<const uint8_t> image) {
    uint32_t crc = 0xFFFFFFFFU;
    for (std::size_t i = 0; i < image.size(); ++i) {
        const bool inField = i >= kCrcOffset && i < kCrcOffset + kCrcSize;
        // Counting the field as 0 gives the same CRC before and after it is filled in.
        const uint8_t byte = inField ? 0 : image[i];
        crc = kCrcTable[(crc ^ byte) & 0xFFU] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFU;
}

std::optional<FirmwareHeader> readFirmwareHeader(std::span<const uint8_t> image) {
    // The fixed offsets read below all lie within this size.
    if (image.size() < kFirmwareHeaderSize) return std::nullopt;
    if (!std::equal(kMagic.begin(), kMagic.end(), image.begin())) return std::nullopt;
    const uint8_t format = image[kFormatOffset];
    if (format != kPlainFormat && format != kCheckedFormat) return std::nullopt;
    // A damaged image: the device finds its check wrong and runs it as one without a header.
    if (format == kCheckedFormat && storedCrc(image) != firmwareImageCrc(image)) {
        return std::nullopt;
    }
    FirmwareHeader header;
    header.format = format;
    header.deviceType = image[kDeviceTypeOffset];
    const auto version = image.subspan(kVersionOffset, kVersionSize);
    header.version.assign(version.begin(), version.end());
    return header;
}

void writeFirmwareHeader(std::span<uint8_t> image, uint8_t deviceType, std::string_view version,
                         uint8_t format) {
    if (image.size() < kFirmwareHeaderSize) return;
    // Also clears the CRC field, which format 1 leaves at 0.
    std::fill_n(image.begin(), kFirmwareHeaderSize, uint8_t{0});
    std::copy(kMagic.begin(), kMagic.end(), image.begin());
    image[kFormatOffset] = format;
    image[kDeviceTypeOffset] = deviceType;
    // Cutting first keeps the padding subtraction from wrapping; "1.12" gets two blanks.
    version = version.substr(0, kVersionSize);
    const std::size_t padding = kVersionSize - version.size();
    std::fill_n(image.begin() + kVersionOffset, padding, uint8_t{' '});
    std::copy(version.begin(), version.end(), image.begin() + kVersionOffset + padding);
    if (format != kCheckedFormat) return;
    // Must come after the other header fields, since the CRC covers them too.
    const uint32_t crc = firmwareImageCrc(image);
    for (std::size_t i = 0; i < kCrcSize; ++i) {
        image[kCrcOffset + i] = static_cast<uint8_t>(crc >> (8 * i));
    }
}

}  // namespace q8sim
