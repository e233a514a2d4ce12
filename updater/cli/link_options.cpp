/*
 * Carries the link options between the command line, a worker's arguments and the COM numbers the
 * rest of the program opens. AddLinkOptions binds a LinkOptions to a command and LinkArguments
 * writes one back as arguments. PortIdentity reduces a port value to one comparable name, and
 * PortNames uses it to drop duplicates before it settles on a number for each port. When a port
 * has no number, or its URL needs another entry, PortNames builds a temporary folder of COM
 * entries and points the process-wide Q8_PORT_DIR at it, so it has to be constructed before the
 * ports are looked up for use.
 */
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
#include "device/network_port_name.h"
#include "device/port_access.h"

namespace q8::cli {

namespace {

// The highest COM number PortNumber accepts; NumberNaming and NumberOfUrl search up to the same
// bound, so a number they find is also one a user could have typed.
constexpr int kLastOnePort = 254;
constexpr int kLowestAddress = 1;

// The code of the setting a text names.
template <typename Setting>
std::optional<int> CodeOfText(const std::string& text,
                              std::optional<Setting> (*ofText)(const QString&)) {
    // The conversion function decides which texts count; a text it does not know passes through as
    // nullopt, so the caller has to report it.
    const std::optional<Setting> setting = ofText(QString::fromStdString(text));
    if (!setting) return std::nullopt;
    return Code(*setting);
}

// 0 means the text is not a number at all, and the callers go on to take it for a path. Digits out
// of range throw instead, so that a mistyped number is not looked up as a file name: COM12, com12
// and 12 give 12, /dev/ttyS1 gives 0, while 0 and 300 throw.
std::uint16_t PortNumber(const QString& value) {
    static const QRegularExpression number(QStringLiteral("^(?:COM)?(\\d+)$"),
                                           QRegularExpression::CaseInsensitiveOption);
    const auto match = number.match(value);
    if (!match.hasMatch()) return 0;
    bool ok = false;
    const int port = match.captured(1).toInt(&ok);
    // ok is false when the digits do not fit an int; such a value gets the same message as 300.
    if (!ok || port < 1 || port > kLastOnePort) {
        throw std::invalid_argument("bad port number: '" + value.toStdString() +
                                    "' (choose 1 to 254 or a device path)");
    }
    return static_cast<std::uint16_t>(port);
}

// The COM number that already names the device; 0 when none does.
std::uint16_t NumberNaming(const QString& canonical) {
    // Both sides are compared with their links resolved, so an entry that reaches the device
    // through several links still matches. The lowest number wins when several name one device.
    for (int port = 1; port <= kLastOnePort; ++port) {
        const QString device = PortDevicePath(static_cast<std::uint16_t>(port));
        if (!device.isEmpty() && QFileInfo(device).canonicalFilePath() == canonical) {
            return static_cast<std::uint16_t>(port);
        }
    }
    return 0;
}

// The COM number whose entry holds a URL naming the port identity names; 0 when none does.
std::uint16_t NumberOfUrl(const QString& identity) {
    // Only identities are compared, which leave out a URL's options: an entry that differs just in
    // its ca= is found too. PortNames therefore compares the full text afterwards before it keeps
    // the entry.
    for (int port = 1; port <= kLastOnePort; ++port) {
        const QString url = PortUrl(static_cast<std::uint16_t>(port));
        if (!url.isEmpty() && NetworkPortIdentity(url) == identity) {
            return static_cast<std::uint16_t>(port);
        }
    }
    return 0;
}

// For URLs given as a port value: an empty identity becomes an exception that carries the parser's
// reason. A URL that comes from a number's entry does not pass through here.
QString IdentityOfUrl(const QString& url) {
    QString problem;
    const QString identity = NetworkPortIdentity(url, &problem);
    if (identity.isEmpty()) throw std::invalid_argument(problem.toStdString());
    return identity;
}

// url with the CA file added when it is a +tls URL without one; url itself otherwise.
QString WithCa(const QString& url, const QString& ca) {
    if (ca.isEmpty() || !url.contains(QStringLiteral("+tls://"))) return url;
    const qsizetype query = url.indexOf(QLatin1Char('?'));
    if (query >= 0) {
        // An option the URL brings itself wins over --ca. The options are compared one by one from
        // their start, so a ca= inside another option's value does not count.
        for (const QString& option : url.mid(query + 1).split(QLatin1Char('&'))) {
            if (option.startsWith(QStringLiteral("ca="))) return url;
        }
    }
    return url + (query >= 0 ? QLatin1Char('&') : QLatin1Char('?')) + QStringLiteral("ca=") + ca;
}

// The --ca value as an entry's URL takes it: absolute, of a file that is there.
QString CaFile(const std::string& text) {
    // An empty result is what WithCa takes for "no CA file"; a path that was given but names no
    // file throws instead of being dropped.
    if (text.empty()) return {};
    const QFileInfo info(QString::fromStdString(text));
    if (!info.isFile()) throw std::invalid_argument("no such CA file: '" + text + "'");
    const QString path = info.absoluteFilePath();
    // The path goes into the URL unescaped, where & would start another option, and the URL is
    // written as a single line of an entry file, which a line break would split.
    if (path.contains(QLatin1Char('&')) || path.contains(QLatin1Char('\n'))) {
        throw std::invalid_argument("a CA file's path may not hold '&' or a line break: '" + text +
                                    "'");
    }
    return path;
}

bool WriteUrlEntry(const QString& path, const QString& url) {
    QFile file(path);
    // The count is taken in UTF-8 bytes plus one for the line break, not in QString characters, as
    // a path with an accented letter is longer in bytes.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write((url + QLatin1Char('\n')).toUtf8()) == url.toUtf8().size() + 1;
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
    // Values are joined with a comma, the delimiter AddLinkOptions sets for these three options,
    // so the receiving command splits them into the same list. An empty list adds nothing and
    // leaves the receiver its default.
    const auto list = [&](const char* option, const std::vector<std::string>& values) {
        if (values.empty()) return;
        QStringList texts;
        for (const std::string& value : values) texts << QString::fromStdString(value);
        arguments << QLatin1String(option) << texts.join(QLatin1Char(','));
    };
    list("--protocol", options.protocols);
    list("--baud", options.bauds);
    list("--parity", options.parities);
    // The default of -1 is left out: passed on, it would fail the range check of --address.
    if (options.address > 0)
        arguments << QStringLiteral("--address") << QString::number(options.address);
    if (options.allAddresses) arguments << QStringLiteral("--all-addresses");
    if (options.allSettings) arguments << QStringLiteral("--all-settings");
    if (!options.settings.empty()) {
        arguments << QStringLiteral("--settings") << QString::fromStdString(options.settings);
    }
    if (!options.ca.empty()) {
        // Made absolute so that the path still holds for a worker started in another directory.
        arguments << QStringLiteral("--ca")
                  << QFileInfo(QString::fromStdString(options.ca)).absoluteFilePath();
    }
    return arguments;
}

QString PortIdentity(const std::string& text) {
    const QString value = QString::fromStdString(text).trimmed();
    if (IsNetworkPortName(value)) return IdentityOfUrl(value);
    QString device = value;
    // The order matters: a number's entry may hold a URL, which has to be compared as a URL and
    // not as a file. A number with neither URL nor device still gets a distinct name, COM9 for 9.
    if (const std::uint16_t port = PortNumber(value); port != 0) {
        if (const QString url = PortUrl(port); !url.isEmpty()) return NetworkPortIdentity(url);
        device = PortDevicePath(port);
        if (device.isEmpty()) return QStringLiteral("COM%1").arg(port);
    }
    // Resolving links makes 5 and the path of the device COM5 leads to equal. A path that does not
    // exist has no canonical form, so its absolute one stands in; PortNames reports it later.
    const QString canonical = QFileInfo(device).canonicalFilePath();
    return canonical.isEmpty() ? QFileInfo(device).absoluteFilePath() : canonical;
}

// CLI11 keeps references to the fields and fills them when it parses, so options must outlive the
// command's parsing.
void AddLinkOptions(CLI::App& command, LinkOptions& options, bool multiplePorts) {
    auto* port = command.add_option(
        "-p,--port", options.ports,
        multiplePorts ? "a port by COM number (5, COM5), device path or URL (rfc2217://host:port, "
                        "tcp://host:port, rfc2217+tls://..., tcp+tls://...); may be repeated"
                      : "the port by COM number (5, COM5), device path or URL "
                        "(rfc2217://host:port, tcp://host:port, rfc2217+tls://..., "
                        "tcp+tls://...)");
    // One value: a word after it is the command's own (resume --port 5 JOURNAL).
    if (!multiplePorts) port->expected(1)->allow_extra_args(false);
    command.add_option("--ca", options.ca,
                       "the CA certificates (PEM) a +tls port's server is checked against when "
                       "its URL has no ca= (default: the system's)");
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
    // Replaces the footer CLI11 hands down from the parent application, which is how the manual
    // page tells a command's own footer from an inherited one.
    command.footer(
        "The stored link settings of the settings file are tried first, then every combination "
        "its scan options allow; --protocol, --baud and --parity replace those scan options.");
}

PortNames::PortNames(const std::vector<std::string>& values, const std::string& caText) {
    const QString ca = CaFile(caText);
    // What each number is published as in a private folder: a device to link to, or a URL to
    // write; empty: the number keeps its entry.
    std::vector<QString> devices;
    // devices, urls and numbers_ run in parallel: each port kept pushes one element to all three,
    // and the loops below rely on the shared index.
    std::vector<QString> urls;
    QStringList seen;  // the ports named so far: one port named twice is tried once
    for (const std::string& text : values) {
        const QString identity = PortIdentity(text);
        if (seen.contains(identity)) continue;
        seen << identity;
        const QString value = QString::fromStdString(text).trimmed();
        QString url = IsNetworkPortName(value) ? value : QString();
        // A URL that some number's entry names already takes that number; 0 marks a port that
        // still needs one, until the last loop assigns it.
        std::uint16_t port = url.isEmpty() ? PortNumber(value) : NumberOfUrl(identity);
        if (port != 0 && url.isEmpty()) url = PortUrl(port);
        if (!url.isEmpty()) {
            const QString entry = WithCa(url, ca);
            const bool keeps = port != 0 && entry == PortUrl(port);
            numbers_.push_back(port);
            devices.push_back({});
            urls.push_back(keeps ? QString() : entry);
            continue;
        }
        QString device;
        if (port == 0) {
            const QFileInfo info(value);
            if (!info.exists()) throw std::invalid_argument("no such device: '" + text + "'");
            device = info.canonicalFilePath();
            port = NumberNaming(device);
        }
        numbers_.push_back(port);
        devices.push_back(port == 0 ? device : QString());
        urls.push_back({});
    }
    const bool unnamed = std::find(numbers_.begin(), numbers_.end(), 0) != numbers_.end();
    const bool rewritten =
        std::any_of(urls.begin(), urls.end(), [](const QString& url) { return !url.isEmpty(); });
    // When every port has a number and its entry can stay, Q8_PORT_DIR is left as it was.
    if (!unnamed && !rewritten) return;

    // A folder of our own: the numbers given keep their ports, each unnamed device or URL gets
    // the first free number.
    privateFolder_ = std::make_unique<QTemporaryDir>();
    if (!privateFolder_->isValid()) throw std::runtime_error("cannot create a private port folder");
    const QDir folder(privateFolder_->path());
    const auto entryOf = [&](std::uint16_t port) {
        return folder.filePath(QStringLiteral("COM%1").arg(port));
    };
    // Runs while 0 still marks the unnamed ports: once they have numbers, this loop would look
    // those numbers up and link whatever device they name elsewhere.
    for (std::size_t i = 0; i < numbers_.size(); ++i) {
        if (numbers_[i] == 0 || !urls[i].isEmpty()) continue;
        const QString device = PortDevicePath(numbers_[i]);
        if (!device.isEmpty()) QFile::link(device, entryOf(numbers_[i]));
    }
    std::uint16_t next = 1;
    for (std::size_t i = 0; i < numbers_.size(); ++i) {
        // Numbers given by the user and numbers handed out just before are both skipped: 1, 0, 3,
        // 0 becomes 1, 2, 3, 4.
        if (numbers_[i] == 0) {
            while (std::find(numbers_.begin(), numbers_.end(), next) != numbers_.end()) ++next;
            numbers_[i] = next;
        }
        if (!urls[i].isEmpty()) {
            if (!WriteUrlEntry(entryOf(numbers_[i]), urls[i])) {
                throw std::runtime_error("cannot write a port entry in the private port folder");
            }
        } else if (!devices[i].isEmpty()) {
            QFile::link(devices[i], entryOf(numbers_[i]));
        }
    }
    // Set last: the lookups above still see the entries in force before, and whoever reads the
    // variable finds a folder that is filled already.
    qputenv("Q8_PORT_DIR", QFile::encodeName(folder.path()));
}

}  // namespace q8::cli
