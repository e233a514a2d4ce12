// The verdict per port after a connection step that found nothing: the probes of the step leave
// their evidence here, and each port's verdict goes to the activity log once, and again only
// when it changes, so that a technician learns why nothing answers without a line per second.
#include <algorithm>
#include <chrono>
#include <future>
#include <utility>

#include "core/updater_core.h"

namespace q8 {

namespace {

bool ScansEveryPort(std::uint8_t comport) {
    return comport == 0 || comport == 255;
}

// How often the window works while the ports are being judged.
constexpr std::chrono::milliseconds kPumpStep{20};

// Keeps a connection step in progress for nested ticks while the window works.
class StepInProgress {
  public:
    explicit StepInProgress(bool& flag) : flag_(flag) { flag_ = true; }
    ~StepInProgress() { flag_ = false; }
    StepInProgress(const StepInProgress&) = delete;
    StepInProgress& operator=(const StepInProgress&) = delete;

  private:
    bool& flag_;
};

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
    portFindings_ = DiagnosePortsWhileResponsive();
}

std::vector<PortFinding> UpdaterCore::DiagnosePortsWhileResponsive() {
    // A port behind a serial server is judged by a connect of the updater's own, which takes
    // seconds when the server accepts and stays silent: the ports are judged on a worker thread
    // from copies of the evidence while this thread lets the window work, and their lines are
    // logged here, in order, once every port is judged. Nested ticks meanwhile only refresh the
    // menu, as during the step's probes.
    std::vector<std::pair<std::uint16_t, QString>> lines;
    NetworkCheckOptions network;
    network.caAdvice = QStringLiteral("add ca=FILE with its CA to the port's URL");
    std::future<std::vector<PortFinding>> judged = std::async(
        std::launch::async, [&lines, network, evidence = probeEvidence_, open = openCheck_,
                             everyPort = ScansEveryPort(state_.comport)] {
            return DiagnosePorts(
                evidence, everyPort, open,
                [&lines](std::uint16_t key, const QString& text) { lines.emplace_back(key, text); },
                network);
        });
    {
        const StepInProgress step(state_.ScanInProgress);
        while (judged.wait_for(kPumpStep) != std::future_status::ready) ProcessPendingMessages();
    }
    std::vector<PortFinding> findings = judged.get();
    for (const auto& [key, text] : lines) {
        QString& reported = reportedVerdicts_[key];
        if (reported == text) continue;
        reported = text;
        LogActivity(text);
    }
    return findings;
}

}  // namespace q8
