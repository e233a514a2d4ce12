// The way back from an update that did not finish: where its device may answer now, and the one
// command that finds it there and finishes the update from its journal:
//
//   q8ctl resume --port 5 --protocol modbus,standard --baud 19200,115200,9600
//       --parity even,none --address 17 /home/tech/.local/share/.../Q8-4711-20261216-143001.json
//
// (on one line, shown on two here). The device answers at its own link, at the link the update left
// it at (the Standard protocol without parity, at its own rate or the rate of a fast transfer), or
// at its restart link (address 127, 9600, Standard, no parity); the command's options allow each of
// them. Every word is quoted for a POSIX shell where it needs to be, so the line runs as printed.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

#include "device/device_record.h"
#include "device/link_settings.h"
#include "update/update_journal.h"

namespace q8 {

// Where the device of an unfinished journal may answer: its own link first, then where the
// update left it, then its restart link. Standard links carry the address the device has there
// (its own, or 127 after the restart); a probe reaches them at the any-device address.
std::vector<LinkSettings> WhereTheDeviceMayAnswer(const UpdateJournal& journal);

struct RecoveryCommandParts {
    QString program;      // "q8ctl" or a path (CommandProgram)
    QString port;         // as the operator names it: "5", "COM5", "/dev/ttyUSB0"; empty: none
    QString journalPath;  // absolute
    UpdateJournal journal;
    QStringList options;  // further options as words: --settings FILE, --restart-wait S
};

// The command line, every word quoted where the shell needs it.
QString RecoveryCommand(const RecoveryCommandParts& parts);

// A word as a POSIX shell reads it back unchanged: as it is when it holds only characters no
// shell treats specially, else in single quotes.
QString ShellQuoted(const QString& word);

// How a command line names the program file: "q8ctl" when the q8ctl a shell finds on PATH is
// that very file, else the file's absolute path; "q8ctl" too when the file does not exist.
QString CommandProgram(const QString& programFile);

}  // namespace q8
