// The procedure's own state and the record it carries across: built from what the connection
// step read (identity, configuration) and the tables this update read, or taken from a journal or
// a backup.
#include "update/update_procedure.h"

#include "core/durable_file.h"

namespace q8 {

UpdateProcedure::UpdateProcedure(Connection& connection, UpdateHost& host, JournalPlace journals)
    : connection_(connection), host_(host), journals_(std::move(journals)) {}

void UpdateProcedure::Log(const QString& line) {
    lastLine_ = line;
    host_.Log(line);
}

void UpdateProcedure::TakeLink(Framing framing, BaudRate baudRate, Parity parity) {
    connection_.SetLink({connection_.Address(), framing, baudRate, parity});
}

LinkSettings UpdateProcedure::CurrentLink() const {
    LinkSettings link = connection_.Link();
    link.address = 0;
    return link;
}

LinkSettings UpdateProcedure::SavedLink() const {
    LinkSettings link = saved_.link;
    link.address = 0;
    return link;
}

FileCalls& UpdateProcedure::Files() const {
    return journals_.files != nullptr ? *journals_.files : RealFileCalls();
}

JournalWriter UpdateProcedure::WriterInUse() const {
    if (journals_.write) return journals_.write;
    return [&calls = Files()](const QString& path, const QByteArray& content) {
        return WriteFileAtomically(path, content, FileKind::Journal, calls);
    };
}

QString UpdateProcedure::JournalFolder() const {
    return journals_.folder.isEmpty() ? DefaultJournalFolder() : journals_.folder;
}

// Complete only with the identity and the whole configuration read on this connection, the nine
// tables read in this update and a type that says what the device is.
DeviceRecord UpdateProcedure::RecordOfUpdate() const {
    DeviceRecord record = saved_;
    record.complete = saved_.complete && tablesRead_;
    return record;
}

void UpdateProcedure::TakeRecord(const DeviceRecord& record) {
    saved_ = record;
    tablesRead_ = record.complete;
}

}  // namespace q8
