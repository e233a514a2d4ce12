// The options that say where and how to look for a device (--port, --all-ports, --protocol,
// --baud, --parity, --address, --all-addresses, --settings), their values by name or code, and
// the core they set up: the updater's core with the scan options of the updater's settings file,
// narrowed by the options given.
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/link_search.h"
#include "cli/terminal_view.h"
#include "core/updater_core.h"

namespace CLI {
class App;
}

namespace q8::cli {

struct LinkOptions {
    std::vector<std::string> ports;  // "5", "COM5" or a device path
    bool allPorts = false;
    std::vector<std::string> protocols;
    std::vector<std::string> bauds;
    std::vector<std::string> parities;
    int address = -1;  // -1: the settings file's
    bool allAddresses = false;
    bool allSettings = false;  // search every setting at the any-device address
    std::string settings;      // empty: the updater's own settings file
};

// The options again as arguments, without the ports: what a worker for one port is given.
QStringList LinkArguments(const LinkOptions& options);

// The device a --port value names, for telling two values apart: the canonical path of its
// device, or "COM<n>" for a number that names none. Throws std::invalid_argument as PortNames.
QString PortIdentity(const std::string& value);

// Adds the options to a command; multiplePorts: --port may be given more than once.
void AddLinkOptions(CLI::App& command, LinkOptions& options, bool multiplePorts);

// A value by name or code: nullopt when it is neither. Protocol: standard|modbus|0|1. Baud rate:
// 115200|57600|38400|19200|9600 or the codes 0..4. Parity: none|odd|even|mark|space or 0..4.
std::optional<int> ProtocolCode(const std::string& text);
std::optional<int> BaudRateCode(const std::string& text);
std::optional<int> ParityCode(const std::string& text);

// The COM numbers the --port values name. A device path that no COM number names gets one in a
// private port folder (published through Q8_PORT_DIR for as long as the PortNames lives), with
// every number given beside it. Throws std::invalid_argument with a plain message.
class PortNames {
  public:
    explicit PortNames(const std::vector<std::string>& values);
    const std::vector<std::uint16_t>& Numbers() const { return numbers_; }

  private:
    std::vector<std::uint16_t> numbers_;
    std::unique_ptr<QTemporaryDir> privateFolder_;
};

// A core for one command: the view, the libraries next to the program, the settings file read,
// the refresh timer paused (the command runs the operations itself), the options applied.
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
