#include "cli/remembered_links.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include "cli/terminal_view.h"
#include "core/durable_file.h"
#include "device/network_port_name.h"
#include "device/port_access.h"
#include "device/port_display_name.h"

namespace q8::cli {

namespace {

constexpr char kHeader[] = "q8ctl links 1";
constexpr int kFields = 5;
// More ports than any machine has: a file with more lines is not one of ours.
constexpr std::size_t kMostPorts = 1000;

std::optional<LinkSettings> ParseLink(const QStringList& fields) {
    bool isNumber = false;
    const int address = fields[1].toInt(&isNumber);
    const auto framing = FramingOfText(fields[2]);
    const auto rate = BaudRateOfText(fields[3]);
    const auto parity = ParityOfText(fields[4]);
    if (!isNumber || !framing || !rate || !parity || address < 1) return std::nullopt;
    const bool allowed = *framing == Framing::Modbus
                             ? address <= kLastModbusAddress
                             : address <= kLastStandardAddress || address == kRestartAddress;
    if (!allowed || address == kAnyDeviceAddress) return std::nullopt;
    return LinkSettings{static_cast<std::uint8_t>(address), *framing, *rate, *parity};
}

void Note(const QString& text) {
    TerminalView::Error(QStringLiteral("q8ctl: ") + text);
}

}  // namespace

QString RememberedLinksPath() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state)) {
        state = QDir::homePath() + QStringLiteral("/.local/state");
    }
    return state + QStringLiteral("/q8/links");
}

QString PortKey(const QString& devicePath, const QString& byIdFolder) {
    const QString canonical = QFileInfo(devicePath).canonicalFilePath();
    if (canonical.isEmpty()) return {};
    const QString stable = StableDeviceName(canonical, byIdFolder);
    return stable.isEmpty() ? canonical : stable;
}

QString PortKeyOfNumber(std::uint16_t port) {
    if (const QString url = PortUrl(port); !url.isEmpty()) return NetworkPortIdentity(url);
    return PortKey(PortDevicePath(port));
}

RememberedLinks RememberedLinks::Load(const QString& path, bool quiet) {
    RememberedLinks links(path);
    const FileReading reading = ReadWholeFile(path, FileKind::Settings);
    if (reading.outcome == FileReading::Outcome::Missing) return links;
    std::optional<std::map<QString, LinkSettings>> parsed;
    if (reading.outcome == FileReading::Outcome::Read) parsed = Parse(reading.content);
    if (!parsed) {
        if (quiet) return links;
        Note(QStringLiteral("%1 is not a links file of q8ctl's; it is ignored and replaced when a "
                            "link is remembered")
                 .arg(path));
        return links;
    }
    links.links_ = std::move(*parsed);
    return links;
}

std::optional<std::map<QString, LinkSettings>> RememberedLinks::Parse(const QByteArray& content) {
    const QStringList lines = QString::fromUtf8(content).split(QLatin1Char('\n'));
    if (lines.isEmpty() || lines.front() != QLatin1String(kHeader)) return std::nullopt;
    if (static_cast<std::size_t>(lines.size()) > kMostPorts + 2) return std::nullopt;
    std::map<QString, LinkSettings> links;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines[i].isEmpty()) continue;
        const QStringList fields = lines[i].split(QLatin1Char('\t'));
        if (fields.size() != kFields || fields[0].isEmpty()) return std::nullopt;
        const auto link = ParseLink(fields);
        if (!link) return std::nullopt;
        links[fields[0]] = *link;
    }
    return links;
}

std::optional<LinkSettings> RememberedLinks::Find(const QString& key) const {
    const auto it = links_.find(key);
    if (it == links_.end()) return std::nullopt;
    return it->second;
}

void RememberedLinks::Set(const QString& key, const LinkSettings& link) {
    links_[key] = link;
}

QByteArray RememberedLinks::Content() const {
    QByteArray content = QByteArray(kHeader) + '\n';
    for (const auto& [key, link] : links_) {
        content += (QStringList{key, QString::number(link.address), Text(link.framing),
                                Text(link.baudRate), Text(link.parity)}
                        .join(QLatin1Char('\t')) +
                    QLatin1Char('\n'))
                       .toUtf8();
    }
    return content;
}

QString RememberedLinks::Save() const {
    return WriteFileAtomically(path_, Content(), FileKind::Settings);
}

void RememberLink(std::uint16_t port, const LinkSettings& link, bool quiet) {
    const QString key = PortKeyOfNumber(port);
    if (key.isEmpty() || key.contains(QLatin1Char('\t')) || key.contains(QLatin1Char('\n'))) return;
    RememberedLinks links = RememberedLinks::Load(RememberedLinksPath(), quiet);
    if (links.Find(key) == link) return;  // nothing to write
    links.Set(key, link);
    if (const QString error = links.Save(); !error.isEmpty()) {
        Note(QStringLiteral("the link is not remembered: ") + error);
    }
}

std::optional<LinkSettings> RememberedLink(std::uint16_t port) {
    const QString key = PortKeyOfNumber(port);
    if (key.isEmpty()) return std::nullopt;
    return RememberedLinks::Load(RememberedLinksPath()).Find(key);
}

}  // namespace q8::cli
