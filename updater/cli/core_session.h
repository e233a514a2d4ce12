// The updater's core for one q8ctl command that runs the update procedure through it (update,
// resume, backup, restore): the view, the libraries next to the program, the settings file
// read, the refresh timer paused (the command runs the operations itself), the options applied.
#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "cli/link_options.h"
#include "cli/link_search.h"
#include "cli/terminal_view.h"
#include "core/updater_core.h"

namespace q8::cli {

// Throws std::invalid_argument for a bad option value.
class CommandSession {
  public:
    CommandSession(const LinkOptions& options, TerminalView::Options viewOptions);
    ~CommandSession();
    CommandSession(const CommandSession&) = delete;
    CommandSession& operator=(const CommandSession&) = delete;

    UpdaterCore& Core() { return *core_; }
    TerminalView& View() { return view_; }
    const std::vector<std::uint16_t>& Ports() const { return ports_.Numbers(); }

    // Points the connection step at one port (or every port with 0).
    void UsePort(std::uint16_t port);
    // The first call finds the device (cli/device_finder.h); later calls are one connection
    // step each. True when a device answered.
    bool Connect();
    // One connection step at what the core is pointed at.
    bool ConnectStep();
    // A search over every setting that found nothing: what it tried.
    std::optional<QString> SearchSummary() const;
    bool AllSettings() const { return allSettings_; }
    // Remembers the link of the connected device for its port (cli/remembered_links.h).
    void RememberFoundLink();
    // "COM5, address 17, 9600, even, 8, 1, Modbus"
    QString LinkText() const;
    // What a connection step that found nothing tried (framings, rates, parities, addresses)
    // and the options that widen the search.
    QString SearchText() const;

  private:
    bool FindDevice();
    bool Search();

    PortNames ports_;
    TerminalView view_;
    std::unique_ptr<UpdaterCore> core_;
    bool linkGiven_ = false;
    bool allSettings_ = false;
    bool firstConnect_ = true;
    bool linksRead_ = false;  // the remembered links were read (and a damaged file noted)
    SearchChoice searchChoice_;
    std::optional<PortSearch> search_;
};

}  // namespace q8::cli
