// Resolves a COM port number to the device that serves it: the libraries' rule, which the
// updater's port checks follow as well.
//
// On Windows, COM<n> is the device \\.\COM<n> (1..255). Elsewhere a port directory holds entries
// named COM<n>, each a symlink to a serial device. When the environment variable Q8_PORT_DIR is
// set, that directory alone decides. Otherwise the user's
// ${XDG_CONFIG_HOME:-$HOME/.config}/q8/ports is read first, and a number without an entry there
// falls back to the usual device nodes: COM1-32 = /dev/ttyS0-31, COM33-64 = /dev/ttyUSB0-31,
// COM65-96 = /dev/ttyACM0-31.
//
// An entry may also name a port behind a serial server: a regular file (or a link to one) whose
// first line is its URL, for example a file COM40 holding "rfc2217://plant-gw:4001"
// (platform/net/network_address.h).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace q8user {

// The device path of COM<port>, or nothing when no device is assigned to that number.
std::optional<std::filesystem::path> ResolvePortDevice(unsigned port);

// The URL an entry holds when it names a network port: its first line, without surrounding
// blanks, when the entry is a regular file of at most kMostUrlEntryBytes whose first line
// starts with a network scheme. Nothing for a device, a missing entry or any other file.
inline constexpr std::size_t kMostUrlEntryBytes = 4096;
std::optional<std::string> PortEntryUrl(const std::filesystem::path& entry);

// The built-in fallback alone (no port directory consulted).
std::optional<std::filesystem::path> DefaultPortDevice(unsigned port);

}  // namespace q8user
