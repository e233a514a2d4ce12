// The verdict per port after a connection step that found nothing: the probes of the step leave
// their evidence here, and each port's verdict goes to the activity log once, and again only
// when it changes, so that a technician learns why nothing answers without a line per second.
#include <algorithm>

#include "core/updater_core.h"

namespace q8 {

namespace {

bool ScansEveryPort(std::uint8_t comport) {
    return comport == 0 || comport == 255;
}

}  // namespace

void UpdaterCore::RecordProbe(std::uint16_t port, const QString& settings, Q8StatusCode openStatus,
                              Q8StatusCode readStatus, bool bytesWithoutFrame) {
    ProbeEvidence& evidence = probeEvidence_[port];
    if (openStatus != 0) {
        evidence.openStatus = openStatus;
        return;
    }
    evidence.opened = true;
    if (readStatus == 0 && evidence.answeredAt.isEmpty()) evidence.answeredAt = settings;
    if (readStatus != 0 && bytesWithoutFrame && evidence.bytesAt.isEmpty()) {
        evidence.bytesAt = settings;
    }
}

void UpdaterCore::ReportPortVerdicts() {
    portFindings_.clear();
    if (connection_.Connected()) {
        reportedVerdicts_.clear();  // a later loss of the device is news again
        return;
    }
    // A step ended early by a rescan request (or an interrupt on the terminal) tried only some
    // settings: no verdict, which would claim that nothing answered at any of them.
    if (state_.OkToScan) return;
    const bool everyPort = ScansEveryPort(state_.comport);
    const auto report = [this](std::uint16_t key, const QString& text) {
        QString& reported = reportedVerdicts_[key];
        if (reported == text) return;
        reported = text;
        LogActivity(text);
    };
    NetworkCheckOptions network;
    network.caAdvice = QStringLiteral("add ca=FILE with its CA to the port's URL");
    portFindings_ = DiagnosePorts(probeEvidence_, everyPort, openCheck_, report, network);
}

}  // namespace q8
