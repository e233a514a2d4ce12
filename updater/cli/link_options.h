// The options that say where and how to look for a device (--port, --all-ports, --protocol,
// --baud, --parity, --address, --all-addresses, --settings), their values by name or code, and
// the COM numbers the --port values name.
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace q8::cli {

struct LinkOptions {
    std::vector<std::string> ports;  // "5", "COM5", a device path or a network port's URL
    std::string ca;                  // the CA file for +tls URLs without ca=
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
// device, the URL without options of a network port, or "COM<n>" for a number that names none.
// Throws std::invalid_argument as PortNames.
QString PortIdentity(const std::string& value);

// Adds the options to a command; multiplePorts: --port may be given more than once.
void AddLinkOptions(CLI::App& command, LinkOptions& options, bool multiplePorts);

// A value by name or code: nullopt when it is neither. Protocol: standard|modbus|0|1. Baud rate:
// 115200|57600|38400|19200|9600 or the codes 0..4. Parity: none|odd|even|mark|space or 0..4.
std::optional<int> ProtocolCode(const std::string& text);
std::optional<int> BaudRateCode(const std::string& text);
std::optional<int> ParityCode(const std::string& text);

// The COM numbers the --port values name. A device path or a URL that no COM number names gets
// one in a private port folder (published through Q8_PORT_DIR for as long as the PortNames
// lives), with every number given beside it: a link to the device, or a file holding the URL.
// ca: the CA file (made absolute) added to every +tls URL without one; a number whose entry
// holds such a URL gets an entry of its own with it. Throws std::invalid_argument with a plain
// message (a malformed URL: the reason it is not one).
class PortNames {
  public:
    explicit PortNames(const std::vector<std::string>& values, const std::string& ca = {});
    const std::vector<std::uint16_t>& Numbers() const { return numbers_; }

  private:
    std::vector<std::uint16_t> numbers_;
    std::unique_ptr<QTemporaryDir> privateFolder_;
};

}  // namespace q8::cli
