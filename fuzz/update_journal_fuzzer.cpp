// The update journal reader (and the backup files that share its codec): any bytes must be
// refused with a reason or read into a journal whose every device value lies in the range a
// device holds it in, and a journal read must be written and read again to the same text.
#include <QByteArray>
#include <QString>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "device/saved_value_checks.h"
#include "update/update_journal.h"

namespace {

// Checked here again, apart from the reader's own checks, so that a reader that lets a value
// through unchecked is caught.
bool InRange(const q8::UpdateJournal& journal) {
    const q8::DeviceRecord& j = journal.record;
    if (j.link.address < q8::kLowestAddress || j.link.address > q8::kHighestAddress) return false;
    if (!q8::FramingOfCode(q8::Code(j.link.framing))) return false;
    if (!q8::BaudRateOfCode(q8::Code(j.link.baudRate))) return false;
    if (!q8::ParityOfCode(q8::Code(j.link.parity))) return false;
    if (j.configuration.angleOutputRange < 0 || j.configuration.angleOutputRange > 255)
        return false;
    if (j.configuration.damping < q8::kLowestDamping ||
        j.configuration.damping > q8::kHighestDamping)
        return false;
    for (const double offset : j.configuration.angleOffsets) {
        if (!(std::abs(offset) <= q8::kLargestOffset)) return false;
    }
    for (const std::uint8_t direction : j.configuration.directions) {
        if (direction > q8::kHighestDirection) return false;
    }
    for (const auto& table : j.tables) {
        for (const std::int32_t entry : table) {
            if (entry < INT16_MIN || entry > INT16_MAX) return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString error;
    const std::optional<q8::UpdateJournal> journal = q8::ParseJournal(input, error);
    if (!journal) {
        if (error.isEmpty()) std::abort();  // a refusal always says why
        return 0;
    }
    if (!InRange(*journal)) std::abort();
    if (!q8::SavedValuesProblem(journal->record).isEmpty()) std::abort();
    const QByteArray text = q8::JournalText(*journal);
    QString again;
    const std::optional<q8::UpdateJournal> reread = q8::ParseJournal(text, again);
    if (!reread || q8::JournalText(*reread) != text) std::abort();
    return 0;
}
