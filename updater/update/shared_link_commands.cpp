// What the update does with the link as the window's commands do it, with their lines and marks:
// the switch to the Standard protocol, the return to the saved link, the identity and
// configuration read again, and the probe after the reset.
#include "device/device_reading.h"
#include "device/probe_line.h"
#include "device/link_step_report.h"
#include "update/update_procedure.h"

namespace q8 {

void UpdateProcedure::ReportLinkStep(const LinkStep& step) {
    q8::ReportLinkStep(
        step, [&](const QString& line) { host_.Log(line); },
        [&](const LinkStep& shown) { host_.ShowLinkStep(shown); });
}

void UpdateProcedure::SwitchToStandardProtocol() {
    GuardAsCommand(LinkChangeFaultPrefix(LinkStep::Change::ToStandard), [&] {
        connection_.SwitchToStandard([&](const LinkStep& step) { ReportLinkStep(step); });
    });
}

void UpdateProcedure::ReturnLinkTo(const LinkSettings& saved) {
    // A fault ends the return with the line of the change it happened in.
    LinkStep::Change change = LinkStep::Change::BaudRate;
    try {
        connection_.ReturnTo(saved, [&](const LinkStep& step) {
            if (step.kind == LinkStep::Kind::Begin) change = step.change;
            ReportLinkStep(step);
        });
    } catch (const std::exception& fault) {
        host_.Log(LinkChangeFaultPrefix(change) + QString::fromUtf8(fault.what()));
    } catch (...) {
        host_.Log(LinkChangeFaultPrefix(change) + QStringLiteral("unknown fault"));
    }
}

void UpdateProcedure::ReadDeviceConfig() {
    if (!connection_.Connected()) return;
    DeviceReadingHooks hooks;
    hooks.log = [&](const QString& line) { host_.Log(line); };
    hooks.show = [&](bool identityRead) { host_.ShowDevice(identityRead); };
    hooks.noteFailure = [&](const DeviceResult& failed) { NoteFailure(failed); };
    GuardAsCommand(DeviceReadingFaultPrefix(),
                   [&] { ReadDeviceThrough(connection_, ThisProgram(), hooks); });
}

void UpdateProcedure::ProbeAt(const LinkSettings& link) {
    const std::uint8_t port = connection_.Port();
    bool answered = false;
    GuardAsCommand(ProbeFaultPrefix(port), [&] {
        host_.Log(ProbeLine(port, link));
        answered = connection_.Probe(port, link).answered();
    });
    connection_.SetConnected(answered);
}

}  // namespace q8
