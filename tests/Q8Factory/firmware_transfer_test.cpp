// The firmware transfer against a simulated device: enable, erase, the 8192 unanswered packets and
// the sum check, the reset after which the device answers as a freshly updated one, and each way
// the device side can fail.
#include <algorithm>
#include <array>

#include "factory_line.h"
#include "sim/firmware_image.h"

namespace q8factorytest {
namespace {

using q8sim::Fault;
using q8sim::FaultKind;

// Takes a simulated device through the firmware update and through the ways it can break off. The
// order is fixed: enable, erase, transfer, reset, where PrepareFlash() covers the first two steps
// and ResetAndWaitForIt() the last. The image travels in packets of four bytes, and the simulator
// collects them in firmware.received, which the tests compare with what was sent. Failures are set
// up beforehand, either as firmwareFaults in the device's configuration or as faults injected on
// the line.
constexpr uint8_t kFirmwarePacket = 0xB0;
constexpr uint8_t kReset = 0xB1;

class FirmwareTransfer : public FactoryLine {
  protected:
    // Enabling has to come first, as a device that has not been enabled refuses the erase.
    void PrepareFlash(uint8_t address = 1) {
        ASSERT_EQ(Q8_EnableFirmwareUpdate(kPort, address), 0);
        ASSERT_EQ(Q8_EraseFlash(kPort, address), 0);
    }
    // The reset gets no reply, so the library may return before the simulator has taken the frame.
    // The frame count is noted before sending and the wait lasts until it has grown by one, at
    // most 2 s; without that, LastFrame() could still show the previous command.
    void ResetAndWaitForIt(uint8_t address = 1) {
        const std::size_t before = Sim().receivedFrames().size();
        ASSERT_EQ(Q8_ResetDevice(kPort, address), 0);
        ASSERT_TRUE(Sim().waitForReceived(before + 1, Millis(2000)));
        EXPECT_EQ(LastFrame(), WithCheckSum({address, 0x02, kReset}));
    }
};

// The device starts with an address, version and serial number that differ from those expected
// after the update, so the checks at the end cannot pass on values left over from before.
TEST_F(FirmwareTransfer, BuiltInImageGoesAcrossAndTheDeviceRestartsFreshlyUpdated) {
    q8sim::DeviceConfig device = Device(5);
    device.version = "  1.10";
    device.serialNumber = 31337;
    device.factory.calibrationTables[8].fill(-300);
    device.offsets = {1.0, 2.0, 3.0};
    device.factory.boardId = 9;
    Start(device);
    const Bytes image = BuiltInImage();
    ASSERT_EQ(image.size(), std::size_t{Q8_FIRMWARE_IMAGE_SIZE});

    EXPECT_EQ(Q8_EnableFirmwareUpdate(kPort, 5), 0);
    EXPECT_EQ(LastFrame(), WithCheckSum({0x05, 0x02, 0xAE}));
    EXPECT_EQ(Q8_EraseFlash(kPort, 5), 0);
    EXPECT_EQ(LastFrame(), WithCheckSum({0x05, 0x02, 0xAF}));
    // The erase takes the tables and the configuration with it, not the factory settings.
    q8sim::DeviceConfig erased = Sim().device(0);
    for (int16_t entry : erased.factory.calibrationTables[8]) ASSERT_EQ(entry, 0);
    EXPECT_EQ(erased.offsets, (std::array<double, 3>{}));
    EXPECT_EQ(erased.factory.boardId, 9);

    EXPECT_EQ(Q8_UpdateFirmware(kPort, 5, image.data()), 0);
    const std::vector<Bytes> packets = FramesOf(kFirmwarePacket);
    ASSERT_EQ(packets.size(), 8192U);
    // Samples the first two packets, one from the middle and the last. Packet i carries the image
    // bytes from 4 * i, so packet 8191 ends with byte 32767.
    for (std::size_t i : {std::size_t{0}, std::size_t{1}, std::size_t{4095}, std::size_t{8191}}) {
        const auto data = image.begin() + static_cast<std::ptrdiff_t>(4 * i);
        EXPECT_EQ(packets[i], WithCheckSum({0x05, 0x06, 0xB0, data[0], data[1], data[2], data[3]}))
            << "packet " << i;
    }
    // The samples check the framing; this compares all 32768 bytes and their order.
    EXPECT_EQ(Sim().device(0).firmware.received, image);

    ResetAndWaitForIt(5);
    const q8sim::DeviceConfig fresh = Sim().device(0);
    EXPECT_EQ(fresh.address, 127);
    EXPECT_EQ(fresh.baudCode, kBaud9600);
    EXPECT_EQ(fresh.protocol, 0);
    EXPECT_EQ(fresh.parity, 0);
    EXPECT_EQ(fresh.serialNumber, 1U);
    EXPECT_EQ(fresh.deviceType, 4);
    // The version comes from the header of the image just sent and replaces 1.10.
    EXPECT_EQ(fresh.version, "  1.12");

    // The host finds it where a freshly updated device answers.
    ASSERT_EQ(Q8_InitComm(kPort, kBaud9600), 0);
    uint32_t serial = 0;
    std::array<uint8_t, 6> version{}, product{};
    uint16_t calibration = 0;
    ASSERT_EQ(Q8_GetDeviceInfo(kPort, 127, &serial, version.data(), product.data(), &calibration),
              0);
    EXPECT_EQ(serial, 1U);
    // The version field is six characters without a terminating zero, so the string is built from
    // the range.
    EXPECT_EQ(std::string(version.begin(), version.end()), "  1.12");
}

// The sum check for images whose sums are known, and the first packet of each.
TEST_F(FirmwareTransfer, SumCheckPassesForImagesOfKnownSum) {
    Start(Device(1));
    Bytes zeros(Q8_FIRMWARE_IMAGE_SIZE, 0x00);
    Bytes ones(Q8_FIRMWARE_IMAGE_SIZE, 0xFF);  // sum 8355840 = 7F 80 00
    Bytes counted(Q8_FIRMWARE_IMAGE_SIZE, 0x00);
    // These four bytes add up to 0x114, more than one byte can hold, so the packet checksum has to
    // wrap: 01 + 06 + B0 + 114 = 1CB, and 100 - CB = 35.
    counted[0] = 0x12;
    counted[1] = 0x34;
    counted[2] = 0x56;
    counted[3] = 0x78;
    const std::vector<std::pair<const Bytes*, Bytes>> cases = {
        {&zeros, {0x01, 0x06, 0xB0, 0x00, 0x00, 0x00, 0x00, 0x49}},
        {&ones, {0x01, 0x06, 0xB0, 0xFF, 0xFF, 0xFF, 0xFF, 0x4D}},
        {&counted, {0x01, 0x06, 0xB0, 0x12, 0x34, 0x56, 0x78, 0x35}},
    };
    for (const auto& [image, firstPacket] : cases) {
        // Forgets the frames of the previous image, otherwise the count of 8192 packets would
        // include them.
        Sim().clearReceived();
        // Enable and erase are repeated for each image, and the device is then expected to hold
        // this image alone, not one appended to the last.
        PrepareFlash();
        EXPECT_EQ(Q8_UpdateFirmware(kPort, 1, image->data()), 0);
        const std::vector<Bytes> packets = FramesOf(kFirmwarePacket);
        ASSERT_EQ(packets.size(), 8192U);
        EXPECT_EQ(packets.front(), firstPacket);
        EXPECT_EQ(Sim().device(0).firmware.received, *image);
    }
}

// The device takes both header formats; a format-2 image whose CRC does not match its content,
// and one without a header, run as firmware of no known version.
TEST_F(FirmwareTransfer, DeviceReportsTheVersionOfTheImageItReceived) {
    const struct {
        const char* what;
        uint8_t format;
        bool damaged;
        bool headerless;
        const char* version;
        uint8_t deviceType;
    } cases[] = {
        {"format 2", 2, false, false, "  1.13", 5},
        {"format 1", 1, false, false, "  1.13", 5},
        {"format 2, one code byte changed", 2, true, false, "  0.00", 4},
        {"no header", 2, false, true, "  0.00", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Start(Device(1));
        Bytes image = BuiltInImage();
        q8sim::writeFirmwareHeader(image, 5, "1.13", c.format);
        if (c.damaged) image[100] ^= 0x01;
        if (c.headerless) image[0] = 'X';
        PrepareFlash();
        ASSERT_EQ(Q8_UpdateFirmware(kPort, 1, image.data()), 0);
        ResetAndWaitForIt();
        EXPECT_EQ(Sim().device(0).version, c.version);
        EXPECT_EQ(Sim().device(0).deviceType, c.deviceType);
    }
}

TEST_F(FirmwareTransfer, WrongSumFromTheDeviceGives5) {
    q8sim::DeviceConfig device = Device(1);
    device.firmwareFaults.wrongSum = true;
    Start(device);
    PrepareFlash();
    // Every packet arrives here and only the reported sum is wrong, so the failure comes from the
    // library's comparison. The temporary image lives until the call has returned.
    EXPECT_EQ(Q8_UpdateFirmware(kPort, 1, BuiltInImage().data()), Q8_STATUS_COMMAND_FAILED);
}

// A device that misses packets never completes the image and so never reports a sum: the
// library sleeps 100 ms and waits 800 ms more for the reply before it gives up.
TEST_F(FirmwareTransfer, LostPacketsMeanNoVerificationReplyAnd136) {
    Start(Device(1));
    PrepareFlash();
    // The last argument limits the fault to three packets. At four bytes each the device ends up
    // 12 bytes short.
    Sim().injectFault(0, Fault{FaultKind::NoReply, kFirmwarePacket, 0, Millis(0), 3});
    const Bytes image = BuiltInImage();
    const Millis took =
        TimeOf([&] { EXPECT_EQ(Q8_UpdateFirmware(kPort, 1, image.data()), Q8_STATUS_NO_DATA); });
    EXPECT_GE(took, Millis(900));
    EXPECT_EQ(Sim().device(0).firmware.received.size(), Q8_FIRMWARE_IMAGE_SIZE - 12U);
}

// A reply the line sent more than once before the transfer (the erase's, twice or three times)
// is no sum of the image: the transfer starts on an empty input queue.
TEST_F(FirmwareTransfer, ARepeatedEraseReplyIsNotTakenForTheSum) {
    for (const int copies : {2, 3}) {
        SCOPED_TRACE(copies);
        Start(Device(1));
        ASSERT_EQ(Q8_EnableFirmwareUpdate(kPort, 1), 0);
        Sim().injectFault(0, Fault{FaultKind::RepeatedReply, 0xAF, 0, Millis(0), 1, copies});
        ASSERT_EQ(Q8_EraseFlash(kPort, 1), 0);
        EXPECT_EQ(Q8_UpdateFirmware(kPort, 1, BuiltInImage().data()), 0);
        EXPECT_EQ(Sim().device(0).firmware.received.size(), std::size_t{Q8_FIRMWARE_IMAGE_SIZE});
    }
}

// Goes through three refusals: an erase before enabling, an erase that fails on an enabled device,
// and an enable that fails itself. Each has its own status code.
TEST_F(FirmwareTransfer, DeviceRefusalsOfTheFlashCommandsAreReturned) {
    q8sim::DeviceConfig device = Device(1);
    device.firmwareFaults.eraseRefused = true;
    device.factory.calibrationTables[0].fill(77);
    Start(device);
    EXPECT_EQ(Q8_EraseFlash(kPort, 1), Q8_STATUS_NOT_ACCEPTED);  // flash commands not enabled
    ASSERT_EQ(Q8_EnableFirmwareUpdate(kPort, 1), 0);
    EXPECT_EQ(Q8_EraseFlash(kPort, 1), Q8_STATUS_ERASE_FAILED);
    // Entry 36 is the last of the table, so an erase that had begun anywhere in it and run to the
    // end would show.
    EXPECT_EQ(Sim().device(0).factory.calibrationTables[0][36], 77);  // nothing erased

    device = Device(1);
    device.firmwareFaults.programmingFails = true;
    // Swaps in a newly configured device, so neither the enabled state nor the erase fault of the
    // first part carries over.
    Sim().setDevice(0, device);
    EXPECT_EQ(Q8_EnableFirmwareUpdate(kPort, 1), Q8_STATUS_PROGRAMMING_FAILED);
}

// No device has address 9, yet the call returns 0, because a write-only command has no reply to
// miss.
TEST_F(FirmwareTransfer, ResetIsWriteOnlyAndSucceedsWithNobodyListening) {
    Start(Device(1));
    const Millis took = TimeOf([&] { ResetAndWaitForIt(9); });
    EXPECT_LT(took, Millis(500));
    EXPECT_EQ(Sim().device(0).address, 1);  // not for this device
}

// Without a reply to wait for, a missing adapter can only show up in the port calls themselves;
// here the failure appears as a time-out status, not as 0.
TEST_F(FirmwareTransfer, ResetOnAnUnpluggedAdapterIsNotReportedAsDone) {
    Start(Device(1));
    Sim().disconnect();
    EXPECT_EQ(Q8_ResetDevice(kPort, 1), Q8_STATUS_TIMEOUTS_FAILED);
}

TEST_F(FirmwareTransfer, DeviceThatNeverComesBackAfterReset) {
    q8sim::DeviceConfig device = Device(1);
    device.firmwareFaults.silentAfterReset = true;
    Start(device);
    PrepareFlash();
    // The transfer itself succeeds, since this fault takes effect at the reset.
    ASSERT_EQ(Q8_UpdateFirmware(kPort, 1, BuiltInImage().data()), 0);
    ResetAndWaitForIt();
    // Opening the port at 9600 baud works without any device, so the silence shows up only in the
    // query to address 127 that follows.
    ASSERT_EQ(Q8_InitComm(kPort, kBaud9600), 0);
    uint32_t serial = 0;
    std::array<uint8_t, 6> version{}, product{};
    uint16_t calibration = 0;
    EXPECT_EQ(Q8_GetDeviceInfo(kPort, 127, &serial, version.data(), product.data(), &calibration),
              Q8_STATUS_NO_DATA);
    // Confirms that the device is halted, and not merely answering at another address or speed.
    EXPECT_TRUE(Sim().device(0).firmware.halted);
}

}  // namespace
}  // namespace q8factorytest
