#include "cli/link_options.h"

#include <CLI/CLI.hpp>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <stdexcept>

#include "core/code_texts.h"
#include "core/stored_settings.h"
#include "device/link_settings.h"
#include "device/port_access.h"

namespace q8::cli {

namespace {

constexpr int kLastOnePort = 254;
constexpr int kLowestAddress = 1;

// The code of the setting a text names.
template <typename Setting>
std::optional<int> CodeOfText(const std::string& text,
                              std::optional<Setting> (*ofText)(const QString&)) {
    const std::optional<Setting> setting = ofText(QString::fromStdString(text));
    if (!setting) return std::nullopt;
    return Code(*setting);
}

std::uint16_t PortNumber(const QString& value) {
    static const QRegularExpression number(QStringLiteral("^(?:COM)?(\\d+)$"),
                                           QRegularExpression::CaseInsensitiveOption);
    const auto match = number.match(value);
    if (!match.hasMatch()) return 0;
    bool ok = false;
    const int port = match.captured(1).toInt(&ok);
    if (!ok || port < 1 || port > kLastOnePort) {
        throw std::invalid_argument("bad port number: '" + value.toStdString() +
                                    "' (choose 1 to 254 or a device path)");
    }
    return static_cast<std::uint16_t>(port);
}

// The COM number that already names the device; 0 when none does.
std::uint16_t NumberNaming(const QString& canonical) {
    for (int port = 1; port <= kLastOnePort; ++port) {
        const QString device = PortDevicePath(static_cast<std::uint16_t>(port));
        if (!device.isEmpty() && QFileInfo(device).canonicalFilePath() == canonical) {
            return static_cast<std::uint16_t>(port);
        }
    }
    return 0;
}

}  // namespace

std::optional<int> ProtocolCode(const std::string& text) {
    return CodeOfText(text, FramingOfText);
}

std::optional<int> BaudRateCode(const std::string& text) {
    return CodeOfText(text, BaudRateOfText);
}

std::optional<int> ParityCode(const std::string& text) {
    return CodeOfText(text, ParityOfText);
}

QStringList LinkArguments(const LinkOptions& options) {
    QStringList arguments;
    const auto list = [&](const char* option, const std::vector<std::string>& values) {
        if (values.empty()) return;
        QStringList texts;
        for (const std::string& value : values) texts << QString::fromStdString(value);
        arguments << QLatin1String(option) << texts.join(QLatin1Char(','));
    };
    list("--protocol", options.protocols);
    list("--baud", options.bauds);
    list("--parity", options.parities);
    if (options.address > 0)
        arguments << QStringLiteral("--address") << QString::number(options.address);
    if (options.allAddresses) arguments << QStringLiteral("--all-addresses");
    if (options.allSettings) arguments << QStringLiteral("--all-settings");
    if (!options.settings.empty()) {
        arguments << QStringLiteral("--settings") << QString::fromStdString(options.settings);
    }
    return arguments;
}

QString PortIdentity(const std::string& text) {
    const QString value = QString::fromStdString(text).trimmed();
    QString device = value;
    if (const std::uint16_t port = PortNumber(value); port != 0) {
        device = PortDevicePath(port);
        if (device.isEmpty()) return QStringLiteral("COM%1").arg(port);
    }
    const QString canonical = QFileInfo(device).canonicalFilePath();
    return canonical.isEmpty() ? QFileInfo(device).absoluteFilePath() : canonical;
}

void AddLinkOptions(CLI::App& command, LinkOptions& options, bool multiplePorts) {
    auto* port = command.add_option(
        "-p,--port", options.ports,
        multiplePorts ? "a port by COM number (5, COM5) or device path; may be repeated"
                      : "the port by COM number (5, COM5) or device path");
    // One value: a word after it is the command's own (resume --port 5 JOURNAL).
    if (!multiplePorts) port->expected(1)->allow_extra_args(false);
    command.add_flag("--all-ports", options.allPorts, "look on every COM port");
    command.add_option("--protocol", options.protocols, "framings to try: standard, modbus")
        ->delimiter(',');
    command
        .add_option("--baud", options.bauds,
                    "baud rates to try: 115200, 57600, 38400, 19200, 9600 (or codes 0-4)")
        ->delimiter(',');
    command
        .add_option("--parity", options.parities,
                    "parities to try: none, odd, even, mark, space (or codes 0-4)")
        ->delimiter(',');
    command
        .add_option("--address", options.address,
                    "the Modbus address to try (1-247; the only way to reach a device above 100 "
                    "but 127)")
        ->check(CLI::Range(kLowestAddress, kLastModbusAddress));
    command.add_flag("--all-addresses", options.allAddresses,
                     "try the Modbus addresses 127 and 1 to 100 (not 101 to 247: use --address)");
    command.add_flag("--all-settings", options.allSettings,
                     "search every framing, baud rate and parity (those --protocol, --baud and "
                     "--parity leave) with one identity read to the any-device address: finds a "
                     "device at any address");
    command.add_option("--settings", options.settings,
                       "the updater's settings file whose link settings and scan options are used "
                       "(default: the updater's own)");
    command.footer(
        "The stored link settings of the settings file are tried first, then every combination "
        "its scan options allow; --protocol, --baud and --parity replace those scan options.");
}

PortNames::PortNames(const std::vector<std::string>& values) {
    std::vector<std::pair<std::uint16_t, QString>> unnamed;  // (0, canonical path) to publish
    std::vector<QString> paths;
    QStringList seen;  // the devices named so far: one port named twice is tried once
    for (const std::string& text : values) {
        const QString identity = PortIdentity(text);
        if (seen.contains(identity)) continue;
        seen << identity;
        const QString value = QString::fromStdString(text).trimmed();
        if (const std::uint16_t port = PortNumber(value); port != 0) {
            numbers_.push_back(port);
            paths.push_back({});
            continue;
        }
        const QFileInfo info(value);
        if (!info.exists()) {
            throw std::invalid_argument("no such device: '" + text + "'");
        }
        const QString canonical = info.canonicalFilePath();
        const std::uint16_t port = NumberNaming(canonical);
        numbers_.push_back(port);
        paths.push_back(port == 0 ? canonical : QString());
    }
    if (std::find(numbers_.begin(), numbers_.end(), 0) == numbers_.end()) return;

    // A folder of our own: the numbers given keep their devices, each unnamed path gets the
    // first free number.
    privateFolder_ = std::make_unique<QTemporaryDir>();
    if (!privateFolder_->isValid()) throw std::runtime_error("cannot create a private port folder");
    const QDir folder(privateFolder_->path());
    for (const std::uint16_t port : numbers_) {
        if (port == 0) continue;
        const QString device = PortDevicePath(port);
        if (!device.isEmpty()) {
            QFile::link(device, folder.filePath(QStringLiteral("COM%1").arg(port)));
        }
    }
    std::uint16_t next = 1;
    for (std::size_t i = 0; i < numbers_.size(); ++i) {
        if (numbers_[i] != 0) continue;
        while (std::find(numbers_.begin(), numbers_.end(), next) != numbers_.end()) ++next;
        QFile::link(paths[i], folder.filePath(QStringLiteral("COM%1").arg(next)));
        numbers_[i] = next;
    }
    qputenv("Q8_PORT_DIR", QFile::encodeName(folder.path()));
}

}  // namespace q8::cli
