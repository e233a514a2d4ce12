// q8ctl's connection step over a Connection: on one port the stored link first (the Standard
// framing at the any-device address), then every combination of port, framing, address, baud
// rate and parity the scan plan allows until a device answers, each probe said in the activity
// log ("Testing address 17 on COM1, 9600, even, 8, 1, Modbus."). A device found is taken
// through the roll call (its address and type), then its identity and configuration are read
// once. A step that found nothing leaves a verdict per port probed, said in the log once and
// again only when it changes.
#pragma once

#include <QString>
#include <cstdint>
#include <map>
#include <vector>

#include "cli/scan_plan.h"
#include "core/activity_log.h"
#include "core/program_identity.h"
#include "device/connection.h"
#include "device/port_diagnosis.h"

namespace q8::cli {

class ConnectionStep {
  public:
    ConnectionStep(Connection& connection, ActivityLog& log, ScanPlan& plan);

    // One step; true when a device answered and the roll call named it. On success the plan's
    // port and stored link are where the device answers, and so is the connection.
    bool Run();
    // The probe at the connection's own link, said in the log; true when the device answers.
    bool Reconnect();
    // A new port to look at: the next step is a whole one again.
    void UsePort(std::uint8_t port);

    // Whether the last step that connected read the device's identity.
    bool IdentityRead() const { return identityRead_; }
    // How the configuration read of the last step that read the identity ended: the read that
    // failed, or none.
    const DeviceResult& ConfigurationResult() const { return configurationResult_; }
    // The read of the last step that connected that failed (its status and step), or none.
    const DeviceResult& ReadFailure() const { return readFailure_; }
    // Whether the last step found the device at an address the address list did not show: the
    // window's list then asks for another connection step at the address taken.
    bool AddressTaken() const { return addressTaken_; }
    // Why the last step found nothing, one finding per port it probed (empty after a step that
    // connected).
    const std::vector<PortFinding>& PortFindings() const { return portFindings_; }

  private:
    struct Candidate {
        std::uint16_t port = 0;
        LinkSettings link;
    };

    bool Probe(std::uint16_t port, const LinkSettings& link);
    void RecordProbe(std::uint16_t port, const LinkSettings& link, const ProbeOutcome& outcome);
    // Whether the walk through the combinations ends here.
    bool Leave() const;
    void ScanPorts(Candidate& candidate);
    bool ScanPort(Candidate& candidate);
    bool ScanFraming(Candidate& candidate);
    bool ScanAddress(Candidate& candidate);
    bool ScanRate(Candidate& candidate);
    bool TakeRollCall(std::uint8_t addressAskedFor);
    void TakeAddress(std::uint8_t address);
    void ReadDevice();
    void ReportPortVerdicts();

    Connection& connection_;
    ActivityLog& log_;
    ScanPlan& plan_;
    ProgramIdentity program_;
    bool connected_ = false;
    bool keepScanning_ = false;  // set by every probe: whether its port could be opened
    // Once a device was found at an address the address list did not show, the window's list
    // asks for a rescan: later steps on the port end after their first probe beyond the stored
    // link, until another port is chosen.
    bool rescanRequested_ = false;
    bool addressTaken_ = false;  // by the running (or last) step
    bool identityRead_ = false;
    DeviceResult configurationResult_;
    DeviceResult readFailure_;
    std::map<std::uint16_t, ProbeEvidence> evidence_;  // of the running step
    std::map<std::uint16_t, QString> reportedVerdicts_;
    std::vector<PortFinding> portFindings_;
};

}  // namespace q8::cli
