// The backup confirmed before anything relies on it: the device's identity, configuration and
// nine tables read again, with nothing logged, and compared with the first read. A table reply
// carries no table index, so a reply the line repeats, or one that comes late, answers the next
// request and shifts every later table by one, and nothing at the link can tell. The reads
// alternate their table order and only two reads in opposite orders agree: a shift that struck
// one of them, or struck both the same way, cannot make them equal. At most four reads in all;
// when no two agree, nothing is saved from them and nothing is erased.
#include <vector>

#include "core/code_texts.h"
#include "update/update_procedure.h"

namespace q8 {

namespace {

constexpr int kBackupReads = 4;

struct BackupRead {
    int number = 0;  // 0: the first
    DeviceRecord record;
};

// The first read goes (0,0) ... (2,2), as the backup logs it; the next the other way round.
TableOrder OrderOfRead(int number) {
    return number % 2 == 0 ? TableOrder::Forward : TableOrder::Backward;
}

bool OppositeOrders(int a, int b) {
    return OrderOfRead(a) != OrderOfRead(b);
}

QString ReadName(int number) {
    static const char* const kNames[kBackupReads] = {"first", "second", "third", "fourth"};
    return QString::fromLatin1(kNames[number]);
}

QString FailedRead(const DeviceResult& result) {
    if (result.step == DeviceStep::ReadTable) {
        return QStringLiteral("calibration table (%1,%2)")
            .arg(result.index / 3)
            .arg(result.index % 3);
    }
    return QString::fromLatin1(DeviceStepName(result.step));
}

}  // namespace

void UpdateProcedure::ConfirmBackup(bool& ok) {
    ok = false;
    // The first read: the identity and configuration as last read (by the connection step, or
    // by the backup just before its tables), and the tables just read.
    std::vector<BackupRead> reads{{0, saved_}};
    const DeviceResult failedBefore = report_.failedStep;
    for (int number = 1; number < kBackupReads; ++number) {
        DeviceResult failed;
        const std::optional<DeviceRecord> read = ReadBackRecord(failed, OrderOfRead(number));
        if (!read) {
            NoteFailure(failed);
            Log(QStringLiteral("The %1 read of the device's configuration and calibration tables "
                               "failed (%2: %3).")
                    .arg(ReadName(number), FailedRead(failed), StatusText(failed.status)));
            continue;
        }
        const BackupRead* compared = nullptr;
        for (const BackupRead& earlier : reads) {
            if (!OppositeOrders(earlier.number, number)) continue;
            compared = &earlier;
            if (!RecordDifferences(earlier.record, *read, kSameReading).isEmpty()) continue;
            TakeAgreedRead(earlier.record);
            // A calm line: the second read agrees with the first, and nothing is said.
            if (number > 1) {
                Log(QStringLiteral("The %1 read agrees with the %2: the backup holds what they "
                                   "read.")
                        .arg(ReadName(number), ReadName(earlier.number)));
            }
            report_.failedStep = failedBefore;
            ok = true;
            return;
        }
        if (compared != nullptr) {
            Log(QStringLiteral("The %1 read of the device's configuration and calibration tables "
                               "differs from the %2: %3.")
                    .arg(ReadName(number), ReadName(compared->number),
                         RecordDifferences(compared->record, *read, kSameReading)
                             .join(QStringLiteral("; "))));
        }
        reads.push_back({number, *read});
    }
    tablesRead_ = false;
    report_.backupDisagreed = true;
    Log(QStringLiteral("No two of %1 reads of the device's configuration and calibration tables "
                       "agree: nothing is saved from them, and the device is left as it was.")
            .arg(kBackupReads));
}

void UpdateProcedure::TakeAgreedRead(const DeviceRecord& read) {
    // The link and the type are the connection's; the rest is what the device answered.
    const std::uint8_t deviceType = saved_.identity.deviceType;
    saved_.identity = read.identity;
    saved_.identity.deviceType = deviceType;
    saved_.configuration = read.configuration;
    saved_.tables = read.tables;
    tablesRead_ = true;
}

}  // namespace q8
