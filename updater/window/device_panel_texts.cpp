#include "window/device_panel_texts.h"

#include <array>

#include "core/code_texts.h"
#include "device/device_identity.h"
#include "discovery/readout_text.h"

namespace q8 {

namespace {

const std::array<QString, 3> kAxes{QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("Z")};
const QString kNone = QStringLiteral("-");

bool Connected(const PanelFacts& facts) {
    return facts.connection != nullptr && facts.connection->Connected();
}

}  // namespace

std::vector<PanelRow> IdentityRows(const PanelFacts& facts) {
    std::vector<PanelRow> rows{
        {QStringLiteral("SerialNo"), QStringLiteral("Serial number"), kNone},
        {QStringLiteral("DeviceType"), QStringLiteral("Device type"), kNone},
        {QStringLiteral("Version"), QStringLiteral("Version"), kNone},
        {QStringLiteral("Product"), QStringLiteral("Product"), kNone},
        {QStringLiteral("CalibrationStatus"), QStringLiteral("Calibration status"), kNone}};
    if (!Connected(facts)) return rows;
    const DeviceIdentity& identity = facts.connection->Identity();
    rows[0].text = QString::number(identity.serialNumber);
    rows[1].text = QString::number(identity.deviceType);
    rows[2].text = identity.version;
    rows[3].text = identity.product;
    rows[4].text = CalibrationStatusText(identity.calibrationStatus);
    return rows;
}

std::vector<PanelRow> LinkRows(const PanelFacts& facts) {
    std::vector<PanelRow> rows{{QStringLiteral("Port"), QStringLiteral("Port"), kNone},
                               {QStringLiteral("PortName"), QStringLiteral("Port name"), kNone},
                               {QStringLiteral("Framing"), QStringLiteral("Framing"), kNone},
                               {QStringLiteral("BaudRate"), QStringLiteral("Baud rate"), kNone},
                               {QStringLiteral("Parity"), QStringLiteral("Parity"), kNone},
                               {QStringLiteral("Address"), QStringLiteral("Address"), kNone}};
    if (!Connected(facts)) return rows;
    const Connection& c = *facts.connection;
    const LinkSettings& link = c.Link();
    rows[0].text = QStringLiteral("COM%1").arg(static_cast<int>(c.Port()));
    rows[1].text = facts.portName.isEmpty() ? kNone : facts.portName;
    rows[2].text = ProtocolText(static_cast<std::int16_t>(Code(link.framing)));
    rows[3].text = QString::number(BitsPerSecond(link.baudRate));
    rows[4].text = ParityText(Code(link.parity));
    rows[5].text = QString::number(link.address);
    return rows;
}

std::vector<PanelRow> ConfigurationRows(const PanelFacts& facts, const QLocale& locale) {
    std::vector<PanelRow> rows{
        {QStringLiteral("Damping"), QStringLiteral("Damping"), kNone},
        {QStringLiteral("OutputRange"), QStringLiteral("Output range"), kNone}};
    for (const QString& axis : kAxes) {
        rows.push_back({QStringLiteral("Offset") + axis, QStringLiteral("Offset ") + axis, kNone});
    }
    for (const QString& axis : kAxes) {
        rows.push_back(
            {QStringLiteral("Direction") + axis, QStringLiteral("Direction ") + axis, kNone});
    }
    rows.push_back({QStringLiteral("MultiDropDelay"), QStringLiteral("Multi-drop delay"), kNone});
    if (!Connected(facts)) return rows;
    const Connection& c = *facts.connection;

    const DeviceConfiguration& configuration = c.Configuration();
    const QString notRead = QString::fromLatin1(kNotRead);
    const bool read = c.ConfigurationRead();
    rows[0].text = read ? QString::number(configuration.damping) : notRead;
    rows[1].text = read ? QString::number(configuration.angleOutputRange) : notRead;
    for (std::size_t axis = 0; axis < kAxes.size(); ++axis) {
        rows[2 + axis].text =
            read ? AngleText(configuration.angleOffsets[axis], locale) + QStringLiteral("\u00B0")
                 : notRead;
        rows[5 + axis].text = read ? QString::number(configuration.directions[axis]) : notRead;
    }

    const MultiDropDelay& delay = c.MultiDropDelayRead();
    QString& delayText = rows.back().text;
    if (c.Link().framing == Framing::Modbus) {
        delayText = QString::fromLatin1(kNotReadableInModbus);
    } else if (delay.state == MultiDropDelay::State::Read) {
        delayText = QStringLiteral("%1 ms").arg(delay.milliseconds);
    } else {
        delayText = notRead;
    }
    return rows;
}

PanelRow JournalRow(const PanelFacts& facts) {
    return {QStringLiteral("Journal"), QStringLiteral("Unfinished update"),
            facts.journal ? *facts.journal : QStringLiteral("none")};
}

QString DialText(const LiveReading& reading, int axis, const QLocale& locale) {
    if (!reading.ok) return QStringLiteral("NA");
    return AngleText(reading.angles.at(static_cast<std::size_t>(axis)), locale) +
           QStringLiteral("\u00B0");
}

}  // namespace q8
