// Shared by the discovery tests: the updater's core on the real device libraries (built next to
// the test programs), talking to simulated devices on ptys, with its link settings and scan
// options read at start-up from a settings file.
#pragma once

#include <QElapsedTimer>
#include <algorithm>
#include <array>
#include <functional>
#include <memory>

#include "core/persisted_settings.h"
#include "core_test_support.h"
#include "sim_line.h"

namespace q8::test {

// The settings a window starts from.
struct StoredLink {
    std::uint8_t comport = 1;
    std::uint8_t address = 127;
    std::int32_t baudCode = 0;
    std::int32_t parity = 0;
    std::int32_t protocol = 0;
};

struct ScanChoice {
    std::array<bool, 5> protocols{true, true, false, false, false};
    std::array<bool, 5> baudRates{true, true, true, true, true};
    std::array<bool, 5> parities{true, false, true, false, false};
    bool allAddresses = false;
};

// Scan options with exactly the listed codes enabled.
inline std::array<bool, 5> Only(std::initializer_list<int> codes) {
    std::array<bool, 5> enabled{};
    for (int code : codes) enabled.at(static_cast<std::size_t>(code)) = true;
    return enabled;
}

struct LiveCoreFixture : CoreFixture {
    std::function<void(int milliseconds)> wait;  // set: the cores' waits go here

    UpdaterEnvironment LiveEnvironment() {
        UpdaterEnvironment environment = Environment();
        environment.libraries = LibraryLocations{};
        environment.libraries.folders << qEnvironmentVariable("Q8_BIN_DIR");
        return environment;
    }

    // A core that read the given settings and scan options at start-up, its address list
    // filled, no rescan requested and no connection step run yet.
    // library: a scripted library in place of the real one.
    UpdaterCore& CreateLive(const StoredLink& link, const ScanChoice& scan = {},
                            DeviceLibraryApi* library = nullptr) {
        StoredSettings stored;
        stored.comport = link.comport;
        stored.Address = link.address;
        stored.BaudRateCode = link.baudCode;
        stored.Parity = link.parity;
        stored.ActiveProtocol = link.protocol;
        stored.ScanProtocol = scan.protocols;
        stored.ScanBaudRate = scan.baudRates;
        stored.ScanParity = scan.parities;
        stored.ScanAllAddress = scan.allAddresses;
        stored.LogPath = folder.path();
        SettingsStore store(SettingsFile());
        q8::WriteSettings(stored, store);
        if (store.Save()) qFatal("cannot write the test's settings");

        UpdaterEnvironment environment = LiveEnvironment();
        environment.library = library;
        environment.wait = wait;
        UpdaterCore& live = Create(environment);
        live.LoadSettings();
        live.SetOkToScan(false);
        return live;
    }
};

inline QStringList TestingLines(const UpdaterCore& w) {
    QStringList lines = LogLines(w);
    lines.removeIf([](const QString& line) { return !line.startsWith("Testing address "); });
    return lines;
}

// The log line of one probe.
inline QString Testing(int address, int port, const char* baud, const char* parity,
                       const char* protocol) {
    return QStringLiteral("Testing address %1 on COM%2, %3, %4, 8, 1, %5.")
        .arg(address)
        .arg(port)
        .arg(QLatin1String(baud), QLatin1String(parity), QLatin1String(protocol));
}

// Frames the line saw for one framing, address and line setting.
inline std::size_t FramesTo(const std::vector<q8sim::ReceivedFrame>& frames, int protocol,
                            std::uint8_t address, int baudCode, int parity) {
    return static_cast<std::size_t>(
        std::count_if(frames.begin(), frames.end(), [&](const q8sim::ReceivedFrame& f) {
            if (f.bytes.size() < 2 || f.bytes[0] != address) return false;
            if (f.baudCode != baudCode || f.parity != parity) return false;
            const bool modbus = f.bytes[1] == 0x6E;
            return modbus == (protocol == 1);
        }));
}

// A failed probe is two angle reads, each a transaction of two attempts that wait for the reply
// under 150 ms time-outs: 4 * (4 * 18 + 150) ms in the Standard framing, 4 * (4 * 20 + 150) ms
// in Modbus.
inline constexpr int kStandardReadMs = 2 * (4 * 18 + 150);
inline constexpr int kModbusReadMs = 2 * (4 * 20 + 150);
inline constexpr int kStandardProbeMs = 2 * kStandardReadMs;
inline constexpr int kModbusProbeMs = 2 * kModbusReadMs;

}  // namespace q8::test
