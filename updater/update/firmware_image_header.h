// The header this project's firmware images carry (scripts/make_firmware_image.py writes it), as
// the updater reads it before anything is sent:
//
//   offset  size  content
//   0       4     magic "Q8FW"
//   4       1     header format: 2 (checked) or 1 (no check)
//   5       1     device type the firmware is for
//   6       6     version text, right-aligned, blank-padded ("  1.12")
//   12      4     format 2: CRC-32 of the whole image, lowest byte first; format 1: 0
//
// The CRC-32 is zlib's (reflected polynomial 0xEDB88320, start 0xFFFFFFFF, final XOR
// 0xFFFFFFFF) over all 32768 bytes with bytes 12-15 taken as 0. A file without the magic is a
// raw image: nothing says what it is for.
#pragma once

#include <QString>
#include <cstdint>
#include <span>

namespace q8 {

inline constexpr std::size_t kImageHeaderBytes = 16;
inline constexpr int kImageFormatWithoutCheck = 1;
inline constexpr int kImageFormatChecked = 2;

struct ImageHeader {
    int format = 0;
    std::uint8_t deviceType = 0;
    QString version;  // blanks at both ends trimmed
};

struct ImageHeaderReading {
    enum class Kind {
        Checked,     // format 2 and its CRC matches: type and version hold for the whole image
        Unchecked,   // format 1: a type and a version, but nothing covers the content
        Headerless,  // no magic: a raw image, its type and version unknown
        Damaged,     // the magic, but a format not known or a CRC that does not match
        WrongSize,   // not one image long
    };
    Kind kind = Kind::WrongSize;
    ImageHeader header;  // Checked and Unchecked
    QString problem;     // Damaged and WrongSize: what is wrong, without the image's name
};

ImageHeaderReading ReadImageHeader(std::span<const std::uint8_t> image);

// The CRC-32 a format-2 header carries for image (its bytes 12-15 taken as 0).
std::uint32_t ImageCrc32(std::span<const std::uint8_t> image);

}  // namespace q8
