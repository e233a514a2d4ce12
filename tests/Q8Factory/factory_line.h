// Support for the wire tests of the factory library: a simulated line with the library's port
// opened on it, request frames as the tests expect them, and the built-in firmware image.
#ifndef Q8_TESTS_FACTORY_LINE_H
#define Q8_TESTS_FACTORY_LINE_H

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "Q8Factory.h"
#include "sim_line.h"

namespace q8factorytest {

using Bytes = std::vector<uint8_t>;
using Millis = std::chrono::milliseconds;

inline constexpr uint8_t kPort = 1;
inline constexpr int kBaud115200 = 0;
inline constexpr int kBaud9600 = 4;

inline q8sim::DeviceConfig Device(uint8_t address, int baudCode = kBaud115200, int protocol = 0) {
    q8sim::DeviceConfig config;
    config.address = address;
    config.baudCode = baudCode;
    config.protocol = protocol;
    return config;
}

// A frame with its checksum appended, worked out here (the byte that makes the sum zero).
inline Bytes WithCheckSum(Bytes frame) {
    uint8_t sum = 0;
    for (uint8_t byte : frame) sum = static_cast<uint8_t>(sum + byte);
    frame.push_back(static_cast<uint8_t>(0x100 - sum));
    return frame;
}

template <typename Body>
Millis TimeOf(Body&& body) {
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - start);
}

inline Bytes BuiltInImage() {
    std::ifstream in(Q8_FIRMWARE_IMAGE_PATH, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A simulated line on COM1 and the library's port opened at the first device's settings.
class FactoryLine : public ::testing::Test {
  protected:
    void Start(std::vector<q8sim::DeviceConfig> devices) {
        const q8sim::DeviceConfig first = devices.front();
        line_.emplace(std::move(devices), kPort);
        ASSERT_EQ(Q8_InitCommSettingProtocol(kPort, first.protocol, first.baudCode), 0);
    }
    void Start(q8sim::DeviceConfig device) { Start(std::vector{std::move(device)}); }
    void TearDown() override { Q8_CloseComm(kPort); }

    q8sim::Simulator& Sim() { return line_->sim(); }

    std::vector<Bytes> Frames() {
        std::vector<Bytes> frames;
        for (const auto& frame : Sim().receivedFrames()) frames.push_back(frame.bytes);
        return frames;
    }
    // The frames of one command (Standard framing: code at byte 2).
    std::vector<Bytes> FramesOf(uint8_t code) {
        std::vector<Bytes> frames;
        for (Bytes& frame : Frames()) {
            if (frame.size() > 2 && frame[2] == code) frames.push_back(std::move(frame));
        }
        return frames;
    }
    Bytes LastFrame() {
        const std::vector<Bytes> frames = Frames();
        return frames.empty() ? Bytes{} : frames.back();
    }

    std::optional<q8test::SimLine> line_;
};

}  // namespace q8factorytest

#endif
