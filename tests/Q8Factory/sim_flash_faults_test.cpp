// q8sim's device specification for the flash-update faults a demonstration device can be given.
#include <gtest/gtest.h>

#include <stdexcept>

#include "sim/cli_options.h"

namespace {

TEST(Q8simFlashFaults, DeviceSpecSwitchesEachFaultOn) {
    const q8sim::DeviceConfig plain = q8sim::parseDeviceSpec("address=3");
    EXPECT_FALSE(plain.firmwareFaults.eraseRefused || plain.firmwareFaults.programmingFails ||
                 plain.firmwareFaults.wrongSum || plain.firmwareFaults.silentAfterReset);

    const q8sim::DeviceConfig faulty = q8sim::parseDeviceSpec(
        "address=3,flash=erase-refused,flash=wrong-sum,flash=silent-after-reset");
    EXPECT_TRUE(faulty.firmwareFaults.eraseRefused);
    EXPECT_FALSE(faulty.firmwareFaults.programmingFails);
    EXPECT_TRUE(faulty.firmwareFaults.wrongSum);
    EXPECT_TRUE(faulty.firmwareFaults.silentAfterReset);
    EXPECT_TRUE(q8sim::parseDeviceSpec("flash=programming-fails").firmwareFaults.programmingFails);

    EXPECT_THROW(q8sim::parseDeviceSpec("flash=melted"), std::invalid_argument);
}

}  // namespace
