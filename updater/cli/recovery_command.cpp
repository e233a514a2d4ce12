#include "cli/recovery_command.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>

#include "cli/commands.h"
#include "core/durable_file.h"
#include "update/journal_match.h"
#include "update/recovery_command.h"

namespace q8::cli {

QString ThisProgram() {
    return CommandProgram(QCoreApplication::applicationFilePath());
}

QString RecoveryOf(const StoredJournal& stored, const QString& port, const LinkOptions& link,
                   std::chrono::seconds restartWait) {
    RecoveryCommandParts parts;
    parts.program = ThisProgram();
    parts.port = port.isEmpty() ? stored.journal.port : port;
    parts.journalPath = QFileInfo(stored.path).absoluteFilePath();
    parts.journal = stored.journal;
    // The same settings file: its stored link is tried first, as in this run.
    if (!link.settings.empty()) {
        parts.options << QStringLiteral("--settings")
                      << QFileInfo(QString::fromStdString(link.settings)).absoluteFilePath();
    }
    // A device that is slow to restart on this line is as slow for the resume.
    if (restartWait != kDefaultRestartWait) {
        parts.options << QStringLiteral("--restart-wait") << QString::number(restartWait.count());
    }
    return RecoveryCommand(parts);
}

QString RecoveryOfFile(const QString& path, const QString& port, const LinkOptions& link,
                       std::chrono::seconds restartWait) {
    if (path.isEmpty()) return {};
    const FileReading reading = ReadWholeFile(path, FileKind::Journal);
    if (reading.outcome != FileReading::Outcome::Read) return {};
    QString error;
    std::optional<UpdateJournal> journal = ParseJournal(reading.content, error);
    if (!journal || (journal->stage != UpdateJournal::Stage::Unfinished &&
                     journal->stage != UpdateJournal::Stage::LinkChanged)) {
        return {};
    }
    return RecoveryOf({path, std::move(*journal)}, port, link, restartWait);
}

std::vector<StoredJournal> UnfinishedJournalsOfPort(const QString& port) {
    return JournalsOfPort(UnfinishedJournals(DefaultJournalFolder()), port);
}

void PrintRecovery(const QString& command) {
    // Without the time stamp of the log lines: the second line is the command and nothing else.
    const QByteArray lines =
        (QLatin1String(kRecoveryHeading) + QLatin1Char('\n') + command + QLatin1Char('\n'))
            .toLocal8Bit();
    std::fwrite(lines.constData(), 1, static_cast<std::size_t>(lines.size()), stderr);
    std::fflush(stderr);
}

}  // namespace q8::cli
