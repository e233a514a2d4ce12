// The built-in firmware image: its size, its header and that the generator always writes the
// same bytes.
#include <gtest/gtest.h>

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

TEST(FirmwareImage, BuiltInImageIsVersion112ForDeviceType4) {
    const std::vector<uint8_t> image = ReadFile(Q8_FIRMWARE_IMAGE_PATH);
    ASSERT_EQ(image.size(), 32768U);
    // Byte 5 holds the device type and bytes 6 to 11 the version, padded with spaces on the left
    // to six characters.
    const std::vector<uint8_t> header(image.begin(), image.begin() + 16);
    const std::vector<uint8_t> expected{'Q', '8', 'F', 'W', 1, 4, ' ', ' ',
                                        '1', '.', '1', '2', 0, 0, 0,   0};
    EXPECT_EQ(header, expected);
    // Code up to 0x6000, erased flash after it.
    std::size_t distinct = std::set<uint8_t>(image.begin() + 16, image.begin() + 0x6000).size();
    EXPECT_GT(distinct, 200U);
    for (std::size_t i = 0x6000; i < image.size(); ++i) ASSERT_EQ(image[i], 0xFF) << i;
}

TEST(FirmwareImage, GeneratorWritesTheSameBytesEveryTime) {
    TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    ASSERT_EQ(RunGenerator(folder.path() / "again.bin"), 0);
    // Compares with the built-in image, so a change to the script without a regenerated image
    // fails here too.
    EXPECT_EQ(ReadFile(folder.path() / "again.bin"), ReadFile(Q8_FIRMWARE_IMAGE_PATH));

    ASSERT_EQ(RunGenerator(folder.path() / "other.bin", "--version 1.13 --device-type 5"), 0);
    const std::vector<uint8_t> other = ReadFile(folder.path() / "other.bin");
    ASSERT_EQ(other.size(), 32768U);
    EXPECT_EQ(other[5], 5);
    EXPECT_EQ(std::string(other.begin() + 6, other.begin() + 12), "  1.13");
}

}  // namespace
