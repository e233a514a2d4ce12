// q8ctl's way back after an update that did not finish: the command that recovers the device
// (update/recovery_command.h), printed on standard error as
//
//   q8ctl: to recover the device, run:
//   q8ctl resume --port 5 --protocol modbus,standard --baud 19200,9600 --parity even,none ...
//
// the second line holding only the command, so that a script can take it as it is. With --json
// the same command is the "recovery" member of the "result" line.
#pragma once

#include <QString>
#include <chrono>
#include <vector>

#include "cli/link_options.h"
#include "update/update_journal.h"

namespace q8::cli {

inline constexpr const char* kRecoveryHeading = "q8ctl: to recover the device, run:";

// The program as a command line names this q8ctl: "q8ctl" when that is this program on PATH,
// else its absolute path.
QString ThisProgram();

// The command that finishes the update of stored for a device on port (as the operator names
// it), with the options of this run that it needs again (--settings, --restart-wait).
QString RecoveryOf(const StoredJournal& stored, const QString& port, const LinkOptions& link,
                   std::chrono::seconds restartWait);

// The same for the journal file at path, once it is read: empty when it records no unfinished
// update (finished, abandoned, or unreadable).
QString RecoveryOfFile(const QString& path, const QString& port, const LinkOptions& link,
                       std::chrono::seconds restartWait);

// The unfinished journals in the updater's journal folder that name port, newest first.
std::vector<StoredJournal> UnfinishedJournalsOfPort(const QString& port);

// The heading and the command on standard error (an error: --quiet keeps it).
void PrintRecovery(const QString& command);

}  // namespace q8::cli
