// A device cut off in the middle of its update may no longer answer at its own link: it waits at
// the link the update left it at (the Standard protocol without parity, at its own rate or the
// rate of a fast transfer), or, restarted, at address 127, 9600, Standard; or it answers nowhere.
// The restore offer needs the device connected, so a connection step that found nothing on the
// port of such an update looks at those links too, and the activity log says once which journal
// holds the device's record and what brings it back.
#include <QDir>

#include "core/code_texts.h"
#include "core/updater_core.h"
#include "update/journal_match.h"
#include "update/recovery_command.h"

namespace q8 {

namespace {

constexpr std::uint8_t kAnyDevice = 126;
constexpr std::int32_t kStandardProtocolCode = 0;
constexpr int kLastListedModbusAddress = 100;
constexpr std::uint8_t kFirstModbusAddress = 127;

QString LinkText(const LinkSettings& link) {
    return QStringLiteral("%1, %2, %3, address %4")
        .arg(ProtocolText(static_cast<std::int16_t>(link.protocol)),
             BaudRateCaption(link.baudRateCode), ParityText(link.parity))
        .arg(link.address);
}

}  // namespace

bool UpdaterCore::ProbedThisStep(const LinkSettings& link) const {
    const auto at = [](const std::array<bool, kScanOptionCount>& options, std::int32_t code) {
        return code >= 0 && code < kScanOptionCount && options[static_cast<std::size_t>(code)];
    };
    const bool standard = link.protocol == kStandardProtocolCode;
    const bool stored = link.protocol == state_.ActiveProtocol &&
                        link.baudRateCode == state_.BaudRateCode && link.parity == state_.Parity &&
                        (standard || link.address == state_.Address);
    if (stored) return true;
    if (!at(state_.ScanProtocol, link.protocol) || !at(state_.ScanBaudRate, link.baudRateCode) ||
        !at(state_.ScanParity, link.parity)) {
        return false;
    }
    if (standard) return true;
    if (!state_.ScanAllAddress) return link.address == state_.Address;
    return link.address == kFirstModbusAddress || link.address <= kLastListedModbusAddress;
}

void UpdaterCore::LookWhereUpdatesLeftDevices(LinkCandidate& candidate, bool& KeepScanning) {
    // An update under way looks for its own device; q8ctl names the links to look at itself.
    if (!journalOffers_ || state_.PendingRestoreAfterUpdate || procedure_.JournalInUse()) return;
    const QString port = QStringLiteral("COM%1").arg(static_cast<int>(state_.comport));
    const std::vector<StoredJournal> journals =
        JournalsOfPort(UnfinishedJournals(JournalFolder(), nullptr, files_), port);
    for (const StoredJournal& stored : journals) {
        if (declinedJournals_.contains(stored.path) || JournalLock::HeldElsewhere(stored.path)) {
            continue;
        }
        const LinkSettings own = stored.journal.record.link;
        const QString awayKey = QStringLiteral("away\n") + stored.path;
        if (!reportedJournals_.contains(awayKey)) {
            reportedJournals_ << awayKey;
            LogActivity(QStringLiteral("The device with serial number %1 of the unfinished update "
                                       "in %2 does not answer on %3 at its link settings (%4).")
                            .arg(stored.journal.record.identity.serialNumber)
                            .arg(stored.path, port, LinkText(own)));
        }
        NameWayBack(stored);
        for (const LinkSettings& link : WhereTheDeviceMayAnswer(stored.journal)) {
            if (ProbedThisStep(link) || !RefreshTimerEnabled()) continue;
            const bool standard = link.protocol == kStandardProtocolCode;
            const std::uint8_t address = standard ? kAnyDevice : link.address;
            state_.IsConnected = TestConnection(state_.comport, address, link.baudRateCode,
                                                link.parity, link.protocol, KeepScanning);
            if (state_.IsConnected) {
                candidate = {state_.comport, address, link.baudRateCode, link.parity,
                             link.protocol};
                return;
            }
            if (!KeepScanning || state_.OkToScan) return;
            ProcessPendingMessages();
        }
    }
}

void UpdaterCore::NameWayBack(const StoredJournal& stored) {
    if (!journalOffers_) return;
    const QString key = QStringLiteral("way back\n") + stored.path;
    if (reportedJournals_.contains(key)) return;
    reportedJournals_ << key;
    RecoveryCommandParts parts;
    parts.program =
        CommandProgram(QDir(environment_.programFolder).filePath(QStringLiteral("q8ctl")));
    parts.port = stored.journal.port.isEmpty()
                     ? QStringLiteral("COM%1").arg(static_cast<int>(state_.comport))
                     : stored.journal.port;
    parts.journalPath = stored.path;
    parts.journal = stored.journal;
    LogActivity(
        QStringLiteral("The way back for the device with serial number %1: the restore from %2, "
                       "offered here once the device answers (it is looked for also where the "
                       "update left it and at address 127, 9600, Standard), or from a terminal: %3")
            .arg(stored.journal.record.identity.serialNumber)
            .arg(stored.path, RecoveryCommand(parts)));
}

void UpdaterCore::NameWayBack(const QString& journalPath) {
    if (!journalOffers_) return;
    for (const StoredJournal& stored : UnfinishedJournals(JournalFolder(), nullptr, files_)) {
        if (stored.path == journalPath) {
            NameWayBack(stored);
            return;
        }
    }
}

}  // namespace q8
