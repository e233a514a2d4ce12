// What a q8ctl command works on: the device libraries bound as the window binds them, the
// updater's stored settings read from its settings file, one Connection to the device, the
// activity log whose lines q8ctl writes on standard error, and q8ctl's connection step over the
// scan plan (cli/connection_step.h). Nothing of the window's core.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "cli/connection_step.h"
#include "cli/link_options.h"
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
    // One connection step; true when a device answered.
    bool Connect();
    // The probe at the link the device is at now; true when it answers there.
    bool Reconnect() { return step_.Reconnect(); }
    // Whether the last step that found a device read its identity.
    bool IdentityRead() const { return step_.IdentityRead(); }
    const std::vector<PortFinding>& PortFindings() const { return step_.PortFindings(); }
    // How the configuration read of that step ended (the read that failed, or none).
    const DeviceResult& ConfigurationResult() const { return step_.ConfigurationResult(); }

    // "COM5, address 17, 9600, even, 8, 1, Modbus"
    QString LinkText() const;
    // What a connection step that found nothing tried and the options that widen the search.
    QString SearchText() const { return cli::SearchText(plan_); }
    // Where the update journals are kept.
    QString JournalFolder() const { return journalFolder_; }

  private:
    void ReadStoredSettings(const LinkOptions& options);

    PortNames ports_;
    TerminalView view_;
    ActivityLog log_;
    BoundDeviceLibrary library_;
    Connection connection_;
    QString journalFolder_;
    ScanPlan plan_;
    ConnectionStep step_;
};

}  // namespace q8::cli
