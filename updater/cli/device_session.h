// What a q8ctl command works on: the device libraries bound as the window binds them, the
// updater's stored settings read from its settings file, one Connection to the device, the
// activity log whose lines q8ctl writes on standard error, and q8ctl's connection step over the
// scan plan (cli/connection_step.h). Nothing of the window's core.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "cli/connection_step.h"
#include "cli/link_options.h"
#include "cli/port_search.h"
#include "cli/scan_plan.h"
#include "cli/terminal_view.h"
#include "core/activity_log.h"
#include "core/bound_device_library.h"
#include "device/connection.h"

namespace q8::cli {

class DeviceSession {
  public:
    // Binds the libraries (a missing one is a fault of the installation, LibraryFault), reads
    // the settings file (its notes go to the log) and applies the options. Throws
    // std::invalid_argument for a bad option value before anything is logged.
    DeviceSession(const LinkOptions& options, TerminalView::Options viewOptions);
    ~DeviceSession();
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;

    TerminalView& View() { return view_; }
    Connection& Device() { return connection_; }
    const Connection& Device() const { return connection_; }
    const std::vector<std::uint16_t>& Ports() const { return ports_.Numbers(); }
    // The port the step looks at (0: every port), or where the device was found.
    std::uint8_t Comport() const { return plan_.comport; }
    void LogActivity(const QString& message) { log_.LogActivity(message); }

    // Points the connection step at one port (or every port with 0).
    void UsePort(std::uint16_t port);
    // The first call finds the device: with link options given, or at every port, the connection
    // step over the scan plan; without any at one port, the link remembered for the port, then
    // one probe at the stored link (the scan options kept for the steps after it), then the
    // search over every setting (cli/port_search.h); --all-settings goes to the search at once.
    // Whatever found the device, the connection step confirms it at that link. Later calls are
    // one connection step each. True when a device answered.
    bool Connect();
    // The link the first connection tries before any other (with link options, before the scan
    // options' combinations): its framing, rate and parity; the address asked for is kept.
    void LookFirstAt(const LinkSettings& link);
    // One connection step from where the connection says the device is now (an update moves
    // and restarts it): that link first, then the scan options' combinations.
    bool StepFromConnection();
    // The last step found the device at an address the address list did not show: the window
    // then runs another connection step at the address taken before it goes on.
    bool RescanAsked() const { return rescanAsked_; }
    // The read of the last step that connected that failed (identity or configuration), or none.
    const DeviceResult& ReadFailure() const { return step_.ReadFailure(); }
    // A search over every setting that found nothing: what it tried.
    std::optional<QString> SearchSummary() const;
    bool AllSettings() const { return allSettings_; }
    // The probe at the link the device is at now; true when it answers there.
    bool Reconnect() { return step_.Reconnect(); }
    // Whether the last step that found a device read its identity.
    bool IdentityRead() const { return step_.IdentityRead(); }
    const std::vector<PortFinding>& PortFindings() const { return step_.PortFindings(); }
    // How the configuration read of that step ended (the read that failed, or none).
    const DeviceResult& ConfigurationResult() const { return step_.ConfigurationResult(); }

    // "COM5, address 17, 9600, even, 8, 1, Modbus"
    QString LinkText() const;
    // What a connection step that found nothing tried and the options that widen the search; for
    // a first connection without link options, what it tried before the search.
    QString SearchText() const;
    // Where the update journals are kept.
    QString JournalFolder() const { return journalFolder_; }
    // The fast transfer the settings file turns on for updates (from 115200 down), or nullopt.
    std::optional<std::int32_t> StoredFastTransfer() const { return storedFastTransfer_; }
    // The last line of the activity log (empty when nothing was logged).
    QString LastLogged() const;

  private:
    void ReadStoredSettings(const LinkOptions& options);
    bool FindDevice();
    // One connection step; notes whether it asks for a rescan.
    bool Step();
    // One probe at the stored link on the port; found, the plan keeps the stored scan options.
    bool ProbeStoredLink(const ScanPlan& stored);
    bool Search();
    // Points the next step at this one link, as --protocol, --baud, --parity and --address
    // naming it would.
    void PointAt(const LinkSettings& link);
    // Back to the stored settings and scan options after one link was tried.
    void Restore(const ScanPlan& stored);
    bool PortUnusable() const;
    // Remembers the link of the connected device for its port (cli/remembered_links.h).
    void RememberFoundLink();

    PortNames ports_;
    TerminalView view_;
    ActivityLog log_;
    BoundDeviceLibrary library_;
    Connection connection_;
    QString journalFolder_;
    ScanPlan plan_;
    ConnectionStep step_;
    bool linkGiven_ = false;
    bool allSettings_ = false;
    bool firstConnect_ = true;
    bool linksRead_ = false;  // the remembered links were read (and a damaged file noted)
    bool rescanAsked_ = false;
    bool lookedFirst_ = false;  // LookFirstAt named the link the stored settings' probe tries
    // A first connection without link options that found nothing: what it probed before the
    // search (the remembered link, the stored one).
    std::vector<QString> triedFirst_;
    std::optional<std::int32_t> storedFastTransfer_;
    SearchChoice searchChoice_;
    std::optional<PortSearch> search_;
};

}  // namespace q8::cli
