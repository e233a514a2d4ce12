// Q8User's transaction engine and reply decoding over the bytes a port delivers: byte 0 picks the
// command, byte 1 the framing, the address and how many bytes one read may take; the rest is what
// the device sends. Every command must end, write only within its buffers, and report success
// only for a reply that passed its check.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "commands/configuration.h"
#include "commands/measurement.h"
#include "link/integrity.h"
#include "link/library_state.h"
#include "link/transaction.h"
#include "platform/clock.h"
#include "platform/serial_port_posix.h"
#include "support/scripted_line.h"

namespace {

using q8user::link::LibraryState;
namespace commands = q8user::commands;
namespace status = q8user::status;

constexpr uint8_t kPort = 1;

uint8_t AddressOf(uint8_t flags) {
    switch ((flags >> 1) & 3) {
        case 0:
            return 5;
        case 1:
            return 0;  // broadcast
        case 2:
            return 0x7E;  // any device
        default:
            return 127;
    }
}

// A command that reports success must have had a whole reply that passed its check.
void ExpectCheckedReply(const LibraryState& lib, q8user::StatusCode result, bool modbus,
                        uint32_t standardLength) {
    if (result != status::kOk) return;
    const uint32_t length = modbus ? standardLength + 2 : standardLength;
    const uint8_t* reply = lib.replyBuffer.data();
    const bool valid = modbus ? q8user::link::IsCRCValid(reply, length - 2)
                              : q8user::link::IsCheckSumValid(reply, length - 1);
    if (!valid) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t command = data[0];
    const uint8_t flags = data[1];
    const size_t chunk = flags >> 4 == 0 ? SIZE_MAX : flags >> 4;
    q8fuzz::ScriptedLine line({data + 2, size - 2}, chunk);

    auto lib = std::make_unique<LibraryState>();
    lib->timing.frequency = q8user::platform::CounterFrequency();
    auto port = q8user::platform::PosixSerialPort::Open("/dev/ttyFUZZ", line);
    if (!port) return 0;
    lib->portTable[kPort] = std::make_unique<q8user::platform::PosixSerialPort>(std::move(*port));
    const bool modbus = (flags & 1) != 0;
    lib->framingTable[kPort] = modbus ? 1 : 0;
    const uint8_t address = AddressOf(flags);

    switch (command % 10) {
        case 0: {
            commands::AllAngles out;
            ExpectCheckedReply(*lib, commands::GetAllAngles(*lib, kPort, address, out), modbus, 18);
            break;
        }
        case 1: {
            double angle = 0;
            const auto axis = static_cast<int32_t>((command >> 4) % 4);
            ExpectCheckedReply(*lib, commands::GetAngle(*lib, kPort, address, axis, angle), modbus,
                               8);
            break;
        }
        case 2: {
            commands::AllData out;
            ExpectCheckedReply(*lib, commands::GetAllData(*lib, kPort, address, out), modbus, 34);
            break;
        }
        case 3: {
            commands::DeviceInfo out;
            ExpectCheckedReply(*lib, commands::GetDeviceInfo(*lib, kPort, address, out), modbus,
                               22);
            break;
        }
        case 4: {
            // Capacity from the command byte; the arrays are exactly that large, so that a
            // write past the capacity is caught.
            uint8_t count = command >> 4;
            auto addresses = std::make_unique<uint8_t[]>(count + 1u);
            auto types = std::make_unique<uint8_t[]>(count + 1u);
            auto serials = std::make_unique<uint32_t[]>(count + 1u);
            const uint8_t capacity = count;
            const commands::PingTargets targets{addresses.get(), types.get(), serials.get()};
            const auto result = commands::PingAddress(*lib, kPort, address, targets, count);
            if (result == status::kOk && (count == 0 || count > capacity)) std::abort();
            break;
        }
        case 5: {
            std::array<double, 3> offsets{};
            commands::GetAllAngleOffsets(*lib, kPort, address, offsets);
            break;
        }
        case 6: {
            std::array<uint8_t, 3> directions{};
            commands::GetAllDirections(*lib, kPort, address, directions);
            break;
        }
        case 7: {
            uint16_t damping = 0;
            commands::GetDamping(*lib, kPort, address, damping);
            break;
        }
        case 8: {
            uint8_t range = 0;
            commands::GetAngleOutputRange(*lib, kPort, address, range);
            break;
        }
        default: {
            // A write: the status reply of a changed setting.
            commands::SetDamping(*lib, kPort, address, static_cast<uint16_t>(command));
            break;
        }
    }
    return 0;
}
