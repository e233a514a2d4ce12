// The firmware image this program carries: 32768 bytes of the release named by
// CarriedFirmwareVersion, for the device type SupportedDeviceType. Made at build time from the
// project's image script and compiled into the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace q8 {

inline constexpr std::size_t kBuiltInFirmwareImageSize = 32768;
extern const std::uint8_t kBuiltInFirmwareImageBytes[kBuiltInFirmwareImageSize];
// The SHA-256 of those bytes, taken from the image file at build time: the built-in image needs
// no signature, it is trusted by this hash.
extern const std::uint8_t kBuiltInFirmwareImageSha256[32];

inline std::span<const std::uint8_t, kBuiltInFirmwareImageSize> BuiltInFirmwareImage() {
    return std::span<const std::uint8_t, kBuiltInFirmwareImageSize>(kBuiltInFirmwareImageBytes);
}

}  // namespace q8
