// The header of a Q8 firmware image, as the firmware generator writes it and a device reads it
// when it starts the image it was sent:
//
//   offset  size  content
//   0       4     magic "Q8FW"
//   4       1     header format, 1
//   5       1     device type the firmware is for
//   6       6     version text as the device reports it (right-aligned, blank-padded: "  1.12")
//   12      4     reserved, 0
//
// Everything after the header is code and erased flash. An image without this header still
// transfers; the device then reports the version kUnknownFirmwareVersion.
#ifndef Q8SIM_FIRMWARE_IMAGE_H
#define Q8SIM_FIRMWARE_IMAGE_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace q8sim {

inline constexpr std::size_t kFirmwareHeaderSize = 16;
inline constexpr std::string_view kUnknownFirmwareVersion = "  0.00";

struct FirmwareHeader {
    uint8_t deviceType = 0;
    std::string version;  // six characters
};

std::optional<FirmwareHeader> readFirmwareHeader(std::span<const uint8_t> image);
// Writes a header into the first bytes of an image (for making test images of other versions).
// The version is right-aligned in its six characters (cut to six).
void writeFirmwareHeader(std::span<uint8_t> image, uint8_t deviceType, std::string_view version);

}  // namespace q8sim

#endif
