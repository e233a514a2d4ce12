// The update journal: everything an update must put back into a device (identity, link
// settings, configuration, the nine calibration tables) and the image it was given, kept on
// disk from before the flash commands are enabled until the restore has ended. A program that
// ends in between (closed, crashed, power lost) finds the journal again and can finish the
// restore from it. A finished journal stays as the technician's record.
//
// The file is JSON, one per update, in ${XDG_DATA_HOME:-~/.local/share}/Q8FirmwareUpdater/backups/
// named Q8-<serial number>-<yyyyMMdd-HHmmss>.json, written through a temporary file, fsync and
// rename so that it is either the old or the new content, never half of it.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/durable_file.h"
#include "device/device_record.h"

namespace q8 {

struct UpdateJournal {
    enum class Stage {
        Unfinished,  // the device may be without its configuration and tables
        Finished,    // the restore ran to its end and the device read back equal to the record
        Abandoned,   // the update stopped before the flash was touched: nothing to restore
        // Written before the update changes the device's link for its factory commands: only
        // the link may differ from the record (the tables are not read yet, the flash is
        // untouched); a resume puts the link back. Kept when the link could not be put back.
        LinkChanged,
    };

    Stage stage = Stage::Unfinished;
    QDateTime created;
    QDateTime ended;  // when it was marked finished or abandoned

    DeviceRecord record;  // what the device held before the update (complete when read; never
                          // complete in a LinkChanged journal, which holds no tables)
    QString image;        // "DEFAULT" for the built-in image, otherwise the file's path

    // The rate the update moved the device to for its transfer (the fast transfer), where a
    // resume looks for it first; nullopt: the device is at the rate it had (journals of updates
    // without the fast transfer have no such field). A fact of the update, not of the device:
    // written beside the record's saved link, never compared with a device.
    std::optional<std::int32_t> transferBaudRateCode;

    // The port the update ran on, as the operator named it ("COM5", "/dev/ttyUSB0"): where a
    // device that no longer answers at any link is looked for, and what the way back names.
    // Empty in journals written before the port was kept (their device is matched by what it
    // says, as before).
    QString port;

    QString outcome;       // the last line of the restore
    QString verification;  // the read-back's line
};

QByteArray JournalText(const UpdateJournal& journal);
// The stage as the journal file writes it: "unfinished", "finished", "abandoned", "link-changed".
QString StageText(UpdateJournal::Stage stage);
// The journal in text, or nullopt with error saying what is wrong.
std::optional<UpdateJournal> ParseJournal(const QByteArray& text, QString& error);

// ${XDG_DATA_HOME:-~/.local/share}/Q8FirmwareUpdater/backups
QString DefaultJournalFolder();
// Q8-<serial>-<yyyyMMdd-HHmmss>.json
QString JournalFileName(std::int32_t serialNumber, const QDateTime& when);

struct JournalCreation {
    QString path;   // the file made (or the last name tried)
    QString error;  // empty when it was made
};
// Writes a new journal in folder under a name no other file has (Q8-<serial>-<time>.json, or
// with -2, -3 ... when taken), 0600 in a 0700 folder; never over another journal.
JournalCreation CreateJournalFile(const QString& folder, const UpdateJournal& journal,
                                  FileCalls& calls = RealFileCalls());

// Journals are marked with WriteFileAtomically (core/durable_file.h).
using JournalWriter = std::function<QString(const QString& path, const QByteArray& content)>;

struct StoredJournal {
    QString path;
    UpdateJournal journal;
};

// A file in the journal folder that could not be read or is not a journal (cut short, not
// JSON, a part missing).
struct UnreadableJournal {
    QString path;
    QString error;
};

// The unfinished journals in folder (LinkChanged ones too), newest first. Files that cannot be read
// as journals are left as they are and listed in unreadable when it is given.
std::vector<StoredJournal> UnfinishedJournals(const QString& folder,
                                              std::vector<UnreadableJournal>* unreadable = nullptr,
                                              FileCalls& calls = RealFileCalls());

}  // namespace q8
