#include "update/recovery_command.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>
#include <array>

namespace q8 {

namespace {

constexpr std::int32_t kStandardFraming = 0;
constexpr std::int32_t kWithoutParity = 0;
// A freshly restarted device answers here.
constexpr std::uint8_t kRestartedAddress = 127;
constexpr std::int32_t kRestartedBaudCode = 4;  // 9600
constexpr int kTopModbusAddress = 247;

// The values by the names q8ctl's --protocol, --baud and --parity take.
constexpr std::array<const char*, 2> kProtocolNames{"standard", "modbus"};
constexpr std::array<const char*, 5> kBaudNames{"115200", "57600", "38400", "19200", "9600"};
constexpr std::array<const char*, 5> kParityNames{"none", "odd", "even", "mark", "space"};

template <std::size_t N>
std::optional<QString> NameOf(const std::array<const char*, N>& names, std::int32_t code) {
    if (code < 0 || static_cast<std::size_t>(code) >= N) return std::nullopt;
    return QString::fromLatin1(names[static_cast<std::size_t>(code)]);
}

void AddOnce(QStringList& list, const std::optional<QString>& name) {
    if (name && !list.contains(*name)) list << *name;
}

}  // namespace

std::vector<LinkSettings> WhereTheDeviceMayAnswer(const UpdateJournal& journal) {
    std::vector<LinkSettings> links;
    const auto add = [&](const LinkSettings& link) {
        if (std::find(links.begin(), links.end(), link) == links.end()) links.push_back(link);
    };
    const LinkSettings own = journal.record.link;
    add(own);
    // The factory commands run in the Standard protocol without parity (a device whose parity
    // could not be changed keeps its own), at its own rate or, with the fast transfer, at the
    // rate the update moved it to.
    std::vector<std::int32_t> rates{own.baudRateCode};
    if (journal.transferBaudRateCode) rates.push_back(*journal.transferBaudRateCode);
    std::vector<std::int32_t> parities{kWithoutParity};
    if (own.protocol == kStandardFraming && own.parity != kWithoutParity)
        parities.push_back(own.parity);
    for (const std::int32_t rate : rates) {
        for (const std::int32_t parity : parities)
            add({own.address, kStandardFraming, rate, parity});
    }
    // Restarted on its new firmware; the fast transfer moves it on to its rate again.
    add({kRestartedAddress, kStandardFraming, kRestartedBaudCode, kWithoutParity});
    if (journal.transferBaudRateCode) {
        add({kRestartedAddress, kStandardFraming, *journal.transferBaudRateCode, kWithoutParity});
    }
    return links;
}

QString ShellQuoted(const QString& word) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_@%+=:,./-]+$"));
    if (plain.match(word).hasMatch()) return word;
    QString quoted = word;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString RecoveryCommand(const RecoveryCommandParts& parts) {
    QStringList protocols;
    QStringList bauds;
    QStringList parities;
    for (const LinkSettings& link : WhereTheDeviceMayAnswer(parts.journal)) {
        AddOnce(protocols, NameOf(kProtocolNames, link.protocol));
        AddOnce(bauds, NameOf(kBaudNames, link.baudRateCode));
        AddOnce(parities, NameOf(kParityNames, link.parity));
    }
    QStringList words{parts.program, QStringLiteral("resume")};
    // No port: the resume looks where the settings file says, as the update did.
    if (!parts.port.isEmpty()) words << QStringLiteral("--port") << parts.port;
    words << QStringLiteral("--protocol") << protocols.join(QLatin1Char(','));
    words << QStringLiteral("--baud") << bauds.join(QLatin1Char(','));
    words << QStringLiteral("--parity") << parities.join(QLatin1Char(','));
    // Its own address: a Modbus device is reached only there, and one above 100 only when named.
    const int address = parts.journal.record.link.address;
    if (address >= 1 && address <= kTopModbusAddress) {
        words << QStringLiteral("--address") << QString::number(address);
    }
    words << parts.options << parts.journalPath;
    QStringList quoted;
    for (const QString& word : words) quoted << ShellQuoted(word);
    return quoted.join(QLatin1Char(' '));
}

QString CommandProgram(const QString& programFile) {
    const QFileInfo file(programFile);
    const QString name = QStringLiteral("q8ctl");
    if (programFile.isEmpty() || !file.exists()) return name;
    const QString onPath = QStandardPaths::findExecutable(name);
    if (!onPath.isEmpty() && QFileInfo(onPath).canonicalFilePath() == file.canonicalFilePath()) {
        return name;
    }
    return file.absoluteFilePath();
}

}  // namespace q8
