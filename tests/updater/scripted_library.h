// A device library for the cases a simulated device cannot produce: every call goes to the real
// library, except those the test scripts.
#pragma once

#include <functional>

#include "core/device_library_api.h"

namespace q8::test {

// Forwards every call to another library; a test overrides the calls it scripts.
class ForwardingLibrary : public DeviceLibraryApi {
  public:
    // Keeps a reference and takes no ownership: the library passed in must outlive this object.
    explicit ForwardingLibrary(DeviceLibraryApi& next) : next_(next) {}

    Q8StatusCode Q8_InitComm(std::uint8_t port, std::int32_t baudCode) override {
        // Arguments and status pass through unchanged, here and in the other forwards. Calls that
        // next_ makes on itself stay inside next_: an override in a derived class sees what the
        // caller asks of this object, not what the real library does internally.
        return next_.Q8_InitComm(port, baudCode);
    }
    Q8StatusCode Q8_InitCommSettingProtocol(std::uint8_t port, std::int32_t protocol,
                                            std::int32_t baudCode) override {
        return next_.Q8_InitCommSettingProtocol(port, protocol, baudCode);
    }
    Q8StatusCode Q8_InitCommSettingProtocolAndParity(std::uint8_t port, std::int32_t protocol,
                                                     std::int32_t baudCode,
                                                     std::uint8_t parity) override {
        return next_.Q8_InitCommSettingProtocolAndParity(port, protocol, baudCode, parity);
    }
    // Stays with the real library unless overridden, so a test that scripts the opening of a port
    // should think of the matching close as well.
    Q8StatusCode Q8_CloseComm(std::uint8_t port) override { return next_.Q8_CloseComm(port); }
    Q8StatusCode Q8_SetTimeout(std::uint8_t port, std::uint32_t milliseconds) override {
        return next_.Q8_SetTimeout(port, milliseconds);
    }
    Q8StatusCode Purge(std::uint8_t port) override { return next_.Purge(port); }
    Q8StatusCode Q8_Send(std::uint8_t port, std::uint32_t requestLength,
                         const std::uint8_t* request, std::uint32_t* replyLength,
                         std::uint8_t* reply) override {
        // The reply and its length come back through the caller's own pointers. An override that
        // returns without calling next_ has to fill both itself, or the caller reads what was
        // there before.
        return next_.Q8_Send(port, requestLength, request, replyLength, reply);
    }
    void UpdateCRC(std::uint8_t* buffer, std::uint32_t length) override {
        // Works on the caller's buffer in place and has no status, so an override cannot report a
        // failure from here.
        next_.UpdateCRC(buffer, length);
    }
    Q8StatusCode Q8_WaitOnCom(std::uint8_t port, std::uint32_t count,
                              std::uint32_t timeoutMs) override {
        return next_.Q8_WaitOnCom(port, count, timeoutMs);
    }
    Q8StatusCode Q8_Read(std::uint8_t port, std::uint32_t* count, std::uint8_t* buffer) override {
        // count is a pointer here, while Q8_WaitOnCom takes it by value: an override can change
        // the number the caller sees afterwards.
        return next_.Q8_Read(port, count, buffer);
    }
    std::int32_t IsCheckSumValid(const std::uint8_t* buffer, std::uint32_t index) override {
        // Returns a plain integer, not a Q8StatusCode, so an override must not answer with a
        // status code.
        return next_.IsCheckSumValid(buffer, index);
    }
    Q8StatusCode Q8_GetAllAngles(std::uint8_t port, std::uint8_t address, double* angle0,
                                 double* angle1, double* angle2, double* temperature) override {
        // Four separate results behind one status: an override that fails the call can leave some
        // or all of them unwritten, to show what the caller does with old values.
        return next_.Q8_GetAllAngles(port, address, angle0, angle1, angle2, temperature);
    }
    Q8StatusCode Q8_GetDeviceInfo(std::uint8_t port, std::uint8_t address,
                                  std::uint32_t* serialNumber, std::uint8_t* version,
                                  std::uint8_t* productId,
                                  std::uint16_t* calibrationStatus) override {
        // No buffer sizes come with the output pointers; an override that writes through them must
        // keep to what the caller has set aside.
        return next_.Q8_GetDeviceInfo(port, address, serialNumber, version, productId,
                                      calibrationStatus);
    }
    Q8StatusCode Q8_PingAddress(std::uint8_t port, std::uint8_t address, std::uint8_t* addresses,
                                std::uint8_t* deviceTypes, std::uint32_t* serialNumbers,
                                std::uint8_t* count) override {
        return next_.Q8_PingAddress(port, address, addresses, deviceTypes, serialNumbers, count);
    }
    Q8StatusCode Q8_GetAllAngleOffsets(std::uint8_t port, std::uint8_t address, double* offset0,
                                       double* offset1, double* offset2) override {
        // Reads the three offsets in one call, whereas Q8_SetAngleOffset writes one axis at a
        // time.
        return next_.Q8_GetAllAngleOffsets(port, address, offset0, offset1, offset2);
    }
    Q8StatusCode Q8_GetAllDirections(std::uint8_t port, std::uint8_t address,
                                     std::uint8_t* direction0, std::uint8_t* direction1,
                                     std::uint8_t* direction2) override {
        return next_.Q8_GetAllDirections(port, address, direction0, direction1, direction2);
    }
    Q8StatusCode Q8_GetDamping(std::uint8_t port, std::uint8_t address,
                               std::uint16_t* damping) override {
        return next_.Q8_GetDamping(port, address, damping);
    }
    Q8StatusCode Q8_GetAngleOutputRange(std::uint8_t port, std::uint8_t address,
                                        std::uint8_t* range) override {
        return next_.Q8_GetAngleOutputRange(port, address, range);
    }
    Q8StatusCode Q8_GetMultiDropDelay(std::uint8_t port, std::uint8_t address,
                                      std::uint8_t* delay) override {
        return next_.Q8_GetMultiDropDelay(port, address, delay);
    }
    Q8StatusCode Q8_SetAngleOffset(std::uint8_t port, std::uint8_t address, std::int32_t axis,
                                   double offset) override {
        // One call for each axis, so an override can fail a single axis by looking at axis and
        // forward the other two.
        return next_.Q8_SetAngleOffset(port, address, axis, offset);
    }
    Q8StatusCode Q8_SetDirection(std::uint8_t port, std::uint8_t address, std::uint8_t axis,
                                 std::uint8_t direction) override {
        // axis is an std::uint8_t here but an std::int32_t in Q8_SetAngleOffset; with override, a
        // mixed-up signature fails to compile instead of silently adding an overload.
        return next_.Q8_SetDirection(port, address, axis, direction);
    }
    Q8StatusCode Q8_SetDamping(std::uint8_t port, std::uint8_t address,
                               std::uint16_t damping) override {
        return next_.Q8_SetDamping(port, address, damping);
    }
    Q8StatusCode Q8_SetAngleOutputRange(std::uint8_t port, std::uint8_t address,
                                        std::uint8_t range) override {
        return next_.Q8_SetAngleOutputRange(port, address, range);
    }
    Q8StatusCode Q8_SetBaudRate(std::uint8_t port, std::uint8_t address,
                                std::int32_t baudCode) override {
        // Carries a device address, unlike Q8_InitComm, which takes just the port and the code.
        // Scripting one of the two leaves the other going to the real library.
        return next_.Q8_SetBaudRate(port, address, baudCode);
    }
    Q8StatusCode Q8_SetAddress(std::uint8_t port, std::uint8_t address, std::uint8_t deviceType,
                               std::uint32_t serialNumber, std::uint8_t newAddress) override {
        // address is where the device is reached now and newAddress where it is to go; swapping
        // them would still compile, as both are std::uint8_t.
        return next_.Q8_SetAddress(port, address, deviceType, serialNumber, newAddress);
    }
    Q8StatusCode Q8_SetParity(std::uint8_t port, std::uint8_t address,
                              std::int32_t parity) override {
        return next_.Q8_SetParity(port, address, parity);
    }
    Q8StatusCode Q8_SetProtocol(std::uint8_t port, std::uint8_t address,
                                std::int32_t protocol) override {
        return next_.Q8_SetProtocol(port, address, protocol);
    }
    Q8StatusCode Q8_GetTable(std::uint8_t port, std::uint8_t address, std::uint8_t tableIndex1,
                             std::uint8_t tableIndex2, std::int32_t* values) override {
        // The signature does not say how many values are written, so an override must know the
        // table's size from elsewhere.
        return next_.Q8_GetTable(port, address, tableIndex1, tableIndex2, values);
    }
    Q8StatusCode Q8_WriteOneTable(std::uint8_t port, std::uint8_t address, std::uint8_t tableIndex1,
                                  std::uint8_t tableIndex2, const std::int32_t* values) override {
        return next_.Q8_WriteOneTable(port, address, tableIndex1, tableIndex2, values);
    }
    Q8StatusCode Q8_WriteSerialNumber(std::uint8_t port, std::uint8_t address,
                                      std::uint32_t serialNumber) override {
        return next_.Q8_WriteSerialNumber(port, address, serialNumber);
    }
    Q8StatusCode Q8_EnableFirmwareUpdate(std::uint8_t port, std::uint8_t address) override {
        // Enabling, erasing, writing and resetting are four separate calls. A test that scripts
        // one of them still sends the others to the real library, so a scripted write failure can
        // follow a real erase.
        return next_.Q8_EnableFirmwareUpdate(port, address);
    }
    Q8StatusCode Q8_EraseFlash(std::uint8_t port, std::uint8_t address) override {
        return next_.Q8_EraseFlash(port, address);
    }
    Q8StatusCode Q8_UpdateFirmware(std::uint8_t port, std::uint8_t address,
                                   const std::uint8_t* image) override {
        // The image comes without a length: the caller must pass a whole one.
        return next_.Q8_UpdateFirmware(port, address, image);
    }
    Q8StatusCode Q8_ResetDevice(std::uint8_t port, std::uint8_t address) override {
        return next_.Q8_ResetDevice(port, address);
    }

  protected:
    // Protected so that a derived class can script some cases of a call and hand the rest on.
    // Being a reference, it cannot be pointed at another library later.
    DeviceLibraryApi& next_;
};

// The roll call scripted: the ping returns the given status and leaves the count at what the
// caller passed (as a failed ping does), or reports the given answers.
class ScriptedRollCall final : public ForwardingLibrary {
  public:
    using ForwardingLibrary::ForwardingLibrary;

    // Gets neither the port, the address nor the serial numbers, so a script cannot tell calls
    // apart by them. count still holds the caller's value on entry.
    std::function<Q8StatusCode(std::uint8_t* addresses, std::uint8_t* deviceTypes,
                               std::uint8_t* count)>
        ping;

    Q8StatusCode Q8_PingAddress(std::uint8_t port, std::uint8_t address, std::uint8_t* addresses,
                                std::uint8_t* deviceTypes, std::uint32_t* serialNumbers,
                                std::uint8_t* count) override {
        // Checked on every call, so a test can let one roll call go to the real library and set
        // ping for the next.
        if (!ping) {
            return next_.Q8_PingAddress(port, address, addresses, deviceTypes, serialNumbers,
                                        count);
        }
        // For two answers a script fills entries 0 and 1 of both arrays and sets *count to 2. The
        // caller's serialNumbers stay as they were.
        return ping(addresses, deviceTypes, count);
    }
};

}  // namespace q8::test
