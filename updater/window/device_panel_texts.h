// What the device panel shows, as rows of a caption and a text, made from the typed values the
// connection holds. One function per group of rows; the panel only puts them into labels.
#pragma once

#include <QLocale>
#include <QString>
#include <optional>
#include <vector>

#include "device/connection.h"
#include "device/live_reading.h"

namespace q8 {

struct PanelRow {
    QString key;  // the label's object name: "panel" + key
    QString caption;
    QString text;
};

// What the panel is made from: the connection, the port's stable name and the unfinished journal
// of the device when there is one.
struct PanelFacts {
    const Connection* connection = nullptr;
    QString portName;
    std::optional<QString> journal;
};

inline constexpr char kNotRead[] = "not read";
inline constexpr char kNotReadableInModbus[] = "not readable in Modbus";

// Serial number, device type, version, product, calibration status; "-" while not connected.
std::vector<PanelRow> IdentityRows(const PanelFacts& facts);
// Port (COM<n>), its stable name, framing, rate, parity, address.
std::vector<PanelRow> LinkRows(const PanelFacts& facts);
// Damping, output range, offset and direction per axis (or "not read" each when the
// configuration was not read whole), the multi-drop delay.
std::vector<PanelRow> ConfigurationRows(const PanelFacts& facts, const QLocale& locale);
// The unfinished update journal: its path, or "none".
PanelRow JournalRow(const PanelFacts& facts);

// "12.345°"; "NA" for a failed reading.
QString DialText(const LiveReading& reading, int axis, const QLocale& locale);

}  // namespace q8
