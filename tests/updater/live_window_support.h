// Shared by the discovery tests: a window that loads the real device libraries (built next to
// the test programs) and talks to simulated devices on ptys, with its link settings and scan
// options set as if read at start-up.
#pragma once

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QTreeWidget>
#include <algorithm>
#include <array>
#include <memory>

#include "settings/menu_marks.h"
#include "sim_line.h"
#include "updater_test_support.h"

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

struct LiveWindowFixture : WindowFixture {
    UpdaterEnvironment LiveEnvironment() {
        UpdaterEnvironment environment = Environment();
        environment.libraries = LibraryLocations{};
        environment.libraries.folders << qEnvironmentVariable("Q8_BIN_DIR");
        return environment;
    }

    // A window with the given settings and scan options, its address list filled, no rescan
    // requested and no connection step run yet.
    frmFirmwareUpdater& CreateLive(const StoredLink& link, const ScanChoice& scan = {}) {
        frmFirmwareUpdater& w = Create(LiveEnvironment());
        AppState& s = w.State();
        s.comport = link.comport;
        s.Address = link.address;
        s.BaudRateCode = link.baudCode;
        s.Parity = link.parity;
        s.ActiveProtocol = link.protocol;
        s.ScanProtocol = scan.protocols;
        s.ScanBaudRate = scan.baudRates;
        s.ScanParity = scan.parities;
        s.ScanAllAddress = scan.allAddresses;
        s.ScanSpecificAddress = !scan.allAddresses;
        ShowFramingMarks(w.Controls(), link.protocol);
        ShowBaudRateMark(w.Controls(), link.baudCode);
        // As start-up leaves them.
        for (QLabel* label :
             {w.Controls().lblProductID, w.Controls().lblDeviceType, w.Controls().lblSerialNo,
              w.Controls().lblVersion, w.Controls().lblAngle[2], w.Controls().lblTemperature}) {
            label->setText(QStringLiteral("-"));
        }
        w.FillAddressList();
        s.OkToScan = false;
        return w;
    }
};

inline QStringList LogLines(const frmFirmwareUpdater& w) {
    QStringList lines;
    const QTreeWidget* list = w.Controls().lvStatus;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        lines << list->topLevelItem(i)->text(ActivityLog::Description);
    }
    return lines;
}

inline QStringList TestingLines(const frmFirmwareUpdater& w) {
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
