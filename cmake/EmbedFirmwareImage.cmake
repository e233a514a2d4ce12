# cmake -DINPUT=image.bin -DOUTPUT=image.cpp -P EmbedFirmwareImage.cmake
# Writes the firmware image as a C++ array definition (q8::kBuiltInFirmwareImageBytes), so that
# the program carries it. The image must be exactly 32768 bytes.
file(SIZE "${INPUT}" size)
if(NOT size EQUAL 32768)
    message(FATAL_ERROR "${INPUT}: ${size} bytes; a firmware image is 32768 bytes")
endif()
file(READ "${INPUT}" hex HEX)
file(SHA256 "${INPUT}" sha256)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," sha256 "${sha256}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from the built-in firmware image at build time. Do not edit.\n"
"#include \"update/built_in_image.h\"\n\n"
"namespace q8 {\n\n"
"alignas(4) const std::uint8_t kBuiltInFirmwareImageBytes[kBuiltInFirmwareImageSize] = {\n"
"${bytes}};\n\n"
"const std::uint8_t kBuiltInFirmwareImageSha256[32] = {\n${sha256}};\n\n"
"}  // namespace q8\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
