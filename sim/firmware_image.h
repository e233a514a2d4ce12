// The header of a Q8 firmware image, as the firmware generator writes it and a device reads it
// when it starts the image it was sent:
//
//   offset  size  content
//   0       4     magic "Q8FW"
//   4       1     header format, 1 or 2
//   5       1     device type the firmware is for
//   6       6     version text as the device reports it (right-aligned, blank-padded: "  1.12")
//   12      4     format 2: CRC-32 (zlib's) of the whole image with these four bytes taken as 0,
//                 lowest byte first; format 1: 0, nothing covers the content
//
// Everything after the header is code and erased flash. An image without this header, or a
// format-2 image whose CRC does not match (damaged), still transfers; the device then reports the
// version kUnknownFirmwareVersion.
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
    uint8_t format = 0;
    uint8_t deviceType = 0;
    std::string version;  // six characters
};

// The header of a whole image; nullopt without one, with a format it does not know, or (format
// 2) with a CRC that does not match the content.
std::optional<FirmwareHeader> readFirmwareHeader(std::span<const uint8_t> image);
// The CRC-32 a format-2 header carries for this image (bytes 12-15 taken as 0).
uint32_t firmwareImageCrc(std::span<const uint8_t> image);
// Writes a header into the first bytes of a whole image (for making test images of other
// versions), after the rest of the image is in place: a format-2 header's CRC covers it. The
// version is right-aligned in its six characters (cut to six).
void writeFirmwareHeader(std::span<uint8_t> image, uint8_t deviceType, std::string_view version,
                         uint8_t format = 2);

}  // namespace q8sim

#endif
