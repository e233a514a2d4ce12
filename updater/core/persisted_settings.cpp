/*
 * Turns the text values of the settings store into the typed fields of StoredSettings and back. At
 * start the reading functions fill one StoredSettings group by group, and all but the log path go
 * through Read, which pairs a key with a default text and a parser and adds a note for text the
 * parser refuses. At the end WriteSettings puts the fields back as text. Both directions touch
 * only the store in memory, so the caller must call Load before reading and Save after writing.
 * Keys are spelled out separately on each side and have to stay the same in both.
 */
#include "core/persisted_settings.h"

#include <QLocale>
#include <array>
#include <cmath>
#include <functional>

#include "core/code_texts.h"

namespace q8 {

namespace {

// An empty result means the text was refused; Read then falls back to the default.
template <typename T>
using Parser = std::function<std::optional<T>(const QString&)>;

// Both bounds are inclusive. Blanks around the number are ignored, and text that is empty, not
// decimal ("0x10") or too large for a long long is refused like a number out of range.
std::optional<long long> ReadInteger(const QString& text, long long low, long long high) {
    bool ok = false;
    const long long value = text.trimmed().toLongLong(&ok, 10);
    if (!ok || value < low || value > high) return std::nullopt;
    return value;
}

// The range check comes before the cast, so "256" is refused instead of wrapping to 0.
std::optional<std::uint8_t> ReadByte(const QString& text) {
    const auto v = ReadInteger(text, 0, 255);
    if (!v) return std::nullopt;
    return static_cast<std::uint8_t>(*v);
}

std::optional<std::int32_t> ReadInt32(const QString& text) {
    const auto v = ReadInteger(text, INT32_MIN, INT32_MAX);
    if (!v) return std::nullopt;
    return static_cast<std::int32_t>(*v);
}

// Codes count from 0, so the largest one accepted is one less than the count.
std::optional<std::int32_t> ReadBaudRateCode(const QString& text) {
    const auto v = ReadInteger(text, 0, kBaudRateCodeCount - 1);
    if (!v) return std::nullopt;
    return static_cast<std::int32_t>(*v);
}

// The stored text of a key read by the parser; an absent key gives the default text, and a
// text that cannot be read gives the default and a note.
template <typename T>
T Read(const SettingsStore& store, const QString& key, const QString& defaultText,
       const Parser<T>& parse, SettingsNotes& notes) {
    // The default goes through the same parser and is dereferenced unchecked, even when the key is
    // stored: every default text must be one its parser accepts.
    const T fallback = *parse(defaultText);
    const auto stored = store.Value(QString::fromLatin1(kSettingsSection), key);
    if (!stored) return fallback;
    // This tests whether parsing succeeded, not the value itself, so a stored "False" or "0" is
    // returned and not taken for a failure.
    if (const auto value = parse(*stored)) return *value;
    // All three texts go into one arg call, so a "%1" inside the stored text is shown as it is and
    // not filled in by a later replacement.
    notes << QStringLiteral("Setting %1 = \"%2\" cannot be read; the default %3 is used.")
                 .arg(key, *stored, defaultText);
    return fallback;
}

void Write(SettingsStore& store, const QString& key, const QString& text) {
    store.SetValue(QString::fromLatin1(kSettingsSection), key, text);
}

// For example, "PARITY_" and 2 give "PARITY_2".
QString NumberedKey(const char* stem, int i) {
    return QString::fromLatin1(stem) + QString::number(i);
}

// Default texts of the scan option arrays.
constexpr std::array<const char*, kScanOptionCount> kBaudRateDefaults{"1", "1", "1", "1", "1"};
// Kept as texts because Read parses them and quotes them in its note; entries 0 and 2 start
// switched on.
constexpr std::array<const char*, kScanOptionCount> kParityDefaults{"1", "0", "1", "0", "0"};

}  // namespace

std::optional<bool> ReadBoolean(const QString& text) {
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) return true;
    if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) return false;
    bool ok = false;
    // The C locale keeps the decimal sign a point whatever the user's language. "-1" and "0.5"
    // count as true, "0.0" as false; "nan" and "inf" parse as numbers, so the next line has to
    // refuse them.
    const double number = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(number)) return std::nullopt;
    return number != 0.0;
}

QString BooleanText(bool value) {
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

void ReadLinkSettings(const SettingsStore& store, StoredSettings& settings, SettingsNotes& notes) {
    // The parsers are held as Parser objects because Read deduces its value type from them, which
    // it could not do from a plain function name.
    const Parser<std::uint8_t> byte = ReadByte;
    const Parser<std::int32_t> int32 = ReadInt32;
    const Parser<std::int32_t> baud = ReadBaudRateCode;
    settings.comport = Read(store, QStringLiteral("COMMPORT"), QStringLiteral("1"), byte, notes);
    settings.Address = Read(store, QStringLiteral("Address"), QStringLiteral("127"), byte, notes);
    // A stored 200 fits a byte and is lowered to 127 without a note; 300 is refused by the parser
    // and reaches 127 as the default, with a note.
    if (settings.Address > 127) settings.Address = 127;
    settings.BaudRateCode =
        Read(store, QStringLiteral("BaudRateCode"), QStringLiteral("0"), baud, notes);
    // Unlike the baud rate code, Protocol and Parity accept any 32-bit number, so an unknown code
    // passes through without a note.
    settings.ActiveProtocol =
        Read(store, QStringLiteral("Protocol"), QStringLiteral("0"), int32, notes);
    settings.Parity = Read(store, QStringLiteral("Parity"), QStringLiteral("0"), int32, notes);
}

void ReadLogPath(const SettingsStore& store, const QString& programFolder,
                 StoredSettings& settings) {
    // Any text is a valid path here, so there is nothing to parse or note; the program folder
    // stands in only when the key is absent.
    settings.LogPath = store.Value(QString::fromLatin1(kSettingsSection), QStringLiteral("LOGPATH"))
                           .value_or(programFolder);
}

void ReadScanOptions(const SettingsStore& store, StoredSettings& settings, SettingsNotes& notes) {
    const Parser<bool> boolean = ReadBoolean;
    settings.AutoScan =
        Read(store, QStringLiteral("AUTOSCAN"), QStringLiteral("1"), boolean, notes);
    settings.ScanAllAddress =
        Read(store, QStringLiteral("Scan_Address_All"), QStringLiteral("0"), boolean, notes);
    settings.ScanProtocol[0] =
        Read(store, QStringLiteral("Scan_Standard"), QStringLiteral("1"), boolean, notes);
    settings.ScanProtocol[1] =
        Read(store, QStringLiteral("Scan_Modbus"), QStringLiteral("1"), boolean, notes);
    for (int i = 0; i < kScanOptionCount; ++i) {
        const auto index = static_cast<std::size_t>(i);
        settings.ScanBaudRate[index] =
            Read(store, NumberedKey("SCAN_BAUD_RATE_", i),
                 QString::fromLatin1(kBaudRateDefaults[index]), boolean, notes);
    }
    for (int i = 0; i < kScanOptionCount; ++i) {
        const auto index = static_cast<std::size_t>(i);
        settings.ScanParity[index] =
            Read(store, NumberedKey("PARITY_", i), QString::fromLatin1(kParityDefaults[index]),
                 boolean, notes);
    }
}

void ReadTransferOption(const SettingsStore& store, StoredSettings& settings,
                        SettingsNotes& notes) {
    const Parser<bool> boolean = ReadBoolean;
    settings.FastTransfer =
        Read(store, QStringLiteral("FAST_TRANSFER"), QStringLiteral("0"), boolean, notes);
}

void ReadPanelOptions(const SettingsStore& store, StoredSettings& settings, SettingsNotes& notes) {
    const Parser<bool> boolean = ReadBoolean;
    settings.DevicePanel =
        Read(store, QStringLiteral("DEVICE_PANEL"), QStringLiteral("0"), boolean, notes);
    // A number outside the range is refused, not moved to the nearest bound: with 1 to 60 allowed,
    // 61 becomes 5 and adds a note.
    const Parser<std::int32_t> minutes = [](const QString& text) -> std::optional<std::int32_t> {
        const auto v = ReadInteger(text, kFewestTrendMinutes, kMostTrendMinutes);
        if (!v) return std::nullopt;
        return static_cast<std::int32_t>(*v);
    };
    // This default must equal the initial TrendMinutes of StoredSettings, which WriteSettings
    // compares against; otherwise a file without the panel keys would gain them at the next save.
    settings.TrendMinutes =
        Read(store, QStringLiteral("TREND_MINUTES"), QStringLiteral("5"), minutes, notes);
}

void WriteSettings(const StoredSettings& settings, SettingsStore& store) {
    Write(store, QStringLiteral("COMMPORT"), QString::number(settings.comport));
    Write(store, QStringLiteral("BaudRateCode"), QString::number(settings.BaudRateCode));
    Write(store, QStringLiteral("Address"), QString::number(settings.Address));
    Write(store, QStringLiteral("Protocol"), QString::number(settings.ActiveProtocol));
    Write(store, QStringLiteral("Parity"), QString::number(settings.Parity));
    // Written even when it is only the default, so after the first save the path no longer follows
    // the program to another folder.
    Write(store, QStringLiteral("LOGPATH"), settings.LogPath);
    Write(store, QStringLiteral("AUTOSCAN"), BooleanText(settings.AutoScan));
    Write(store, QStringLiteral("Scan_Address_All"), BooleanText(settings.ScanAllAddress));
    Write(store, QStringLiteral("Scan_Standard"), BooleanText(settings.ScanProtocol[0]));
    Write(store, QStringLiteral("Scan_Modbus"), BooleanText(settings.ScanProtocol[1]));
    for (int i = 0; i < kScanOptionCount; ++i) {
        Write(store, NumberedKey("SCAN_BAUD_RATE_", i),
              BooleanText(settings.ScanBaudRate[static_cast<std::size_t>(i)]));
    }
    for (int i = 0; i < kScanOptionCount; ++i) {
        Write(store, NumberedKey("PARITY_", i),
              BooleanText(settings.ScanParity[static_cast<std::size_t>(i)]));
    }
    // Written once it was ever turned on: until then the file holds the original keys only.
    const QString fastTransfer = QStringLiteral("FAST_TRANSFER");
    // The check for an existing key matters when the option is turned off again: without it a
    // stored "True" would stay and return at the next start.
    if (settings.FastTransfer ||
        store.Value(QString::fromLatin1(kSettingsSection), fastTransfer).has_value()) {
        Write(store, fastTransfer, BooleanText(settings.FastTransfer));
    }
    const QString panel = QStringLiteral("DEVICE_PANEL");
    const QString minutes = QStringLiteral("TREND_MINUTES");
    const StoredSettings defaults;
    // Both keys are written together, so DEVICE_PANEL alone shows that they were stored before.
    // Changing the span from 5 to 10 adds both; going back to 5 later still updates them because
    // the key is there.
    if (settings.DevicePanel || settings.TrendMinutes != defaults.TrendMinutes ||
        store.Value(QString::fromLatin1(kSettingsSection), panel).has_value()) {
        Write(store, panel, BooleanText(settings.DevicePanel));
        Write(store, minutes, QString::number(settings.TrendMinutes));
    }
}

}  // namespace q8
