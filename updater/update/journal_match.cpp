#include "update/journal_match.h"

namespace q8 {

std::vector<StoredJournal> JournalsOfDevice(const std::vector<StoredJournal>& unfinished,
                                            std::uint8_t deviceType, std::int32_t serialNumber,
                                            std::uint8_t address) {
    std::vector<StoredJournal> found;
    // A type never read says nothing about the device.
    if (deviceType == 0) return found;
    const bool fresh = IsFreshDevice(address, serialNumber);
    // A restore cut off after the address was written back and before the serial number: the
    // device answers at its own address with a fresh one's serial number.
    const bool addressOnly = !fresh && serialNumber == kFreshDeviceSerialNumber;
    for (const StoredJournal& stored : unfinished) {
        const DeviceIdentity& identity = stored.journal.record.identity;
        if (identity.deviceType != deviceType) continue;
        if (addressOnly) {
            if (identity.serialNumber != serialNumber &&
                stored.journal.record.link.address != address) {
                continue;
            }
        } else if (!fresh && identity.serialNumber != serialNumber) {
            continue;
        }
        found.push_back(stored);
    }
    return found;
}

}  // namespace q8
