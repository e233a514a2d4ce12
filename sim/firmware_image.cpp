/*
 * Writes and reads the fixed header at the front of a firmware image, with both directions sharing
 * one set of offsets so that they agree on the layout.
 */
#include "sim/firmware_image.h"

#include <algorithm>
#include <array>

namespace q8sim {
namespace {

constexpr std::array<uint8_t, 4> kMagic{'Q', '8', 'F', 'W'};
constexpr uint8_t kHeaderFormat = 1;
constexpr std::size_t kFormatOffset = 4;
constexpr std::size_t kDeviceTypeOffset = 5;
constexpr std::size_t kVersionOffset = 6;
constexpr std::size_t kVersionSize = 6;

}  // namespace

std::optional<FirmwareHeader> readFirmwareHeader(std::span<const uint8_t> image) {
    // This check covers the fixed indexes below: the version ends at offset 12, inside the 16
    // bytes.
    if (image.size() < kFirmwareHeaderSize) return std::nullopt;
    if (!std::equal(kMagic.begin(), kMagic.end(), image.begin())) return std::nullopt;
    if (image[kFormatOffset] != kHeaderFormat) return std::nullopt;
    FirmwareHeader header;
    header.deviceType = image[kDeviceTypeOffset];
    const auto version = image.subspan(kVersionOffset, kVersionSize);
    header.version.assign(version.begin(), version.end());
    return header;
}

void writeFirmwareHeader(std::span<uint8_t> image, uint8_t deviceType, std::string_view version) {
    if (image.size() < kFirmwareHeaderSize) return;
    // Zeroing first also sets the reserved bytes 12 to 15, which nothing below writes.
    std::fill_n(image.begin(), kFirmwareHeaderSize, uint8_t{0});
    std::copy(kMagic.begin(), kMagic.end(), image.begin());
    image[kFormatOffset] = kHeaderFormat;
    image[kDeviceTypeOffset] = deviceType;
    version = version.substr(0, kVersionSize);
    // For "1.12" the padding is 2, so offsets 6 and 7 are blank and the text starts at 8.
    const std::size_t padding = kVersionSize - version.size();
    std::fill_n(image.begin() + kVersionOffset, padding, uint8_t{' '});
    std::copy(version.begin(), version.end(), image.begin() + kVersionOffset + padding);
}

}  // namespace q8sim
