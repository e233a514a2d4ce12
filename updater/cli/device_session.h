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
#include "cli/link_search.h"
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
    // The first call finds the device: with link options given, the connection step over them;
    // without any, the link remembered for the port, then the stored settings (the connection
    // step over the scan plan), then the search over every setting (cli/link_search.h);
    // --all-settings goes to the search at once. Whatever found the device, the connection step
    // confirms it at that link. Later calls are one connection step each. True when a device
    // answered.
    bool Connect();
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
    // What a connection step that found nothing tried and the options that widen the search.
    QString SearchText() const { return cli::SearchText(plan_); }
    // Where the update journals are kept.
    QString JournalFolder() const { return journalFolder_; }

  private:
    void ReadStoredSettings(const LinkOptions& options);
    bool FindDevice();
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
    SearchChoice searchChoice_;
    std::optional<PortSearch> search_;
};

}  // namespace q8::cli
