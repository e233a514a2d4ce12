/*
 * Turns what the probes saw on a port into one verdict and one line of text. DiagnosePort first
 * uses the probes' own evidence and looks at the device itself only when no probe opened it. That
 * access check leads either to FromAccess for a local device or to NetworkFinding, which tries the
 * server behind a URL. DiagnosePorts does this for each port of a step and passes the lines to
 * report as it goes, so a caller sees them before the whole list is returned.
 */
#include "device/port_diagnosis.h"

#include <algorithm>

#include "core/code_texts.h"
#include "device/network_port_name.h"

namespace q8 {

namespace {

// text is appended and not passed through arg, so a percent sign in it stays as it is.
PortFinding Finding(std::uint16_t port, PortVerdict verdict, const QString& text) {
    return {port, verdict, QStringLiteral("COM%1: ").arg(port) + text};
}

// "COM40 (rfc2217://127.0.0.1:4001): " and the network check's words.
PortFinding NetworkFinding(std::uint16_t port, const QString& url, Q8StatusCode openStatus,
                           const NetworkCheckOptions& options) {
    const QString identity = NetworkPortIdentity(url);
    const QString name =
        QStringLiteral("COM%1 (%2): ").arg(port).arg(identity.isEmpty() ? url : identity);
    const NetworkCheck check = CheckNetworkPort(url, options);
    // An unreachable server explains the failure by itself. With a reachable one the library's
    // refusal remains the cause, so openStatus is quoted.
    if (!check.Reachable()) return {port, PortVerdict::Unreachable, name + check.text + '.'};
    return {port, PortVerdict::NotUsable,
            name + check.text + QStringLiteral(", but the device library could not open it (") +
                StatusText(openStatus) + QStringLiteral(").")};
}

PortFinding FromAccess(std::uint16_t port, const PortAccess& access, Q8StatusCode openStatus) {
    switch (access.kind) {
        case PortAccess::Kind::Missing:
            if (access.device.isEmpty()) {
                return Finding(port, PortVerdict::NoSuchDevice,
                               QStringLiteral("no such device (the number names no device)."));
            }
            return Finding(
                port, PortVerdict::NoSuchDevice,
                QStringLiteral("no such device (%1 does not exist).").arg(access.device));
        case PortAccess::Kind::NoPermission:
            return Finding(port, PortVerdict::NoPermission,
                           QStringLiteral("no permission to open %1: %2.")
                               .arg(access.device, PermissionAdvice(access)));
        case PortAccess::Kind::Busy:
            if (access.holders.isEmpty()) {
                return Finding(
                    port, PortVerdict::Busy,
                    QStringLiteral("busy: %1 is held by another program.").arg(access.device));
            }
            return Finding(port, PortVerdict::Busy,
                           QStringLiteral("busy: %1 is held by %2.")
                               .arg(access.device, access.holders.join(QStringLiteral(", "))));
        // Free means that the open and the lock worked here although the library did not open the
        // port, so its status is what is left to report. DiagnosePort handles Network before it
        // calls this function.
        case PortAccess::Kind::Free:
        case PortAccess::Kind::Network:  // judged by a connect of its own
            break;
    }
    return Finding(port, PortVerdict::NotUsable,
                   QStringLiteral("%1 opens, but not as a serial port (%2).")
                       .arg(access.device, StatusText(openStatus)));
}

}  // namespace

QString ProbeSettingsText(std::uint8_t address, std::int32_t baudCode, std::int32_t parity,
                          std::int32_t protocol) {
    // The codes are turned into words by the text functions; the 8 and the 1 are fixed text and do
    // not come from the arguments.
    return QStringLiteral("address %1, ").arg(static_cast<int>(address)) +
           BaudRateCaption(baudCode) + QStringLiteral(", ") + ParityText(parity) +
           QStringLiteral(", 8, 1, ") + ProtocolText(static_cast<std::int16_t>(protocol));
}

// The evidence is tested from the most telling to the least, so a port with both an answer and
// stray bytes counts as Answers. openStatus matters only when nothing opened the port.
PortFinding DiagnosePort(std::uint16_t port, const ProbeEvidence& evidence,
                         const DeviceOpenCheck& open, const NetworkCheckOptions& network) {
    if (!evidence.answeredAt.isEmpty()) {
        return Finding(
            port, PortVerdict::Answers,
            QStringLiteral("a device answers at ") + evidence.answeredAt + QLatin1Char('.'));
    }
    if (!evidence.bytesAt.isEmpty()) {
        return Finding(port, PortVerdict::NoValidFrame,
                       QStringLiteral("bytes came back but no valid frame (at ") +
                           evidence.bytesAt +
                           QStringLiteral("): likely a framing or parity mismatch."));
    }
    if (evidence.opened) {
        const QString device = PortDeviceOrUrl(port);
        return Finding(port, PortVerdict::Silent,
                       QStringLiteral("opened %1, but not a byte came back at any setting tried: "
                                      "check the power, the wiring and the address.")
                           .arg(device.isEmpty() ? QStringLiteral("the port") : device));
    }
    const PortAccess access = CheckPortAccess(port, open);
    if (access.kind == PortAccess::Kind::Network) {
        return NetworkFinding(port, access.url, evidence.openStatus, network);
    }
    return FromAccess(port, access, evidence.openStatus);
}

std::vector<PortFinding> DiagnosePorts(
    const std::map<std::uint16_t, ProbeEvidence>& evidence, bool everyPort,
    const DeviceOpenCheck& open,
    const std::function<void(std::uint16_t key, const QString& text)>& report,
    const NetworkCheckOptions& network) {
    std::vector<PortFinding> findings;
    // The map is sorted by port, so the report calls and the findings both run in ascending port
    // order.
    for (const auto& [port, seen] : evidence) {
        PortFinding finding = DiagnosePort(port, seen, open, network);
        // A scan of every port walks through numbers that name nothing: only ports with a
        // device get a line.
        if (!(everyPort && finding.verdict == PortVerdict::NoSuchDevice)) {
            // report is called without a test, so it must hold a function. The call has to stay
            // ahead of the move below, which takes the text out of finding.
            report(port, finding.text);
        }
        findings.push_back(std::move(finding));
    }
    // all_of is true for an empty range, so without the test for empty evidence a step that probed
    // nothing would report that no port has a device.
    if (everyPort && !evidence.empty() &&
        std::all_of(findings.begin(), findings.end(),
                    [](const PortFinding& f) { return f.verdict == PortVerdict::NoSuchDevice; })) {
        report(kEveryPortKey, QStringLiteral("No COM port has a device."));
    }
    return findings;
}

}  // namespace q8
