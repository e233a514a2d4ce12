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

QString LinkText(const LinkSettings& link) {
    return QStringLiteral("%1, %2, %3, address %4")
        .arg(ProtocolText(static_cast<std::int16_t>(Code(link.framing))),
             BaudRateCaption(Code(link.baudRate)), ParityText(Code(link.parity)))
        .arg(link.address);
}

}  // namespace

bool UpdaterCore::ProbedThisStep(const LinkSettings& link) const {
    const auto at = [](const std::array<bool, kScanOptionCount>& options, std::int32_t code) {
        return code >= 0 && code < kScanOptionCount && options[static_cast<std::size_t>(code)];
    };
    const bool standard = link.framing == Framing::Standard;
    LinkSettings storedLink = connection_.Link();
    if (standard) storedLink.address = link.address;
    if (link == storedLink) return true;
    if (!at(state_.ScanProtocol, Code(link.framing)) ||
        !at(state_.ScanBaudRate, Code(link.baudRate)) ||
        !at(state_.ScanParity, Code(link.parity))) {
        return false;
    }
    if (standard) return true;
    if (!state_.ScanAllAddress) return link.address == connection_.Address();
    return link.address == kRestartAddress || link.address <= kLastStandardAddress;
}

void UpdaterCore::LookWhereUpdatesLeftDevices(LinkCandidate& candidate, bool& KeepScanning) {
    // An update under way looks for its own device; q8ctl names the links to look at itself.
    if (state_.PendingRestoreAfterUpdate || procedure_.JournalInUse()) return;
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
            LinkSettings probed = link;
            if (link.framing == Framing::Standard) probed.address = kAnyDeviceAddress;
            connection_.SetConnected(TestConnection(state_.comport, probed.address,
                                                    Code(probed.baudRate), Code(probed.parity),
                                                    Code(probed.framing), KeepScanning));
            if (connection_.Connected()) {
                candidate = {state_.comport, probed};
                return;
            }
            if (!KeepScanning || state_.OkToScan) return;
            ProcessPendingMessages();
        }
    }
}

void UpdaterCore::NameWayBack(const StoredJournal& stored) {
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
    for (const StoredJournal& stored : UnfinishedJournals(JournalFolder(), nullptr, files_)) {
        if (stored.path == journalPath) {
            NameWayBack(stored);
            return;
        }
    }
}

}  // namespace q8
