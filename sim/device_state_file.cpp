/*
 * Converts a list of DeviceConfig to key=value text and back, and moves that text to and from
 * disk. One table, built once, pairs each field name with a writer and a reader. Saving walks the
 * whole table for each device, while loading looks up the name found on each line, so both
 * directions share the same names. Bad input is thrown as std::invalid_argument by the number
 * readers and gains the key, the line number and the file name on its way up to the caller.
 */
#include "sim/device_state_file.h"

#include <charconv>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <type_traits>

namespace q8sim {
namespace {

constexpr std::string_view kHeader =
    "# q8sim device state: device.<n>.<field>=<value>; written by q8sim\n";

// Without a precision, to_chars gives the shortest text that reads back as the same double,
// whatever the locale: 44.9 is written as 44.9. That text is far shorter than 64 characters, so
// the result needs no error check.
std::string formatNumber(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// The whole text must be the number. from_chars stops at the first character it cannot use, so
// "12x" fails the end test, while empty text, a leading space or a value too large for Number
// fails before that. For an unsigned Number a minus sign is refused too.
template <typename Number>
Number parseNumber(std::string_view text) {
    Number value{};
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
        throw std::invalid_argument("not a number: '" + std::string(text) + "'");
    }
    return value;
}

template <typename Number>
std::string formatList(const Number* values, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (i != 0) text += ',';
        if constexpr (std::is_floating_point_v<Number>) {
            text += formatNumber(values[i]);
        } else {
            // A uint8_t is promoted to int here, so 25 is written as the digits 25 and not as one
            // character.
            text += std::to_string(values[i]);
        }
    }
    return text;
}

// Reads exactly `count` comma-separated numbers; integers are held to the range of Number.
template <typename Number,
          typename Wide = std::conditional_t<std::is_floating_point_v<Number>, double, long long>>
void parseList(std::string_view text, Number* values, std::size_t count) {
    std::size_t index = 0;
    while (true) {
        const std::size_t comma = text.find(',');
        // Tested before the store below, so a surplus value is refused and never written past the
        // end of the array.
        if (index >= count) throw std::invalid_argument("too many values");
        // Without a further comma, substr takes all that is left. A trailing comma leaves an empty
        // last value, which parseNumber refuses when there is still room for it.
        const Wide wide = parseNumber<Wide>(text.substr(0, comma));
        if constexpr (!std::is_floating_point_v<Number>) {
            // Integers are read as long long first, so 300 meant for a uint8_t is seen as 300 and
            // refused instead of being cut down to 44.
            if (wide < std::numeric_limits<Number>::min() ||
                wide > std::numeric_limits<Number>::max()) {
                throw std::invalid_argument("value out of range: " + std::to_string(wide));
            }
        }
        // Elements are stored as they are read, so a list that fails later has already changed the
        // earlier ones. parseDeviceState drops all its devices when that happens.
        values[index++] = static_cast<Number>(wide);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    if (index != count)
        throw std::invalid_argument("expected " + std::to_string(count) + " values");
}

// A single value is treated as a list of one, so it gets the same range check, and "5,6" for a
// single value fails as too many.
template <typename Number>
std::string formatValue(const Number& value) {
    return formatList(&value, 1);
}
template <typename Number>
void parseValue(std::string_view text, Number& value) {
    parseList(text, &value, 1);
}

// One field of a device: how to write it and how to read it back.
struct Field {
    std::function<std::string(const DeviceConfig&)> format;
    // Writes into the device it is given and throws std::invalid_argument when the text does not
    // fit the field.
    std::function<void(std::string_view, DeviceConfig&)> parse;
};

// Captures only the pointer to the member, so one Field serves all devices. The member's type
// decides how the text is read and which range is allowed.
template <typename Member>
Field scalar(Member DeviceConfig::*member) {
    return {[member](const DeviceConfig& d) { return formatValue(d.*member); },
            [member](std::string_view text, DeviceConfig& d) { parseValue(text, d.*member); }};
}

// The array's own size is the count, so a line must hold exactly as many values as the array has
// elements.
template <typename Array>
Field array(Array DeviceConfig::*member) {
    return {[member](const DeviceConfig& d) {
                return formatList((d.*member).data(), (d.*member).size());
            },
            [member](std::string_view text, DeviceConfig& d) {
                parseList(text, (d.*member).data(), (d.*member).size());
            }};
}

// For members nested in d.factory, which a pointer to a DeviceConfig member cannot name. The
// getter must return a reference: parse writes through it, and a copy would lose the value.
template <typename Getter>
Field factoryField(Getter get) {
    return {[get](const DeviceConfig& d) {
                // The getter takes a non-const device because parse shares it. Here the value is
                // only read, so the device stays unchanged.
                const auto& value = get(const_cast<DeviceConfig&>(d));
                // A value with size(), such as factoryOffsets, is handled as a list; one without,
                // such as pwmPeriod, as a single number.
                if constexpr (requires { value.size(); }) {
                    return formatList(value.data(), value.size());
                } else {
                    return formatValue(value);
                }
            },
            [get](std::string_view text, DeviceConfig& d) {
                auto& value = get(d);
                if constexpr (requires { value.size(); }) {
                    parseList(text, value.data(), value.size());
                } else {
                    parseValue(text, value);
                }
            }};
}

// A control character would not come back as it was written (a line's last CR is taken for the
// end of a CR LF line), so a text with one is refused.
Field text6(std::string DeviceConfig::*member) {
    return {[member](const DeviceConfig& d) { return d.*member; },
            [member](std::string_view text, DeviceConfig& d) {
                for (const char c : text) {
                    // Where char is signed, a byte above 0x7F would be negative and pass for a
                    // control character; the cast keeps such text allowed.
                    const auto byte = static_cast<unsigned char>(c);
                    if (byte < 0x20 || byte == 0x7F)
                        throw std::invalid_argument("a control character in the text");
                }
                d.*member = std::string(text);
            }};
}

// Built on the first call and not changed afterwards, so pointers into it stay valid. The order
// here is the order of the lines in the file, and renaming an entry makes files written with the
// old name fail as having an unknown field.
const std::vector<std::pair<std::string, Field>>& fields() {
    static const std::vector<std::pair<std::string, Field>> all = [] {
        std::vector<std::pair<std::string, Field>> f = {
            {"address", scalar(&DeviceConfig::address)},
            {"protocol", scalar(&DeviceConfig::protocol)},
            {"baudCode", scalar(&DeviceConfig::baudCode)},
            {"parity", scalar(&DeviceConfig::parity)},
            {"serialNumber", scalar(&DeviceConfig::serialNumber)},
            {"deviceType", scalar(&DeviceConfig::deviceType)},
            {"version", text6(&DeviceConfig::version)},
            {"productId", text6(&DeviceConfig::productId)},
            {"calibrationStatus", scalar(&DeviceConfig::calibrationStatus)},
            {"angles", array(&DeviceConfig::angles)},
            {"temperature", scalar(&DeviceConfig::temperature)},
            {"accelerations", array(&DeviceConfig::accelerations)},
            {"extra", scalar(&DeviceConfig::extra)},
            {"offsets", array(&DeviceConfig::offsets)},
            {"directions", array(&DeviceConfig::directions)},
            {"damping", scalar(&DeviceConfig::damping)},
            {"outputRange", scalar(&DeviceConfig::outputRange)},
            {"multiDropDelayMs", scalar(&DeviceConfig::multiDropDelayMs)},
            {"factoryOffsets",
             factoryField([](DeviceConfig & d) -> auto& { return d.factory.factoryOffsets; })},
            {"uncorrected",
             factoryField([](DeviceConfig & d) -> auto& { return d.factory.uncorrected; })},
            {"pwmPeriod",
             factoryField([](DeviceConfig & d) -> auto& { return d.factory.pwmPeriod; })},
            {"pwmPeriodTarget",
             factoryField([](DeviceConfig & d) -> auto& { return d.factory.pwmPeriodTarget; })},
            {"heaterControl1",
             factoryField([](DeviceConfig & d) -> auto& { return d.factory.heaterControl1; })},
            {"heaterControl2",
             factoryField([](DeviceConfig & d) -> auto& { return d.factory.heaterControl2; })},
            {"maximumPowerTenths",
             factoryField([](DeviceConfig & d) -> auto& { return d.factory.maximumPowerTenths; })},
            {"comType", factoryField([](DeviceConfig & d) -> auto& { return d.factory.comType; })},
            {"boardId", factoryField([](DeviceConfig & d) -> auto& { return d.factory.boardId; })},
        };
        for (std::size_t i1 = 0; i1 < kCalibrationTableIndexCount; ++i1) {
            for (std::size_t i2 = 0; i2 < kCalibrationTableIndexCount; ++i2) {
                const std::size_t slot = calibrationTableSlot(i1, i2);
                // Adds one field per table, from "table.0.0" to "table.2.2". For i1 = 1 and i2 = 2
                // the key is "table.1.2" and the slot is 1 * 3 + 2 = 5.
                f.emplace_back("table." + std::to_string(i1) + "." + std::to_string(i2),
                               factoryField([slot](DeviceConfig & d) -> auto& {
                                   return d.factory.calibrationTables[slot];
                               }));
            }
        }
        return f;
    }();
    return all;
}

const Field* findField(std::string_view name) {
    for (const auto& [fieldName, field] : fields()) {
        if (fieldName == name) return &field;
    }
    return nullptr;
}

}  // namespace

// Every field is written, even one that holds its default. An empty list gives the header alone,
// which parses back to an empty list because it starts with '#'.
std::string formatDeviceState(const std::vector<DeviceConfig>& devices) {
    std::string text(kHeader);
    for (std::size_t i = 0; i < devices.size(); ++i) {
        for (const auto& [name, field] : fields()) {
            text +=
                "device." + std::to_string(i) + '.' + name + '=' + field.format(devices[i]) + '\n';
        }
    }
    return text;
}

// Devices are collected by number in a map, so lines may come in any order, and a field given
// twice keeps the later value.
std::vector<DeviceConfig> parseDeviceState(std::string_view text) {
    std::map<std::size_t, DeviceConfig> devices;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        // Always throws. The code after each call relies on that, for instance when it
        // dereferences field.
        const auto bad = [&](const std::string& why) {
            throw std::invalid_argument("line " + std::to_string(lineNumber) + ": " + why);
        };
        // Split at the first '=', so a text value may itself contain that character.
        const std::size_t equals = line.find('=');
        const std::string_view key = line.substr(0, equals);
        if (equals == std::string_view::npos || !key.starts_with("device.")) {
            bad("expected device.<n>.<field>=<value>");
        }
        const std::string_view rest = key.substr(7);
        const std::size_t dot = rest.find('.');
        std::size_t index = 0;
        try {
            index = parseNumber<std::size_t>(rest.substr(0, dot));
        } catch (const std::invalid_argument&) {
            bad("bad device number in '" + std::string(key) + "'");
        }
        // A key such as "device.0" gets this far with a good number but no field. It must stop
        // here, since npos + 1 wraps to 0 and the lookup below would search for the number as a
        // name.
        if (dot == std::string_view::npos || index > 254) bad("bad key '" + std::string(key) + "'");
        // Only the first dot ends the device number, so "device.0.table.1.2" looks up "table.1.2".
        const Field* field = findField(rest.substr(dot + 1));
        if (field == nullptr) bad("unknown field '" + std::string(rest.substr(dot + 1)) + "'");
        try {
            // The first line for a number creates that device with its defaults, and later lines
            // fill in the same one.
            field->parse(line.substr(equals + 1), devices[index]);
        } catch (const std::invalid_argument& error) {
            bad(std::string(key) + ": " + error.what());
        }
    }
    std::vector<DeviceConfig> result;
    for (auto& [index, device] : devices) {
        // The map runs in ascending order, so each number must equal the count so far. With
        // devices 0 and 2, the second step finds 2 where the count is 1 and reports device 1 as
        // missing.
        if (index != result.size()) {
            throw std::invalid_argument("device " + std::to_string(result.size()) + " is missing");
        }
        result.push_back(std::move(device));
    }
    return result;
}

std::optional<std::vector<DeviceConfig>> loadDeviceState(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::exists(file, error)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    std::ostringstream contents;
    // Inserting an empty buffer sets the fail bit, so a file of zero bytes counts as unreadable. A
    // saved state has at least its header line.
    if (!in || !(contents << in.rdbuf())) {
        throw std::runtime_error("cannot read " + file.string());
    }
    try {
        return parseDeviceState(contents.str());
    } catch (const std::invalid_argument& bad) {
        throw std::invalid_argument(file.string() + ": " + bad.what());
    }
}

void saveDeviceState(const std::filesystem::path& file, const std::vector<DeviceConfig>& devices) {
    const std::filesystem::path temporary = file.string() + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << formatDeviceState(devices);
        // Pushes out buffered text so that a failed write shows in the stream state before the old
        // file is replaced. The enclosing block then closes the file ahead of the rename.
        out.flush();
        if (!out) throw std::runtime_error("cannot write " + temporary.string());
    }
    std::error_code error;
    std::filesystem::rename(temporary, file, error);
    if (error) {
        // Reuses error only to keep remove from throwing; the failed rename is what gets reported,
        // whether or not the temporary file could be deleted.
        std::filesystem::remove(temporary, error);
        throw std::runtime_error("cannot replace " + file.string());
    }
}

}  // namespace q8sim
