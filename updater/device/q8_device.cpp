/*
 * Wraps the device library's calls for one device, named by port_ and address_, and uses Result to
 * pair each status with the step it belongs to. The reads hand over values only after a successful
 * call, and those made of several calls stop at the first failure. WriteAddress changes address_,
 * so later calls follow the device to its new address. The flash methods are single steps that do
 * not check whether another ran first, so the caller keeps their order. Flash alone uses a second
 * thread, and waits for it before it returns.
 */
#include "device/q8_device.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <algorithm>
#include <array>
#include <chrono>
#include <future>
#include <stdexcept>

namespace q8 {

namespace {

constexpr int kFieldBytes = 6;
constexpr std::size_t kImageBytes = 32768;
constexpr std::chrono::milliseconds kProgressStep{200};

// A six-byte text field: one character per byte, blanks at both ends removed (only blanks).
QString FieldText(const std::array<std::uint8_t, kFieldBytes>& bytes) {
    // The length is given because the field has no terminator when all six bytes are used.
    QString text = QString::fromLatin1(reinterpret_cast<const char*>(bytes.data()), kFieldBytes);
    // first and last enclose the text that stays: for a blank, V12 and two blanks they end at 1
    // and 4, and three characters are kept. For six blanks first reaches 6 and the result is
    // empty.
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first) == QLatin1Char(' ')) ++first;
    while (last > first && text.at(last - 1) == QLatin1Char(' ')) --last;
    return text.mid(first, last - first);
}

}  // namespace

const char* DeviceStepName(DeviceStep step) {
    switch (step) {
        case DeviceStep::None:
            return "none";
        case DeviceStep::ReadAngles:
            return "read angles";
        case DeviceStep::ReadIdentity:
            return "read identity";
        case DeviceStep::ReadOutputRange:
            return "read angle output range";
        case DeviceStep::ReadOffsets:
            return "read angle offsets";
        case DeviceStep::ReadDamping:
            return "read damping";
        case DeviceStep::ReadDirections:
            return "read directions";
        case DeviceStep::ReadTable:
            return "read calibration table";
        case DeviceStep::WriteAddress:
            return "write address";
        case DeviceStep::WriteSerialNumber:
            return "write serial number";
        case DeviceStep::WriteOutputRange:
            return "write angle output range";
        case DeviceStep::WriteOffset:
            return "write angle offset";
        case DeviceStep::WriteDamping:
            return "write damping";
        case DeviceStep::WriteDirection:
            return "write direction";
        case DeviceStep::WriteTable:
            return "write calibration table";
        case DeviceStep::EnableFlash:
            return "enable flash commands";
        case DeviceStep::EraseFlash:
            return "erase flash";
        case DeviceStep::Transfer:
            return "transfer image";
        case DeviceStep::Reset:
            return "reset";
        case DeviceStep::SetProtocol:
            return "change protocol";
        case DeviceStep::SetParity:
            return "change parity";
        case DeviceStep::SetBaudRate:
            return "change baud rate";
        case DeviceStep::OpenLink:
            return "open port";
        case DeviceStep::ReadMultiDropDelay:
            return "read multi-drop delay";
    }
    // Reached by a value that has no case above, so a caller gets a usable string and never null.
    return "step";
}

// Reads the angles only to see whether the device replies; the four values are dropped and the
// status is the whole result.
DeviceResult Q8Device::Answers() {
    double x = 0;
    double y = 0;
    double z = 0;
    double temperature = 0;
    return Result(library_.Q8_GetAllAngles(port_, address_, &x, &y, &z, &temperature),
                  DeviceStep::ReadAngles);
}

DeviceRead<DeviceIdentity> Q8Device::ReadIdentity() {
    DeviceRead<DeviceIdentity> read;
    std::uint32_t serialNumber = 0;
    std::array<std::uint8_t, kFieldBytes> version{};
    std::array<std::uint8_t, kFieldBytes> product{};
    std::uint16_t calibrationStatus = 0;
    read.result = Result(library_.Q8_GetDeviceInfo(port_, address_, &serialNumber, version.data(),
                                                   product.data(), &calibrationStatus),
                         DeviceStep::ReadIdentity);
    if (!read.ok()) return read;
    // The cast keeps the bit pattern, so 0xFFFFFFFF becomes -1; WriteSerialNumber casts back and
    // sends the same 32 bits.
    read.value.serialNumber = static_cast<std::int32_t>(serialNumber);
    read.value.version = FieldText(version);
    read.value.product = FieldText(product);
    read.value.calibrationStatus = calibrationStatus;
    return read;
}

// Four library calls fill one value, and the first failure ends the read. The fields read before
// it are then set and the later ones keep their defaults, so value is complete only when the
// result is ok.
DeviceRead<DeviceConfiguration> Q8Device::ReadConfiguration() {
    DeviceRead<DeviceConfiguration> read;
    DeviceConfiguration& c = read.value;
    std::uint8_t range = 0;
    read.result = Result(library_.Q8_GetAngleOutputRange(port_, address_, &range),
                         DeviceStep::ReadOutputRange);
    if (!read.ok()) return read;
    c.angleOutputRange = range;

    std::array<double, 3> offsets{};
    read.result = Result(
        library_.Q8_GetAllAngleOffsets(port_, address_, &offsets[0], &offsets[1], &offsets[2]),
        DeviceStep::ReadOffsets);
    if (!read.ok()) return read;
    c.angleOffsets = offsets;

    std::uint16_t damping = 0;
    read.result =
        Result(library_.Q8_GetDamping(port_, address_, &damping), DeviceStep::ReadDamping);
    if (!read.ok()) return read;
    // Same bits, read as signed: 65535 becomes -1, and WriteDamping turns it back into 65535.
    c.damping = static_cast<std::int16_t>(damping);

    std::array<std::uint8_t, 3> directions{};
    read.result = Result(library_.Q8_GetAllDirections(port_, address_, &directions[0],
                                                      &directions[1], &directions[2]),
                         DeviceStep::ReadDirections);
    if (!read.ok()) return read;
    c.directions = directions;
    return read;
}

DeviceRead<std::uint8_t> Q8Device::ReadMultiDropDelay() {
    DeviceRead<std::uint8_t> read;
    std::uint8_t delay = 0;
    read.result = Result(library_.Q8_GetMultiDropDelay(port_, address_, &delay),
                         DeviceStep::ReadMultiDropDelay);
    if (read.ok()) read.value = delay;
    return read;
}

DeviceResult Q8Device::ReadTable(int i1, int i2, CalibrationTable& table) {
    // The library writes into a local buffer, so a read that fails partway leaves the caller's
    // table as it was.
    CalibrationTable buffer{};
    const Q8StatusCode status = library_.Q8_GetTable(port_, address_, static_cast<std::uint8_t>(i1),
                                                     static_cast<std::uint8_t>(i2), buffer.data());
    if (status == 0) table = buffer;
    // The pair of indexes becomes one running number, three tables to each i1: i1 = 2 and i2 = 1
    // give 7. ReadTables undoes this with t / 3 and t % 3.
    return Result(status, DeviceStep::ReadTable, i1 * 3 + i2);
}

DeviceRead<CalibrationTables> Q8Device::ReadTables(TableOrder order) {
    DeviceRead<CalibrationTables> read;
    for (int n = 0; n < kCalibrationTableCount; ++n) {
        // The order changes only the sequence of the reads. Each table still lands at its own
        // index t, so both orders fill the result alike; after a failure they differ in which
        // tables are already there.
        const int t = order == TableOrder::Forward ? n : kCalibrationTableCount - 1 - n;
        read.result = ReadTable(t / 3, t % 3, read.value[static_cast<std::size_t>(t)]);
        if (!read.ok()) return read;
    }
    return read;
}

DeviceResult Q8Device::WriteAddress(std::uint8_t deviceType, std::uint32_t serialNumberNow,
                                    std::uint8_t newAddress) {
    const Q8StatusCode status =
        library_.Q8_SetAddress(port_, address_, deviceType, serialNumberNow, newAddress);
    // The address follows only a successful change. After a failure later calls still use the old
    // one.
    if (status == 0) address_ = newAddress;
    return Result(status, DeviceStep::WriteAddress);
}

DeviceResult Q8Device::WriteSerialNumber(std::int32_t serialNumber) {
    return Result(
        library_.Q8_WriteSerialNumber(port_, address_, static_cast<std::uint32_t>(serialNumber)),
        DeviceStep::WriteSerialNumber);
}

DeviceResult Q8Device::WriteOutputRange(std::int32_t range) {
    // Only the low eight bits reach the library, so range must lie within 0 to 255; 256 would
    // arrive as 0.
    return Result(
        library_.Q8_SetAngleOutputRange(port_, address_, static_cast<std::uint8_t>(range)),
        DeviceStep::WriteOutputRange);
}

DeviceResult Q8Device::WriteOffset(int axis, double offset) {
    return Result(library_.Q8_SetAngleOffset(port_, address_, axis, offset),
                  DeviceStep::WriteOffset, axis);
}

DeviceResult Q8Device::WriteDamping(std::int16_t damping) {
    return Result(library_.Q8_SetDamping(port_, address_, static_cast<std::uint16_t>(damping)),
                  DeviceStep::WriteDamping);
}

DeviceResult Q8Device::WriteDirection(int axis, std::uint8_t direction) {
    return Result(
        library_.Q8_SetDirection(port_, address_, static_cast<std::uint8_t>(axis), direction),
        DeviceStep::WriteDirection, axis);
}

DeviceResult Q8Device::WriteTable(int i1, int i2, const CalibrationTable& table) {
    return Result(library_.Q8_WriteOneTable(port_, address_, static_cast<std::uint8_t>(i1),
                                            static_cast<std::uint8_t>(i2), table.data()),
                  DeviceStep::WriteTable, i1 * 3 + i2);
}

DeviceResult Q8Device::EnableFlashCommands() {
    return Result(library_.Q8_EnableFirmwareUpdate(port_, address_), DeviceStep::EnableFlash);
}

DeviceResult Q8Device::EraseFlash() {
    return Result(library_.Q8_EraseFlash(port_, address_), DeviceStep::EraseFlash);
}

DeviceResult Q8Device::Flash(std::span<const std::uint8_t> image, double wireSeconds,
                             const TransferProgress& progress) {
    // The library reads a whole image from the pointer: a shorter buffer must never reach it.
    if (image.size() < kImageBytes) throw std::length_error("no whole firmware image was loaded");
    // The transfer runs on a worker thread; this one only reports progress meanwhile.
    DeviceLibraryApi& library = library_;
    // Port, address and image pointer are copied for the worker, while the library is used by
    // reference. The image's memory must stay valid until the transfer ends.
    const std::uint8_t port = port_;
    const std::uint8_t address = address_;
    const std::uint8_t* bytes = image.data();
    // The async policy is required: a deferred task would never become ready in the wait below,
    // and the loop would not end. If progress throws, the future's destructor still waits for the
    // worker, so the image and the library are not left in use after this call.
    std::future<Q8StatusCode> transfer =
        std::async(std::launch::async, [&library, port, address, bytes] {
            return library.Q8_UpdateFirmware(port, address, bytes);
        });
    QElapsedTimer clock;
    clock.start();
    while (transfer.wait_for(kProgressStep) != std::future_status::ready) {
        const double elapsed = static_cast<double>(clock.elapsed()) / 1000.0;
        if (progress) {
            // The share is an estimate from time, not from bytes sent. With wireSeconds at 20, 5
            // seconds give 0.25 and 15 left; 25 seconds give 0.99 and 0 left, so a slow transfer
            // never looks finished early.
            progress(std::min(0.99, elapsed / wireSeconds), std::max(0.0, wireSeconds - elapsed));
        }
    }
    // get also rethrows an exception from the worker, in which case no result is returned. The
    // final 1.0 is reported only on success.
    const DeviceResult result = Result(transfer.get(), DeviceStep::Transfer);
    if (result.ok() && progress) progress(1.0, 0.0);
    return result;
}

DeviceResult Q8Device::Reset() {
    return Result(library_.Q8_ResetDevice(port_, address_), DeviceStep::Reset);
}

// The new setting is not stored in this object, and the same goes for parity and baud rate.
// OpenLink takes all three from its caller.
DeviceResult Q8Device::SetProtocol(std::int32_t protocol) {
    return Result(library_.Q8_SetProtocol(port_, address_, protocol), DeviceStep::SetProtocol);
}

DeviceResult Q8Device::SetParity(std::int32_t parity) {
    return Result(library_.Q8_SetParity(port_, address_, parity), DeviceStep::SetParity);
}

DeviceResult Q8Device::SetBaudRate(std::int32_t baudCode) {
    return Result(library_.Q8_SetBaudRate(port_, address_, baudCode), DeviceStep::SetBaudRate);
}

// This call concerns the port and not one device, so address_ plays no part in it.
DeviceResult Q8Device::OpenLink(std::int32_t protocol, std::int32_t baudCode, std::int32_t parity) {
    return Result(library_.Q8_InitCommSettingProtocolAndParity(port_, protocol, baudCode,
                                                               static_cast<std::uint8_t>(parity)),
                  DeviceStep::OpenLink);
}

}  // namespace q8
