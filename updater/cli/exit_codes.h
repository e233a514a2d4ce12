// The exit codes of q8ctl: what a script can rely on. Listed in `q8ctl --help` and the README.
#pragma once

namespace q8::cli {

enum ExitCode : int {
    kDone = 0,
    kFailed = 1,            // an unexpected fault (a missing device library, a bug)
    kUsage = 2,             // unknown command or option, bad value
    kNoDevice = 3,          // no device found at the settings tried
    kRefused = 4,           // the device refused a command
    kLinkError = 5,         // the port cannot be opened, the device stopped answering, or its
                            // answers did not agree from one read to the next
    kMismatch = 6,          // what was read back differs from what was written
    kFileError = 7,         // a backup or journal file cannot be read or written
    kImageRefused = 8,      // the image refused before the erase (nothing was sent to the device)
    kSignatureRefused = 9,  // a trusted key is configured and the image is not signed by one
    kInterrupted = 130,     // Ctrl+C
};

inline constexpr const char* kExitCodeHelp =
    "Exit codes:\n"
    "  0    done\n"
    "  1    unexpected fault (e.g. the device libraries cannot be loaded)\n"
    "  2    usage error: unknown command or option, bad value\n"
    "  3    no device found\n"
    "  4    the device refused a command\n"
    "  5    link error: the port cannot be opened (busy, no permission), the device stopped "
    "answering, or no two of its reads agreed\n"
    "  6    verification mismatch: what was read back differs from what was written\n"
    "  7    backup, journal or image file error (a file that cannot be read or written)\n"
    "  8    image refused before the erase: not 32768 bytes, damaged (its CRC-32 does not\n"
    "       match), for another device type, older than the device's firmware (without\n"
    "       --force), or without a checked header (without --raw); nothing was sent\n"
    "  9    signature refused before the erase: a trusted key is configured and the image is\n"
    "       not signed, signed by an unknown key, or its signature does not match (without\n"
    "       --allow-unsigned); nothing was sent\n"
    "  130  interrupted (Ctrl+C)\n";

}  // namespace q8::cli
