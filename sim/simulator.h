// q8sim: a simulated line of Q8 inclination sensors behind a pseudo-terminal.
//
// A Simulator publishes one pty as <portDir>/COM<n> and serves one or more simulated devices on it
// from a thread of its own. The devices answer both framings (Standard and Modbus) of the command
// set, understand only traffic sent at their own baud rate and parity, and can be told to misbehave
// (faults) so that the link layer's error paths can be tested against real bytes on a real tty.
#ifndef Q8SIM_SIMULATOR_H
#define Q8SIM_SIMULATOR_H

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/factory_state.h"
#include "sim/hostile_options.h"

namespace q8sim {

// Link-level fault injected on a device's replies.
//   NoReply         the request is lost on its way in: no reply, the device state is unchanged
//   TruncatedReply  the reply loses its last byte
//   WrongCheck      the reply's checksum (Standard) or CRC (Modbus) is wrong
//   WrongAddress    the reply comes from another address (address + 1), check bytes valid
//   WrongEcho       the reply echoes another command code, check bytes valid
//   StatusByte      replies to writes carry `status`; a nonzero status leaves the device unchanged;
//                   read commands are not affected (and do not use up `times`)
//   AnswerSecondTry the first matching request is lost (as NoReply), the next one is answered;
//                   one such pair uses up one of `times`
//   DelayedReply    the reply leaves `delay` later than it would
//   RepeatedReply   the reply goes out `copies` times back to back (a chattering line)
//   DroppedWrite    a write is acknowledged as accepted but the device keeps its old state (a
//                   device that loses a write, e.g. one calibration table); reads are not
//                   affected (and do not use up `times`)
enum class FaultKind {
    None,
    NoReply,
    TruncatedReply,
    WrongCheck,
    WrongAddress,
    WrongEcho,
    StatusByte,
    AnswerSecondTry,
    DelayedReply,
    RepeatedReply,
    DroppedWrite
};

struct Fault {
    FaultKind kind = FaultKind::None;
    int command = -1;                    // -1: every command; else only requests with this code
    uint8_t status = 0;                  // StatusByte: the status byte a write reply carries
    std::chrono::milliseconds delay{0};  // DelayedReply
    int times = -1;  // how many matching requests it affects; -1 = until cleared
    int copies = 1;  // RepeatedReply: how many times the reply is sent
};

struct DeviceConfig {  // a device's state; defaults give a plausible device
    uint8_t address = 1;
    int protocol = 0;  // 0 Standard, 1 Modbus
    int baudCode = 4;  // 0..4 = 115200, 57600, 38400, 19200, 9600
    int parity = 0;    // 0..4 = none, odd, even, mark, space
    uint32_t serialNumber = 1000;
    uint8_t deviceType = 4;
    std::string version = "  1.12";    // exactly 6 characters on the wire (padded/cut)
    std::string productId = "Q8INCL";  // exactly 6 characters on the wire (padded/cut)
    uint16_t calibrationStatus = 0x00FF;
    std::array<double, 3> angles{1.234, -2.5, 45.0};  // as reported (offsets already applied)
    double temperature = 23.45;
    std::array<double, 3> accelerations{0.01, -0.02, 1.0};
    uint32_t extra = 0;
    std::array<double, 3> offsets{};
    std::array<uint8_t, 3> directions{};
    uint16_t damping = 10;
    uint8_t outputRange = 0;
    uint16_t multiDropDelayMs = 10;  // reply delay per address unit for broadcasts
    FactorySettings factory;         // calibration tables, factory offsets, PWM, heater, power ...
    FirmwareState firmware;          // the flash and an update in progress
    FirmwareFaults firmwareFaults;   // how a flash update goes wrong
};

// Every request the line saw, in order, also those no device understood: bytes that could not
// start a frame, or a partial frame the host stopped sending (cut after 50 ms of quiet) or sent
// across a change of its settings, are kept as they came. (A line keeps the last 200000 or so.)
struct ReceivedFrame {
    std::vector<uint8_t> bytes;
    int baudCode;  // host line settings when it arrived (-1 = a speed outside the code table)
    int parity;
    std::chrono::steady_clock::time_point at{};  // when its last byte was read
};

// A request one or more of the line's devices took (addressed to it, at its settings, a command it
// knows), numbered from 1 in the order of the run; what the line counts to strike a fault at.
struct TakenRequest {
    std::size_t index = 0;
    uint8_t address = 0;  // as the request named it
    uint8_t command = 0;
    bool isWrite = false;
    bool struck = false;  // a fault given for this index touched it (a status or a dropped
                          // write cannot touch a read)
};

// A long line (RS-485 over hundreds of metres) that does not carry the faster rates: what happens
// to a device's traffic at a rate faster than the fastest it carries.
enum class LongLineEffect {
    Refuse,  // the devices refuse a change to such a rate (status 3) and stay where they are
    Garble,  // requests arrive; replies arrive with a bit flipped (their check fails)
    Silent,  // requests arrive; replies never do
};

struct LongLine {
    int fastestBaudCode = 3;  // the fastest rate carried (0..4 = 115200 ... 9600)
    LongLineEffect effect = LongLineEffect::Garble;
};

struct SimulatorOptions {
    // Where COM<portNumber> is published (a symlink to the pty slave). Empty: $Q8_PORT_DIR, else
    // ${XDG_CONFIG_HOME:-$HOME/.config}/q8/ports.
    std::filesystem::path portDir;
    int portNumber = 1;
    bool pace = false;  // pace replies at the wire rate of the baud rate
    // Angles and temperature drift slowly (moved on whenever a request arrives); off: they stay
    // where they are put. The q8sim program turns this on unless told --no-live.
    bool liveValues = false;
    // A hostile line: the devices' answers are tampered with and the line vanishes now and then.
    std::optional<HostileOptions> hostile;
    // A long line that does not carry the faster rates.
    std::optional<LongLine> longLine;
};

// One pty line, one or more devices (none: a silent line), served by a thread. Devices are
// numbered in the order given; a bad index throws std::out_of_range.
class Simulator {
  public:
    // Starts serving. Throws when the pty cannot be made or the COM name cannot be published
    // (std::system_error, std::runtime_error) or the port number is not 1..255.
    Simulator(SimulatorOptions options, std::vector<DeviceConfig> devices);
    ~Simulator();  // stops, removes the COM link
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    std::filesystem::path slavePath() const;  // the pty slave (empty after disconnect())
    std::filesystem::path portPath() const;   // <portDir>/COM<portNumber>
    std::size_t deviceCount() const;

    void injectFault(std::size_t device, Fault fault);
    // A fault that strikes only the `request`-th request the line's devices take in this run
    // (1-based; every device, command and image packet counts; a request that several devices
    // take counts once and strikes each of them). The fault's command and times do not apply.
    void injectFaultAt(std::size_t request, Fault fault);
    void clearFaults();  // both kinds
    std::size_t requestsTaken() const;
    std::vector<TakenRequest> takenRequests() const;         // the last 200000 or so
    DeviceConfig device(std::size_t index) const;            // thread-safe copy of current state
    void setDevice(std::size_t index, DeviceConfig config);  // thread-safe replace
    std::vector<ReceivedFrame> receivedFrames() const;       // thread-safe copy
    void clearReceived();
    // The wire time of every reply the devices sent that the host took in (a reply sent at
    // settings the host was not using is lost and not counted), since the start.
    std::chrono::nanoseconds repliesWireTime() const;
    // Waits until at least `count` frames have been received (true) or the time is up (false).
    bool waitForReceived(std::size_t count, std::chrono::milliseconds timeout) const;

    // A line that stops listening: once the devices have taken `count` more requests with this
    // command code, the line reads nothing more from the host (bytes already read are still
    // handled) until release(). What the host writes then stays in the pty, and a host that
    // streams write-only packets is held in the middle of its run however fast it runs.
    void holdAfter(uint8_t command, std::size_t count);
    bool waitUntilHeld(std::chrono::milliseconds timeout) const;  // true once the line is held
    // Listens again; `discardPending`: what the host wrote meanwhile is thrown away unread (the
    // host that wrote it is gone) before this returns, else it is taken in as it would have
    // been.
    void release(bool discardPending);

    void disconnect();  // the device vanishes: close the master side, remove the COM link
    void reconnect();   // plugged in again: a new pty published under the same COM name

    // What a hostile line has done so far (empty text when the line is not hostile).
    std::string hostileSummary() const;

  private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace q8sim

#endif
