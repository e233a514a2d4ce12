// Which unfinished journals may belong to a device, from what the device itself says: its type
// (from the roll call) and its serial number (from its identity). A device that answers as a
// freshly updated one (address 127, serial number 1) has lost its own serial number: any journal
// of its type may be its, and when more than one is, nobody may guess which. One that answers with
// serial number 1 at another address was cut off between the two: the journals of that address.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "update/update_journal.h"

namespace q8 {

inline constexpr std::uint8_t kFreshDeviceAddress = kRestartAddress;
inline constexpr std::int32_t kFreshDeviceSerialNumber = 1;

inline bool IsFreshDevice(std::uint8_t address, std::int32_t serialNumber) {
    return address == kFreshDeviceAddress && serialNumber == kFreshDeviceSerialNumber;
}

// The journals of unfinished that may be the device's, in their order.
std::vector<StoredJournal> JournalsOfDevice(const std::vector<StoredJournal>& unfinished,
                                            std::uint8_t deviceType, std::int32_t serialNumber,
                                            std::uint8_t address);

// A port as a journal keeps it: a number ("5", "com5") as COM5, a device path as an absolute
// path (a /dev/serial/by-id name stays that name), a network port's URL without its options.
QString JournalPortName(const QString& port);

// Whether two port names name one port: the same name, or two that lead to the same device now.
bool SamePort(const QString& a, const QString& b);

// The journals of unfinished that name the port (older journals name none), in their order: how
// a device that answers nowhere is still connected with its update.
std::vector<StoredJournal> JournalsOfPort(const std::vector<StoredJournal>& unfinished,
                                          const QString& port);

}  // namespace q8
