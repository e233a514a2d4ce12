// Why a port gave no device, in plain words: from what the probes of a connection step saw on
// it (opened or not, bytes or not, an answer or not) and, for a port the probes could not open,
// from an access check of its device (missing, no permission, held by another program) or, for
// a port behind a serial server, from a connect of the updater's own to that server.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "Q8User.h"
#include "device/network_port_check.h"
#include "device/port_access.h"

namespace q8 {

// What the probes of one connection step saw on one port.
struct ProbeEvidence {
    bool opened = false;          // the device library opened the port at least once
    Q8StatusCode openStatus = 0;  // the last refusal to open it
    QString bytesAt;              // the first settings that brought bytes but no valid frame
    QString answeredAt;           // the settings a device answered at
};

enum class PortVerdict {
    NoSuchDevice,  // the number names no device, or the device is not there
    NoPermission,  // the device is there and this user may not open it
    Busy,          // another program holds it
    NotUsable,     // it opens, but the device library refused it (not a serial device?)
    Unreachable,   // a port behind a serial server that cannot be reached or will not talk
    Silent,        // opened, and not a byte came back at any setting tried
    NoValidFrame,  // bytes came back, but never a valid frame
    Answers,       // a device answers
};

struct PortFinding {
    std::uint16_t port = 0;
    PortVerdict verdict = PortVerdict::NoSuchDevice;
    QString text;  // "COM5: ..." one line in plain words
};

// "address 127, 9600, even, 8, 1, Standard"
QString ProbeSettingsText(std::uint8_t address, std::int32_t baudCode, std::int32_t parity,
                          std::int32_t protocol);

// network: how a port behind a serial server the library could not open is checked.
PortFinding DiagnosePort(std::uint16_t port, const ProbeEvidence& evidence,
                         const DeviceOpenCheck& open = OpenAndLockDevice,
                         const NetworkCheckOptions& network = {});

// The key of the summary line of a scan of every port (no port is 0).
inline constexpr std::uint16_t kEveryPortKey = 0;

// The findings of a connection step that found nothing, one per port it probed, each line handed
// to report with its port: of a scan of every port only the ports with a device, and one
// summary line (kEveryPortKey) when none of them names a device.
std::vector<PortFinding> DiagnosePorts(
    const std::map<std::uint16_t, ProbeEvidence>& evidence, bool everyPort,
    const DeviceOpenCheck& open,
    const std::function<void(std::uint16_t key, const QString& text)>& report,
    const NetworkCheckOptions& network = {});

}  // namespace q8
