// The simulator's state file reader. Whatever it accepts it must write back in a form it reads
// again to the same devices: format(parse(text)) is a fixed point of parse-then-format.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "sim/device_state_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<q8sim::DeviceConfig> devices;
    try {
        devices = q8sim::parseDeviceState(text);
    } catch (const std::invalid_argument&) {
        return 0;  // refused with the line named: what a bad file must give
    }
    const std::string written = q8sim::formatDeviceState(devices);
    try {
        const std::string again = q8sim::formatDeviceState(q8sim::parseDeviceState(written));
        if (again != written) std::abort();  // a value changed on the way through the file
    } catch (const std::invalid_argument&) {
        std::abort();  // it wrote a file it cannot read
    }
    return 0;
}
