// q8sim's device list for the flash-update faults a demonstration device can be given.
#include <gtest/gtest.h>

#include <stdexcept>

#include "sim/cli_options.h"

namespace {

// Parses device-list strings and reads the firmwareFaults flags back, covering a list that names
// no fault, one that names several, and an unknown fault name, which must throw.
TEST(Q8simFlashFaults, DeviceListSwitchesEachFaultOn) {
    const q8sim::DeviceConfig plain = q8sim::parseDeviceList("address=3");
    EXPECT_FALSE(plain.firmwareFaults.eraseRefused || plain.firmwareFaults.programmingFails ||
                 plain.firmwareFaults.wrongSum || plain.firmwareFaults.silentAfterReset);

    // The flash key repeats within one device: each occurrence adds its fault and keeps the
    // earlier ones, and a fault not named stays off.
    const q8sim::DeviceConfig faulty = q8sim::parseDeviceList(
        "address=3,flash=erase-refused,flash=wrong-sum,flash=silent-after-reset");
    EXPECT_TRUE(faulty.firmwareFaults.eraseRefused);
    EXPECT_FALSE(faulty.firmwareFaults.programmingFails);
    EXPECT_TRUE(faulty.firmwareFaults.wrongSum);
    EXPECT_TRUE(faulty.firmwareFaults.silentAfterReset);
    EXPECT_TRUE(q8sim::parseDeviceList("flash=programming-fails").firmwareFaults.programmingFails);

    EXPECT_THROW(q8sim::parseDeviceList("flash=melted"), std::invalid_argument);
}

}  // namespace
