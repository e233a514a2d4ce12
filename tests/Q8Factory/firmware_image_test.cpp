// The built-in firmware image: its size, its header and that the generator always writes the
// same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// Checks the firmware image on disk and the Python script that generates it. ReadFile() loads an
// image whole, while RunGenerator() runs the script through the shell and lets it write into a
// TempFolder that is removed when the test ends. ReadFile() gives an empty vector for a file that
// cannot be opened, so the size checks come before any access by position.
std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Returns what std::system() reports, 0 on success. The interpreter, script and output path are
// wrapped in single quotes, so they may contain spaces but no single quote. The extra text stays
// unquoted, so that the shell splits it into separate arguments.
int RunGenerator(const std::filesystem::path& output, const std::string& extra = {}) {
    // Appended piece by piece: GCC 12 warns falsely (-Warray-bounds) on a chain of + that starts
    // with a temporary, once the string header comes precompiled.
    std::string command = "'";
    for (const std::string& part :
         {std::string(Q8_PYTHON), std::string("' '"), std::string(Q8_FIRMWARE_SCRIPT),
          std::string("' --output '"), output.string(), std::string("' "), extra}) {
        command += part;
    }
    return std::system(command.c_str());
}

// Owns a fresh directory for one test. If it cannot be created the path stays empty, which the
// test has to check before using it.
class TempFolder {
  public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "q8-fw-XXXXXX").string();
        // mkdtemp() replaces the six X in place, so it needs the string's writable buffer.
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        // The overload with an error code reports failures without throwing, which matters inside
        // a destructor.
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// zlib's CRC-32, bit by bit: the slow form of the table the programs use.
uint32_t Crc32(const std::vector<uint8_t>& bytes) {
    uint32_t crc = 0xFFFFFFFFU;
    for (const uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1U) ? (crc >> 1) ^ 0xEDB88320U : crc >> 1;
    }
    return ~crc;
}

TEST(FirmwareImage, BuiltInImageIsVersion112ForDeviceType4) {
    const std::vector<uint8_t> image = ReadFile(Q8_FIRMWARE_IMAGE_PATH);
    ASSERT_EQ(image.size(), 32768U);
    const std::vector<uint8_t> header(image.begin(), image.begin() + 12);
    const std::vector<uint8_t> expected{'Q', '8', 'F', 'W', 2, 4, ' ', ' ', '1', '.', '1', '2'};
    EXPECT_EQ(header, expected);
    // Format 2: the CRC-32 of the whole image with bytes 12-15 as 0, lowest byte first.
    std::vector<uint8_t> cleared = image;
    // Byte by byte: std::fill over the vector made GCC 12 at -O3 report a write out of bounds
    // that cannot happen (-Warray-bounds).
    for (std::size_t i = 12; i < 16; ++i) cleared.at(i) = 0;
    const uint32_t crc = Crc32(cleared);
    EXPECT_EQ(Crc32({'1', '2', '3', '4', '5', '6', '7', '8', '9'}),
              0xCBF43926U);  // the check value
    EXPECT_EQ(image[12] | image[13] << 8 | image[14] << 16 | static_cast<uint32_t>(image[15]) << 24,
              crc);
    // Code up to 0x6000, erased flash after it.
    std::size_t distinct = std::set<uint8_t>(image.begin() + 16, image.begin() + 0x6000).size();
    EXPECT_GT(distinct, 200U);
    for (std::size_t i = 0x6000; i < image.size(); ++i) ASSERT_EQ(image[i], 0xFF) << i;
}

TEST(FirmwareImage, GeneratorWritesTheSameBytesEveryTime) {
    TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    ASSERT_EQ(RunGenerator(folder.path() / "again.bin"), 0);
    EXPECT_EQ(ReadFile(folder.path() / "again.bin"), ReadFile(Q8_FIRMWARE_IMAGE_PATH));

    ASSERT_EQ(RunGenerator(folder.path() / "other.bin", "--version 1.13 --device-type 5"), 0);
    const std::vector<uint8_t> other = ReadFile(folder.path() / "other.bin");
    ASSERT_EQ(other.size(), 32768U);
    EXPECT_EQ(other[5], 5);
    EXPECT_EQ(std::string(other.begin() + 6, other.begin() + 12), "  1.13");

    // Format 1: the same header without its check.
    ASSERT_EQ(RunGenerator(folder.path() / "plain.bin", "--header-format 1"), 0);
    std::vector<uint8_t> plain = ReadFile(folder.path() / "plain.bin");
    ASSERT_EQ(plain.size(), 32768U);
    EXPECT_EQ(plain[4], 1);
    EXPECT_EQ(std::vector<uint8_t>(plain.begin() + 12, plain.begin() + 16),
              std::vector<uint8_t>(4, 0));
    std::vector<uint8_t> builtIn = ReadFile(Q8_FIRMWARE_IMAGE_PATH);
    std::fill(builtIn.begin() + 12, builtIn.begin() + 16, uint8_t{0});
    plain[4] = 2;
    EXPECT_EQ(plain, builtIn);
}

}  // namespace
