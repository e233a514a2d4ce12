// Times Q8_UpdateFirmware against a simulated device that paces the line at the wire rate, and
// compares it with the wire-time floor: 65,536 bytes of packets at 10 bits a byte (5.69 s at
// 115200 bit/s, 68.3 s at 9600). The library must keep the wire busy: it never waits for a
// packet to drain before writing the next, so the whole transfer should stay within 2 % of the
// floor (which includes the 100 ms the library waits before it reads the device's sum).
//
// The simulator paces what the device receives and sends; the host's UART, which a pty does not
// have, is modeled in this program (modeled_uart.h): a write to the port returns when its bytes
// fit a 116-byte transmit queue draining at the baud rate.
//
// usage: q8factory_update_bench [--rate 115200|9600|all] [--image FILE]
// Exit code: 0 goal met, 1 a transfer failed, 2 bad arguments, 3 slower than the goal.
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "Q8Factory.h"
#include "modeled_uart.h"
#include "sim/port_dir.h"
#include "sim/simulator.h"

namespace {

constexpr uint8_t kPort = 1;
constexpr uint8_t kAddress = 1;
constexpr double kGoal = 0.02;
constexpr double kBitsPerByte = 10.0;
constexpr double kWireBytes = Q8_FIRMWARE_IMAGE_SIZE / 4 * 8;  // 8192 packets of 8 bytes

struct Rate {
    int baudCode;
    int bitsPerSecond;
};
constexpr Rate kRates[] = {{0, 115200}, {4, 9600}};

using q8sim::PortDir;

long peakKiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// One paced transfer at one rate; returns false when the library reported a failure.
bool runAt(const Rate& rate, const std::vector<uint8_t>& image, bool& goalMet) {
    PortDir dir;
    q8sim::DeviceConfig device;
    device.address = kAddress;
    device.baudCode = rate.baudCode;
    q8sim::SimulatorOptions options;
    options.portDir = dir.path();
    options.portNumber = kPort;
    options.pace = true;
    q8sim::Simulator sim(options, {device});
    q8bench::modelUart(sim.slavePath());

    Q8StatusCode status = Q8_InitComm(kPort, rate.baudCode);
    if (status == 0) status = Q8_EnableFirmwareUpdate(kPort, kAddress);
    if (status == 0) status = Q8_EraseFlash(kPort, kAddress);
    if (status != 0) {
        std::printf("%6d bit/s: preparing the flash failed with status %d\n", rate.bitsPerSecond,
                    status);
        Q8_CloseComm(kPort);
        return false;
    }
    const long peakBefore = peakKiB();
    const auto start = std::chrono::steady_clock::now();
    status = Q8_UpdateFirmware(kPort, kAddress, image.data());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    Q8_CloseComm(kPort);
    const double waited = q8bench::uartWaitSeconds();
    const std::chrono::duration<double> onWire = q8bench::uartWireFree() - start;
    q8bench::modelUart({});

    const double floor = kWireBytes * kBitsPerByte / rate.bitsPerSecond;
    const double over = took.count() / floor - 1.0;
    const bool met = status == 0 && over <= kGoal;
    goalMet = goalMet && met;
    std::printf(
        "%6d bit/s: %.3f s, floor %.3f s, %+.2f %% (goal within %.0f %%: %s), status %d; "
        "the last packet left the wire after %.3f s (%+.2f %%), the library waited %.3f s for "
        "room on it; peak memory %ld KiB before the transfer, %ld KiB after\n",
        rate.bitsPerSecond, took.count(), floor, over * 100.0, kGoal * 100.0,
        met ? "met" : "missed", status, onWire.count(), (onWire.count() / floor - 1.0) * 100.0,
        waited, peakBefore, peakKiB());
    std::fflush(stdout);
    return status == 0;
}

int usage() {
    std::fputs("usage: q8factory_update_bench [--rate 115200|9600|all] [--image FILE]\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string rate = "all";
    std::filesystem::path imagePath = Q8_FIRMWARE_IMAGE_PATH;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (i + 1 >= argc) return usage();
        if (arg == "--rate") {
            rate = argv[++i];
        } else if (arg == "--image") {
            imagePath = argv[++i];
        } else {
            return usage();
        }
    }
    std::ifstream in(imagePath, std::ios::binary);
    std::vector<uint8_t> image{std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()};
    if (image.size() < Q8_FIRMWARE_IMAGE_SIZE) {
        std::fprintf(stderr, "q8factory_update_bench: %s is not a %d-byte image\n",
                     imagePath.c_str(), Q8_FIRMWARE_IMAGE_SIZE);
        return 1;
    }

    bool allOk = true;
    bool goalMet = true;
    bool ranAny = false;
    for (const Rate& r : kRates) {
        if (rate != "all" && rate != std::to_string(r.bitsPerSecond)) continue;
        ranAny = true;
        allOk = runAt(r, image, goalMet) && allOk;
    }
    if (!ranAny) return usage();
    if (!allOk) return 1;
    return goalMet ? 0 : 3;
}
