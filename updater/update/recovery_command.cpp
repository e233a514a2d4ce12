#include "update/recovery_command.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>

namespace q8 {

namespace {

// The setting by the name q8ctl's --protocol, --baud or --parity takes.
void AddOnce(QStringList& list, const QString& name) {
    if (!list.contains(name)) list << name;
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
    // The transfer rate, when there is one, is the second rate. (An optional of it held apart
    // made GCC 12 at -O3 report a read of it uninitialised that cannot happen.)
    std::vector<BaudRate> rates{own.baudRate};
    if (journal.transferBaudRateCode) {
        if (const auto rate = BaudRateOfCode(*journal.transferBaudRateCode)) rates.push_back(*rate);
    }
    std::vector<Parity> parities{Parity::None};
    if (own.framing == Framing::Standard && own.parity != Parity::None)
        parities.push_back(own.parity);
    for (const BaudRate rate : rates) {
        for (const Parity parity : parities) add({own.address, Framing::Standard, rate, parity});
    }
    // Restarted on its new firmware; the fast transfer moves it on to its rate again.
    add(kRestartLink);
    if (rates.size() > 1) {
        LinkSettings raised = kRestartLink;
        raised.baudRate = rates.back();
        add(raised);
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
        AddOnce(protocols, Text(link.framing));
        AddOnce(bauds, Text(link.baudRate));
        AddOnce(parities, Text(link.parity));
    }
    QStringList words{parts.program, QStringLiteral("resume")};
    // No port: the resume looks where the settings file says, as the update did.
    if (!parts.port.isEmpty()) words << QStringLiteral("--port") << parts.port;
    words << QStringLiteral("--protocol") << protocols.join(QLatin1Char(','));
    words << QStringLiteral("--baud") << bauds.join(QLatin1Char(','));
    words << QStringLiteral("--parity") << parities.join(QLatin1Char(','));
    // Its own address: a Modbus device is reached only there, and one above 100 only when named.
    const int address = parts.journal.record.link.address;
    if (address >= 1 && address <= kLastModbusAddress) {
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
