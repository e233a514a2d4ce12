// One device on one port, and the one owner of the link to it: the port, the link settings the
// device answers at (address, framing, rate, parity), whether it answered last, and the record of
// what was read from it (identity, configuration). Every front end (the window's handlers, q8ctl,
// the update procedure) reaches the device through a connection, and every value shown or decided
// on comes from it.
//
// The operations talk to the device through Q8Device and return typed results; nothing here logs
// or shows. A change of framing, rate, parity or address moves the device first and the host port
// with it, and the connection follows the device: Link() is where the device answers afterwards.
// The steps of a change are reported one by one to a LinkStepSink as they happen, so a caller can
// log and show each at its moment.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

#include "core/device_library_api.h"
#include "device/device_record.h"
#include "device/link_settings.h"
#include "device/q8_device.h"

namespace q8 {

// What one probe found: whether the port opened, the status of the reading, and whether bytes
// came back that made no valid reply (a device at other settings, or several devices).
struct ProbeOutcome {
    Q8StatusCode openStatus = 0;
    Q8StatusCode readStatus = 0;
    bool bytesWithoutFrame = false;
    bool opened() const { return openStatus == 0; }
    bool answered() const { return openStatus == 0 && readStatus == 0; }
};

// One step of a link change, as it happened, and the change it belongs to (the same step reads
// differently in each). Every change begins with a Begin step and ends with an End step (also
// when it sends nothing), so a caller can show what goes with the change as a whole; the two
// carry the change's values and no command's result.
struct LinkStep {
    enum class Kind { Framing, Parity, BaudRate, Address, Begin, End };
    enum class Change { ToModbus, ToStandard, BaudRate, Parity, Address };
    Kind kind = Kind::Framing;
    Change change = Change::ToModbus;
    Framing framing = Framing::Standard;  // Framing: the framing asked for
    Parity parity = Parity::None;         // Parity: the parity asked for
    BaudRate baudRate = BaudRate::B9600;  // BaudRate: the rate asked for
    std::uint8_t fromAddress = 0;         // Address: the address before and the one asked for
    std::uint8_t toAddress = 0;
    DeviceResult result;
    bool ok() const { return result.ok(); }
    // A command sent to the device (not the Begin or End of a change).
    bool IsCommand() const { return kind != Kind::Begin && kind != Kind::End; }
};
using LinkStepSink = std::function<void(const LinkStep&)>;

// The multi-drop reply delay as this connection knows it. The command that reads it exists in the
// Standard framing only: in Modbus it is not readable at all.
struct MultiDropDelay {
    enum class State { NotRead, NotReadableInModbus, Read, Failed };
    State state = State::NotRead;
    std::uint8_t milliseconds = 0;  // Read: per address unit
    DeviceResult result;            // Failed: the read's status
};

// The host port's time-out between commands, as the user library sets it at every open. A
// factory command leaves its own (100 ms) behind.
inline constexpr std::uint32_t kHostRestingTimeoutMs = 150;

// The activity log's line for a step: "Changed from standard to modbus protocol.", "Changed baud
// rate to 9600", "Failed to change to odd parity.", ...; empty for the Begin and End of a change.
QString LinkStepLine(const LinkStep& step);

class Connection {
  public:
    // wait blocks the thread for a device's settle time (empty: sleeps).
    explicit Connection(DeviceLibraryApi& library, std::function<void(int)> wait = {});

    // Where the device is: the library's port number, and the port as the front end names it
    // ("5", "/dev/ttyUSB0"); empty: COM<n>.
    std::uint8_t Port() const { return port_; }
    QString PortName() const;
    void SetPort(std::uint8_t port, const QString& name = {});

    // The link settings the device answers at (or is looked for at next).
    const LinkSettings& Link() const { return link_; }
    std::uint8_t Address() const { return link_.address; }
    // Takes settings without talking to the device: stored settings, a found device, a device
    // known to have moved (after a reset it answers at its restart link).
    void SetLink(const LinkSettings& link) { link_ = link; }
    void SetAddress(std::uint8_t address) { link_.address = address; }

    // Whether the device answered the last time it was asked.
    bool Connected() const { return connected_; }
    void SetConnected(bool connected) { connected_ = connected; }

    // The device as this connection read it: identity, configuration, and the link it answers at.
    // Complete when the identity and the whole configuration were read on this connection and
    // the device's type is known (the tables are the update's to read).
    DeviceRecord Record() const;
    const DeviceIdentity& Identity() const { return identity_; }
    const DeviceConfiguration& Configuration() const { return configuration_; }
    bool ConfigurationRead() const { return configurationRead_; }
    // The type is not in the identity reply; the roll call tells it.
    void SetDeviceType(std::uint8_t type) { identity_.deviceType = type; }
    void SetSerialNumber(std::int32_t serialNumber) { identity_.serialNumber = serialNumber; }
    // Forgets what was read (a new device is looked for).
    void ForgetDevice();

    // The multi-drop delay: read in the Standard framing (and the port's resting time-out set
    // back after the factory command); in Modbus nothing is sent. A failed read changes nothing
    // else: the device stays connected.
    const MultiDropDelay& MultiDropDelayRead() const { return multiDropDelay_; }
    const MultiDropDelay& ReadMultiDropDelay();

    // The device at the connection's port and address, for the long reads and writes.
    Q8Device Device() const { return Q8Device(library_, port_, link_.address); }
    DeviceLibraryApi& Library() const { return library_; }

    // Opens the port at link and reads the angles (the library's attempts, then the same request
    // as a frame of its own). The port stays open at link either way; on an answer the connection
    // is at port and link and connected.
    ProbeOutcome Probe(std::uint8_t port, const LinkSettings& link);
    // The same at the connection's own port and link: whether the device still answers there.
    ProbeOutcome Probe() { return Probe(port_, link_); }

    // The identity read again; the record follows on success.
    DeviceRead<DeviceIdentity> ReadIdentity();
    // Output range, offsets, damping, directions, up to the first read that fails; the values
    // read before it are taken into the record (ConfigurationRead() tells whether all were).
    DeviceRead<DeviceConfiguration> ReadConfiguration();

    // The link changes. Each moves the device and the host port and reports its steps to sink,
    // between its Begin and End; the link follows every step that succeeded.
    // Modbus framing, then even parity (which goes with it), then rate when it is not the
    // link's: the port re-opened at the new rate in the framing and parity the device has then.
    void SwitchToModbus(BaudRate rate, const LinkStepSink& sink);
    // Standard framing, then no parity.
    void SwitchToStandard(const LinkStepSink& sink);
    // The rate (and the port re-opened with the device's parity); without a device connected
    // only the link's rate is set, and no command step is reported.
    void ChangeBaudRate(BaudRate rate, const LinkStepSink& sink);
    // The parity; once a parity command failed, none is sent again on this connection (no
    // command step is reported).
    void ChangeParity(Parity parity, const LinkStepSink& sink);
    bool ParityCommandsStopped() const { return lastParityStatus_ != 0; }
    // The address command names the device by its type and serial number (the record's unless
    // given); it is tried twice, the device may miss the first. Without a device connected only
    // the link's address is set, and no command step is reported.
    void ChangeAddress(std::uint8_t address, const LinkStepSink& sink,
                       std::optional<std::uint32_t> serialNumberNow = std::nullopt);
    // Back to a saved link: the Modbus framing with its rate, or else the rate; then the parity.
    void ReturnTo(const LinkSettings& saved, const LinkStepSink& sink);

    // The host port alone, at the link's settings (or at link); nothing is sent.
    DeviceResult OpenLink();
    DeviceResult OpenLink(const LinkSettings& link);

  private:
    void Wait(int milliseconds) const;
    void SwitchFramingToModbus(const LinkStepSink& sink);
    void ChangeRateInModbusSwitch(BaudRate rate, const LinkStepSink& sink);
    static void Report(const LinkStepSink& sink, const LinkStep& step);
    // The End step of the change begin began: the same values.
    static void ReportEnd(const LinkStepSink& sink, LinkStep begin);

    DeviceLibraryApi& library_;
    std::function<void(int)> wait_;
    std::uint8_t port_ = 1;
    QString portName_;
    LinkSettings link_{kRestartAddress, Framing::Standard, BaudRate::B115200, Parity::None};
    bool connected_ = false;
    DeviceIdentity identity_;
    DeviceConfiguration configuration_;
    bool configurationRead_ = false;
    MultiDropDelay multiDropDelay_;
    Q8StatusCode lastParityStatus_ = 0;
};

}  // namespace q8
