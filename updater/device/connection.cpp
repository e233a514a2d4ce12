#include "device/connection.h"

#include <chrono>
#include <thread>

#include "device/angles_probe.h"

namespace q8 {

namespace {

// How long the device takes to change over before it answers at a new setting.
constexpr int kConnectionFramingSettleMs = 200;
constexpr int kConnectionModbusParitySettleMs = 200;
constexpr int kConnectionStandardParitySettleMs = 500;
constexpr int kConnectionParitySettleMs = 200;
constexpr int kConnectionBaudRateSettleMs = 500;
constexpr int kConnectionAddressAttempts = 2;  // the device may miss the first address command

LinkStep StepOf(LinkStep::Kind kind, LinkStep::Change change) {
    LinkStep step;
    step.kind = kind;
    step.change = change;
    return step;
}

}  // namespace

Connection::Connection(DeviceLibraryApi& library, std::function<void(int)> wait)
    : library_(library), wait_(std::move(wait)) {}

QString Connection::PortName() const {
    if (!portName_.isEmpty()) return portName_;
    return QStringLiteral("COM%1").arg(static_cast<int>(port_));
}

void Connection::SetPort(std::uint8_t port, const QString& name) {
    port_ = port;
    portName_ = name;
}

DeviceRecord Connection::Record() const {
    DeviceRecord record;
    record.identity = identity_;
    record.link = link_;
    record.configuration = configuration_;
    record.complete = configurationRead_ && identity_.deviceType != 0;
    return record;
}

void Connection::ForgetDevice() {
    identity_ = {};
    configuration_ = {};
    configurationRead_ = false;
    multiDropDelay_ = {};
    connected_ = false;
}

const MultiDropDelay& Connection::ReadMultiDropDelay() {
    if (link_.framing == Framing::Modbus) {
        multiDropDelay_ = {MultiDropDelay::State::NotReadableInModbus, 0, {}};
        return multiDropDelay_;
    }
    const DeviceRead<std::uint8_t> read = Device().ReadMultiDropDelay();
    // A failure shows in the next command.
    (void)library_.Q8_SetTimeout(port_, kHostRestingTimeoutMs);
    multiDropDelay_ = read.ok()
                          ? MultiDropDelay{MultiDropDelay::State::Read, read.value, read.result}
                          : MultiDropDelay{MultiDropDelay::State::Failed, 0, read.result};
    return multiDropDelay_;
}

void Connection::Wait(int milliseconds) const {
    if (wait_) {
        wait_(milliseconds);
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
}

void Connection::ReportEnd(const LinkStepSink& sink, LinkStep begin) {
    begin.kind = LinkStep::Kind::End;
    Report(sink, begin);
}

void Connection::Report(const LinkStepSink& sink, const LinkStep& step) {
    if (sink) sink(step);
}

ProbeOutcome Connection::Probe(std::uint8_t port, const LinkSettings& link) {
    ProbeOutcome outcome;
    outcome.openStatus =
        library_.Q8_InitCommSettingProtocolAndParity(port, Code(link.framing), Code(link.baudRate),
                                                     static_cast<std::uint8_t>(Code(link.parity)));
    if (!outcome.opened()) {
        outcome.readStatus = outcome.openStatus;
        return outcome;
    }
    // The second attempt sends the same request as a frame of its own, which also tells whether
    // bytes came back that made no valid reply.
    double x = 0, y = 0, z = 0, temperature = 0;
    Q8StatusCode status = library_.Q8_GetAllAngles(port, link.address, &x, &y, &z, &temperature);
    bool bytesWithoutFrame = status == Q8_STATUS_BAD_CHECK;
    if (status != 0) {
        const AnglesProbeResult second =
            SendAnglesProbe(library_, port, link.address, Code(link.framing));
        status = second.status;
        bytesWithoutFrame = bytesWithoutFrame || status == Q8_STATUS_BAD_CHECK ||
                            (status != 0 && second.bytesReceived > 0);
    }
    outcome.readStatus = status;
    outcome.bytesWithoutFrame = bytesWithoutFrame;
    if (outcome.answered()) {
        port_ = port;
        link_ = link;
        connected_ = true;
    }
    return outcome;
}

DeviceRead<DeviceIdentity> Connection::ReadIdentity() {
    configurationRead_ = false;
    DeviceRead<DeviceIdentity> read = Device().ReadIdentity();
    if (read.ok()) {
        const std::uint8_t type = identity_.deviceType;
        identity_ = read.value;
        identity_.deviceType = type;
    }
    return read;
}

DeviceRead<DeviceConfiguration> Connection::ReadConfiguration() {
    DeviceRead<DeviceConfiguration> read = Device().ReadConfiguration();
    const DeviceConfiguration& c = read.value;
    const DeviceStep failed = read.ok() ? DeviceStep::None : read.result.step;
    // What came before the read that failed is taken; the rest keeps its last values.
    if (failed != DeviceStep::ReadOutputRange) configuration_.angleOutputRange = c.angleOutputRange;
    if (failed != DeviceStep::ReadOutputRange && failed != DeviceStep::ReadOffsets) {
        configuration_.angleOffsets = c.angleOffsets;
    }
    if (failed == DeviceStep::None || failed == DeviceStep::ReadDirections) {
        configuration_.damping = c.damping;
    }
    if (failed == DeviceStep::None) configuration_.directions = c.directions;
    configurationRead_ = read.ok();
    return read;
}

void Connection::SwitchToModbus(BaudRate rate, const LinkStepSink& sink) {
    LinkStep begin = StepOf(LinkStep::Kind::Begin, LinkStep::Change::ToModbus);
    begin.framing = Framing::Modbus;
    begin.baudRate = rate;
    Report(sink, begin);
    SwitchFramingToModbus(sink);
    // From the menu the current rate comes here: the framing command never changes it.
    if (rate != link_.baudRate) ChangeRateInModbusSwitch(rate, sink);
    ReportEnd(sink, begin);
}

void Connection::SwitchFramingToModbus(const LinkStepSink& sink) {
    Q8Device device = Device();
    LinkStep framing = StepOf(LinkStep::Kind::Framing, LinkStep::Change::ToModbus);
    framing.framing = Framing::Modbus;
    framing.result = device.SetProtocol(Code(Framing::Modbus));
    Wait(kConnectionFramingSettleMs);
    if (framing.ok()) link_.framing = Framing::Modbus;
    Report(sink, framing);
    if (!framing.ok()) return;
    LinkStep parity = StepOf(LinkStep::Kind::Parity, LinkStep::Change::ToModbus);
    parity.parity = Parity::Even;
    parity.result = device.SetParity(Code(Parity::Even));
    Wait(kConnectionModbusParitySettleMs);
    if (parity.ok()) link_.parity = Parity::Even;
    Report(sink, parity);
}

void Connection::ChangeRateInModbusSwitch(BaudRate rate, const LinkStepSink& sink) {
    // The port is re-opened at the new rate in the framing and parity the device has now.
    Q8Device device = Device();
    LinkStep change = StepOf(LinkStep::Kind::BaudRate, LinkStep::Change::ToModbus);
    change.baudRate = rate;
    change.result = device.SetBaudRate(Code(rate));
    if (change.ok()) {
        change.result = device.OpenLink(Code(link_.framing), Code(rate), Code(link_.parity));
    }
    if (change.ok()) link_.baudRate = rate;
    Report(sink, change);
    if (change.ok()) Wait(kConnectionBaudRateSettleMs);
}

void Connection::SwitchToStandard(const LinkStepSink& sink) {
    LinkStep begin = StepOf(LinkStep::Kind::Begin, LinkStep::Change::ToStandard);
    begin.framing = Framing::Standard;
    begin.parity = Parity::None;
    Report(sink, begin);
    Q8Device device = Device();
    LinkStep framing = StepOf(LinkStep::Kind::Framing, LinkStep::Change::ToStandard);
    framing.framing = Framing::Standard;
    framing.result = device.SetProtocol(Code(Framing::Standard));
    Wait(kConnectionFramingSettleMs);
    if (framing.ok()) link_.framing = Framing::Standard;
    Report(sink, framing);
    if (framing.ok()) {
        LinkStep parity = StepOf(LinkStep::Kind::Parity, LinkStep::Change::ToStandard);
        parity.parity = Parity::None;
        parity.result = device.SetParity(Code(Parity::None));
        Wait(kConnectionStandardParitySettleMs);
        if (parity.ok()) link_.parity = Parity::None;
        Report(sink, parity);
    }
    ReportEnd(sink, begin);
}

void Connection::ChangeBaudRate(BaudRate rate, const LinkStepSink& sink) {
    LinkStep begin = StepOf(LinkStep::Kind::Begin, LinkStep::Change::BaudRate);
    begin.baudRate = rate;
    Report(sink, begin);
    if (!connected_) {
        link_.baudRate = rate;
    } else {
        LinkStep change = StepOf(LinkStep::Kind::BaudRate, LinkStep::Change::BaudRate);
        change.baudRate = rate;
        // The library moves the host port to the new rate without parity: a device with parity
        // keeps it, so the port is re-opened with it.
        Q8Device device = Device();
        change.result = device.SetBaudRate(Code(rate));
        if (change.ok() && link_.parity != Parity::None) {
            change.result = device.OpenLink(Code(link_.framing), Code(rate), Code(link_.parity));
        }
        if (change.ok()) link_.baudRate = rate;
        Report(sink, change);
    }
    ReportEnd(sink, begin);
}

void Connection::ChangeParity(Parity parity, const LinkStepSink& sink) {
    LinkStep begin = StepOf(LinkStep::Kind::Begin, LinkStep::Change::Parity);
    begin.parity = parity;
    Report(sink, begin);
    if (!ParityCommandsStopped()) {
        LinkStep change = StepOf(LinkStep::Kind::Parity, LinkStep::Change::Parity);
        change.parity = parity;
        change.result = Device().SetParity(Code(parity));
        lastParityStatus_ = change.result.status;
        Wait(kConnectionParitySettleMs);
        if (change.ok()) link_.parity = parity;
        Report(sink, change);
    }
    ReportEnd(sink, begin);
}

void Connection::ChangeAddress(std::uint8_t address, const LinkStepSink& sink,
                               std::optional<std::uint32_t> serialNumberNow) {
    LinkStep begin = StepOf(LinkStep::Kind::Begin, LinkStep::Change::Address);
    begin.fromAddress = link_.address;
    begin.toAddress = address;
    Report(sink, begin);
    if (!connected_) {
        link_.address = address;
    } else {
        LinkStep change = begin;
        change.kind = LinkStep::Kind::Address;
        {
            Q8Device device = Device();
            const std::uint32_t serial =
                serialNumberNow.value_or(static_cast<std::uint32_t>(identity_.serialNumber));
            for (int attempt = 0; attempt < kConnectionAddressAttempts; ++attempt) {
                change.result = device.WriteAddress(identity_.deviceType, serial, address);
                if (change.ok()) break;
            }
        }
        if (change.ok()) link_.address = address;
        Report(sink, change);
    }
    ReportEnd(sink, begin);
}

void Connection::ReturnTo(const LinkSettings& saved, const LinkStepSink& sink) {
    if (saved.framing == Framing::Modbus) {
        SwitchToModbus(saved.baudRate, sink);
    } else if (link_.baudRate != saved.baudRate) {
        ChangeBaudRate(saved.baudRate, sink);
    }
    if (link_.parity != saved.parity) ChangeParity(saved.parity, sink);
}

DeviceResult Connection::OpenLink() {
    return OpenLink(link_);
}

DeviceResult Connection::OpenLink(const LinkSettings& link) {
    return Device().OpenLink(Code(link.framing), Code(link.baudRate), Code(link.parity));
}

}  // namespace q8
