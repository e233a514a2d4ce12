// One device on a port, as the update and the backup see it: its identity, configuration and
// calibration tables read and written, its flash rewritten with progress. Every call returns a
// typed result (the library's status and the step it belongs to); nothing here logs or shows:
// the callers decide what a result means and what the operator reads.
//
// Values read are handed out only on success; a read that fails part way keeps what came before
// it in the value it returns (the configuration is read in one place, in one order).
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "core/device_library_api.h"
#include "device/device_record.h"

namespace q8 {

enum class DeviceStep {
    None,
    ReadAngles,
    ReadIdentity,
    ReadOutputRange,
    ReadOffsets,
    ReadDamping,
    ReadDirections,
    ReadTable,
    WriteAddress,
    WriteSerialNumber,
    WriteOutputRange,
    WriteOffset,
    WriteDamping,
    WriteDirection,
    WriteTable,
    EnableFlash,
    EraseFlash,
    Transfer,
    Reset,
    SetProtocol,
    SetParity,
    SetBaudRate,
    OpenLink,
    ReadMultiDropDelay,
};

const char* DeviceStepName(DeviceStep step);

struct DeviceResult {
    Q8StatusCode status = 0;
    DeviceStep step = DeviceStep::None;
    int index = -1;  // the axis or the table (i1 * 3 + i2) of the step, -1 when none
    bool ok() const { return status == 0; }
};

template <typename T>
struct DeviceRead {
    DeviceResult result;
    T value{};
    bool ok() const { return result.ok(); }
};

// The order the nine tables are read in: (0,0), (0,1) ... (2,2), or the other way round. A reply
// carries no table index: a reply the line repeats answers the next request, and two reads in
// opposite orders that agree cannot both have been shifted that way.
enum class TableOrder { Forward, Backward };

// Called from the transfer's waiting thread about five times a second.
using TransferProgress = std::function<void(double fraction, double secondsLeft)>;

class Q8Device {
  public:
    Q8Device(DeviceLibraryApi& library, std::uint8_t port, std::uint8_t address)
        : library_(library), port_(port), address_(address) {}

    std::uint8_t Port() const { return port_; }
    std::uint8_t Address() const { return address_; }
    void SetAddress(std::uint8_t address) { address_ = address; }

    // Whether the device answers at the link as it is: one reading of its angles.
    DeviceResult Answers();
    // Serial number, version and product texts, calibration status; the device type is not
    // among them (the roll call tells it).
    DeviceRead<DeviceIdentity> ReadIdentity();
    // Output range, offsets, damping, directions, in this order, up to the first that fails.
    DeviceRead<DeviceConfiguration> ReadConfiguration();
    DeviceResult ReadTable(int i1, int i2, CalibrationTable& table);
    // The nine tables in this order, up to the first that fails (its result names the table).
    DeviceRead<CalibrationTables> ReadTables(TableOrder order);
    // The multi-drop reply delay in milliseconds per address unit (a factory command of the
    // Standard framing; it leaves the port at the factory library's resting time-out).
    DeviceRead<std::uint8_t> ReadMultiDropDelay();

    // The address command names the device by its type and its serial number now.
    DeviceResult WriteAddress(std::uint8_t deviceType, std::uint32_t serialNumberNow,
                              std::uint8_t newAddress);
    DeviceResult WriteSerialNumber(std::int32_t serialNumber);
    DeviceResult WriteOutputRange(std::int32_t range);
    DeviceResult WriteOffset(int axis, double offset);
    DeviceResult WriteDamping(std::int16_t damping);
    DeviceResult WriteDirection(int axis, std::uint8_t direction);
    DeviceResult WriteTable(int i1, int i2, const CalibrationTable& table);

    DeviceResult EnableFlashCommands();
    DeviceResult EraseFlash();
    // The whole image in one call (the library cuts it into packets and checks the device's
    // sum); wireSeconds is what the progress estimate counts against.
    DeviceResult Flash(std::span<const std::uint8_t> image, double wireSeconds,
                       const TransferProgress& progress);
    DeviceResult Reset();

    // Link settings. On success the library has moved the host port with the device (a rate
    // change leaves the port without parity: a device with parity needs OpenLink after it).
    DeviceResult SetProtocol(std::int32_t protocol);
    DeviceResult SetParity(std::int32_t parity);
    DeviceResult SetBaudRate(std::int32_t baudCode);
    // The host port alone, at these settings; nothing is sent to the device.
    DeviceResult OpenLink(std::int32_t protocol, std::int32_t baudCode, std::int32_t parity);

  private:
    DeviceResult Result(Q8StatusCode status, DeviceStep step, int index = -1) const {
        return {status, step, index};
    }

    DeviceLibraryApi& library_;
    std::uint8_t port_;
    std::uint8_t address_;
};

}  // namespace q8
