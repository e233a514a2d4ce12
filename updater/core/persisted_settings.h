// The updater's persisted settings: which keys hold which stored values, their
// defaults, how each is read and how it is written.
#pragma once

#include <QString>
#include <QStringList>

#include "core/settings_store.h"
#include "core/stored_settings.h"

namespace q8 {

inline constexpr char kSettingsSection[] = "Q8-FirmwareUpdater";

// Reading collects a note for every stored value that cannot be read as its type; such a
// value takes its default.
using SettingsNotes = QStringList;

// COMMPORT, Address (above 127 becomes 127), BaudRateCode, Protocol, Parity.
void ReadLinkSettings(const SettingsStore& store, StoredSettings& settings, SettingsNotes& notes);

// LOGPATH; its default is the folder that holds the program.
void ReadLogPath(const SettingsStore& store, const QString& programFolder,
                 StoredSettings& settings);

// AUTOSCAN, Scan_Address_All, Scan_Standard,
// Scan_Modbus, SCAN_BAUD_RATE_0..4, PARITY_0..4.
void ReadScanOptions(const SettingsStore& store, StoredSettings& settings, SettingsNotes& notes);

// FAST_TRANSFER (default False): the Settings menu's fast transfer for firmware updates.
void ReadTransferOption(const SettingsStore& store, StoredSettings& settings, SettingsNotes& notes);

// DEVICE_PANEL (default False) and TREND_MINUTES (default 5, 1..60): the window's device panel.
void ReadPanelOptions(const SettingsStore& store, StoredSettings& settings, SettingsNotes& notes);

// Puts every key into the store in the shut-down order: COMMPORT, BaudRateCode, Address,
// Protocol, Parity, LOGPATH, AUTOSCAN, Scan_Address_All, Scan_Standard, Scan_Modbus,
// SCAN_BAUD_RATE_0..4, PARITY_0..4, and then FAST_TRANSFER, a key of this program's own, once
// the fast transfer was ever turned on (the store has the key); DEVICE_PANEL and TREND_MINUTES
// the same way, once the panel was ever opened or the span changed.
void WriteSettings(const StoredSettings& settings, SettingsStore& store);

// "True" from "True" in any letter case or a number other than 0; "False" from "False" or 0.
std::optional<bool> ReadBoolean(const QString& text);
QString BooleanText(bool value);

}  // namespace q8
