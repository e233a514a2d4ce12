// The update journal reader (and the backup files that share its codec): any bytes must be
// refused with a reason or read into a journal, and a journal read must be written and read
// again to the same text.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "update/update_journal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString error;
    const std::optional<q8::UpdateJournal> journal = q8::ParseJournal(input, error);
    if (!journal) {
        if (error.isEmpty()) std::abort();  // a refusal always says why
        return 0;
    }
    const QByteArray text = q8::JournalText(*journal);
    QString again;
    const std::optional<q8::UpdateJournal> reread = q8::ParseJournal(text, again);
    if (!reread || q8::JournalText(*reread) != text) std::abort();
    return 0;
}
