// q8demo: finds a Q8 device on one COM port through libQ8User, shows its identity and follows
// its live angles for a while. A first look at the library without the updater window.
#include <Q8User.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

namespace {

// These defaults stand for whatever the command line leaves out: COM1 at code 4 (9600 baud), no
// parity, and address 126, which reaches any device.
struct Options {
    int port = 1;
    int baudCode = 4;
    int protocol = 0;
    int parity = 0;
    int address = 0x7E;
    int seconds = 5;
};

void printUsage() {
    std::puts(
        "usage: q8demo [--port N] [--baud CODE] [--protocol 0|1] [--parity CODE]\n"
        "              [--address A] [--seconds S]\n"
        "Reads the identity and live angles of the Q8 device on COM<N>.\n"
        "Baud codes 0..4 = 115200, 57600, 38400, 19200, 9600; parity codes 0..4 = none, odd,\n"
        "even, mark, space; address 126 reaches whatever device is on the line.");
}

// Base 0 lets strtol take 0x7E as well as 126, and reads a leading zero as octal, so 010 is 8. An
// empty text or trailing characters are refused, and out keeps its old value on failure.
bool parseInt(const char* text, int low, int high, int& out) {
    char* end = nullptr;
    long value = std::strtol(text, &end, 0);
    if (end == text || *end != '\0' || value < low || value > high) return false;
    out = static_cast<int>(value);
    return true;
}

// Apart from help, each option takes the next argument as its value, and a last option without one
// is refused. An unknown name matches none of the tests, so ok stays false and it is refused too.
bool parseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            printUsage();
            std::exit(0);
        }
        if (i + 1 >= argc) return false;
        const char* value = argv[++i];
        bool ok = false;
        if (arg == "--port") ok = parseInt(value, 1, 255, options.port);
        if (arg == "--baud") ok = parseInt(value, 0, 4, options.baudCode);
        if (arg == "--protocol") ok = parseInt(value, 0, 1, options.protocol);
        if (arg == "--parity") ok = parseInt(value, 0, 4, options.parity);
        if (arg == "--address") ok = parseInt(value, 0, 255, options.address);
        if (arg == "--seconds") ok = parseInt(value, 0, 3600, options.seconds);
        if (!ok) {
            std::fprintf(stderr, "q8demo: bad value for %s: %s\n", argv[i - 1], value);
            return false;
        }
    }
    return true;
}

std::string sixChars(const uint8_t* field) {
    // The length is given outright because a field that uses all six bytes has no closing zero.
    return std::string(reinterpret_cast<const char*>(field), 6);
}

}  // namespace

// Exits with 2 for a bad command line, 1 when the port, the device or at least one reading failed,
// and 0 otherwise.
int main(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, options)) {
        printUsage();
        return 2;
    }
    // parseInt has already held both values to at most 255, so the casts lose nothing.
    const auto port = static_cast<uint8_t>(options.port);
    const auto address = static_cast<uint8_t>(options.address);

    Q8StatusCode status = Q8_InitCommSettingProtocolAndParity(
        port, options.protocol, options.baudCode, static_cast<uint8_t>(options.parity));
    if (status != 0) {
        std::fprintf(stderr, "q8demo: cannot open COM%d: status %d\n", options.port, status);
        return 1;
    }

    uint32_t serial = 0;
    uint8_t version[6] = {};
    uint8_t product[6] = {};
    uint16_t calibration = 0;
    status = Q8_GetDeviceInfo(port, address, &serial, version, product, &calibration);
    if (status != 0) {
        std::fprintf(stderr, "q8demo: no device answered on COM%d: status %d\n", options.port,
                     status);
        Q8_CloseComm(port);
        return 1;
    }
    std::printf("device on COM%d: serial %u, firmware \"%s\", product \"%s\", calibration %04X\n",
                options.port, serial, sixChars(version).c_str(), sixChars(product).c_str(),
                calibration);

    int failures = 0;
    // A steady clock keeps the run's length right even if the system time is changed meanwhile.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(options.seconds);
    // The test comes last, so --seconds 0 still gives one reading. With the default 5 seconds and
    // a pause of 500 ms there are at most ten.
    do {
        double a0 = 0, a1 = 0, a2 = 0, temperature = 0;
        status = Q8_GetAllAngles(port, address, &a0, &a1, &a2, &temperature);
        if (status == 0) {
            std::printf("angles %9.3f %9.3f %9.3f   temperature %6.2f C   (%.2f ms)\n", a0, a1, a2,
                        temperature, Q8_GetLastTransactionTime() * 1000.0);
        } else {
            ++failures;
            std::printf("reading failed: status %d\n", status);
        }
        // Output to a pipe or file is normally held back in a buffer; flushing shows each reading
        // as it is taken.
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    } while (std::chrono::steady_clock::now() < end);

    Q8_CloseComm(port);
    return failures == 0 ? 0 : 1;
}
