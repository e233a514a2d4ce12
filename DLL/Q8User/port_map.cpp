/*
 * Turns a COM port number into a device path and reads the URL from a port entry that is a plain
 * file. ResolvePortDevice only chooses a path and opens nothing; PortEntryUrl takes such a path
 * and tells a network port from a device. No state is kept: outside Windows the environment and
 * the port directory are consulted again on each call, so a changed entry takes effect at the next
 * lookup.
 */
#include "port_map.h"

#include <fstream>
#include <string>

#include "platform/net/network_address.h"

namespace q8user {

std::optional<std::string> PortEntryUrl(const std::filesystem::path& entry) {
    std::error_code error;
    // Follows links, so a link to a serial device is turned away here, before the open below.
    const auto status = std::filesystem::status(entry, error);
    if (error || !std::filesystem::is_regular_file(status)) return std::nullopt;
    const auto size = std::filesystem::file_size(entry, error);
    if (error || size > kMostUrlEntryBytes) return std::nullopt;
    std::ifstream file(entry, std::ios::binary);
    std::string line;
    if (!file || !std::getline(file, line)) return std::nullopt;
    // The file is read in binary and getline removes only the '\n', so a CRLF file leaves a '\r'
    // to trim.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!line.empty() && blank(line.back())) line.pop_back();
    size_t first = 0;
    while (first < line.size() && blank(line[first])) ++first;
    line.erase(0, first);
    if (!platform::net::IsNetworkName(line)) return std::nullopt;
    return line;
}

}  // namespace q8user

#if defined(_WIN32)

namespace q8user {

namespace {

constexpr unsigned kHighestPort = 255;

}  // namespace

std::optional<std::filesystem::path> DefaultPortDevice(unsigned port) {
    if (port == 0 || port > kHighestPort) return std::nullopt;
    // The device namespace form reaches COM10 and above as well as COM1 to COM9.
    return std::filesystem::path(L"\\\\.\\COM" + std::to_wstring(port));
}

std::optional<std::filesystem::path> ResolvePortDevice(unsigned port) {
    return DefaultPortDevice(port);
}

}  // namespace q8user

#else

#include <sys/stat.h>

#include <cstdlib>

namespace q8user {

namespace {

std::string EntryName(unsigned port) {
    return "COM" + std::to_string(port);
}

// True when the directory holds an entry of that name (a dangling link counts: the device is
// assigned but gone, and opening it must fail rather than fall back to another device).
bool HasEntry(const std::filesystem::path& entry) {
    struct stat info {};
    // lstat examines the link itself; stat would follow it and report a dangling one as missing.
    return ::lstat(entry.c_str(), &info) == 0;
}

std::optional<std::filesystem::path> UserPortDirectory() {
    // An empty variable counts as unset; otherwise the result would be a path relative to the
    // working directory.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config != '\0')
        return std::filesystem::path(config) / "q8" / "ports";
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return std::filesystem::path(home) / ".config" / "q8" / "ports";
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> DefaultPortDevice(unsigned port) {
    struct Range {
        unsigned first;
        const char* prefix;
    };
    static constexpr Range kRanges[] = {{1, "/dev/ttyS"}, {33, "/dev/ttyUSB"}, {65, "/dev/ttyACM"}};
    for (const Range& range : kRanges) {
        // Each range spans 32 ports: 40 lies in 33 to 64, and 40 - 33 gives /dev/ttyUSB7. Port 0
        // and ports above 96 match none.
        if (port >= range.first && port < range.first + 32)
            return std::filesystem::path(range.prefix + std::to_string(port - range.first));
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> ResolvePortDevice(unsigned port) {
    if (const char* override_dir = std::getenv("Q8_PORT_DIR"); override_dir != nullptr) {
        auto entry = std::filesystem::path(override_dir) / EntryName(port);
        // A variable that is set but empty yields nothing, without trying the user's directory or
        // the built-in nodes.
        if (*override_dir != '\0' && HasEntry(entry)) return entry;
        return std::nullopt;
    }
    if (auto directory = UserPortDirectory()) {
        auto entry = *directory / EntryName(port);
        if (HasEntry(entry)) return entry;
    }
    return DefaultPortDevice(port);
}

}  // namespace q8user

#endif
