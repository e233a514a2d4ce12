// The library's C interface reaching a simulated device behind a real ser2net: a port folder
// entry holding the server's URL opens a network port, over telnet with the COM port option
// (rfc2217://) or raw TCP (tcp://).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Q8Factory.h"
#include "Q8User.h"
#include "calibrated_device.h"
#include "ser2net_server.h"
#include "sim_line.h"
#include "test_ca.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Millis = std::chrono::milliseconds;
using Accepter = q8test::Ser2netOptions::Accepter;

constexpr uint8_t kNetPort = 2;  // the URL entry; the simulated line itself is COM1
constexpr uint8_t kAddress = 23;
constexpr int kBaudCode = 3;  // 19200: not the server's configured 9600
// Hang guard for an open that must fail: the open time-out is 3 s.
constexpr Millis kOpenHangGuard{8000};

template <typename Body>
Millis TimeOf(Body&& body) {
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - start);
}

// Values whose encodings hold 0xFF, which telnet must escape.
q8sim::DeviceConfig NetDevice(int protocol) {
    q8sim::DeviceConfig device = q8::test::CalibratedDevice(kAddress, protocol, kBaudCode, 0);
    device.serialNumber = 0xFF12FF34;
    device.damping = 0x01FF;
    return device;
}

void WriteEntry(const std::filesystem::path& dir, int port, const std::string& text) {
    std::ofstream(dir / ("COM" + std::to_string(port))) << text << "\n";
}

// A simulated device on COM1, ser2net in front of its pty, and COM2 naming the server.
class NetLine {
  public:
    NetLine(q8sim::DeviceConfig device, q8test::Ser2netOptions options, bool pace = false,
            const std::string& query = {})
        : line_(dir_, {device}, 1, pace), server_(line_.portPath(), options) {
        WriteEntry(dir_.path(), kNetPort, server_.url() + query);
    }
    q8sim::Simulator& sim() { return line_.sim(); }
    q8test::Ser2net& server() { return server_; }

  private:
    q8test::PortDir dir_;
    q8test::SimLine line_;
    q8test::Ser2net server_;
};

q8test::Ser2netOptions ServerOptions(Accepter accepter) {
    q8test::Ser2netOptions options;
    options.accepter = accepter;
    if (accepter == Accepter::Raw) options.line = "19200n81";  // the device's line
    return options;
}

class Ser2netPort : public ::testing::TestWithParam<std::tuple<Accepter, int>> {
  protected:
    void SetUp() override {
        if (!q8test::Ser2net::Available()) GTEST_SKIP() << "ser2net is not installed";
    }
    void TearDown() override { Q8_CloseComm(255); }

    void Open(int protocol) {
        line_.emplace(NetDevice(protocol), ServerOptions(std::get<0>(GetParam())));
        ASSERT_EQ(Q8_InitCommSettingProtocolAndParity(kNetPort, protocol, kBaudCode, 0),
                  Q8_STATUS_OK);
    }
    q8sim::Simulator& sim() { return line_->sim(); }

    std::optional<NetLine> line_;
};

TEST_P(Ser2netPort, ReadsIdentityAndConfiguration) {
    const int protocol = std::get<1>(GetParam());
    Open(protocol);
    const q8sim::DeviceConfig device = NetDevice(protocol);

    uint32_t serial = 0;
    std::array<uint8_t, 6> version{}, product{};
    uint16_t calibration = 0;
    ASSERT_EQ(
        Q8_GetDeviceInfo(kNetPort, kAddress, &serial, version.data(), product.data(), &calibration),
        Q8_STATUS_OK);
    EXPECT_EQ(serial, device.serialNumber);
    EXPECT_EQ(std::string(version.begin(), version.end()), device.version);
    EXPECT_EQ(std::string(product.begin(), product.end()), device.productId);
    EXPECT_EQ(calibration, device.calibrationStatus);

    double o[3] = {};
    ASSERT_EQ(Q8_GetAllAngleOffsets(kNetPort, kAddress, &o[0], &o[1], &o[2]), Q8_STATUS_OK);
    EXPECT_EQ((std::array<double, 3>{o[0], o[1], o[2]}), device.offsets);
    uint8_t d[3] = {9, 9, 9};
    ASSERT_EQ(Q8_GetAllDirections(kNetPort, kAddress, &d[0], &d[1], &d[2]), Q8_STATUS_OK);
    EXPECT_EQ((std::array<uint8_t, 3>{d[0], d[1], d[2]}), device.directions);
    uint16_t damping = 0;
    ASSERT_EQ(Q8_GetDamping(kNetPort, kAddress, &damping), Q8_STATUS_OK);
    EXPECT_EQ(damping, device.damping);
    uint8_t range = 0;
    ASSERT_EQ(Q8_GetAngleOutputRange(kNetPort, kAddress, &range), Q8_STATUS_OK);
    EXPECT_EQ(range, device.outputRange);

    // Round trips through the server, for the log (the benchmarks judge speed).
    constexpr int kTrips = 20;
    double a[3] = {}, t = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int trip = 0; trip < kTrips; ++trip)
        ASSERT_EQ(Q8_GetAllAngles(kNetPort, kAddress, &a[0], &a[1], &a[2], &t), Q8_STATUS_OK);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(t, device.temperature);
    std::cout << "round trip through ser2net: " << took.count() / kTrips << " ms\n";
}

// 0xFF goes to the device as one byte (a doubled one would break the frame's check), and comes
// back as one.
TEST_P(Ser2netPort, CarriesFramesHoldingFF) {
    Open(std::get<1>(GetParam()));
    sim().clearReceived();
    constexpr uint16_t kDamping = 0x12FF;
    ASSERT_EQ(Q8_SetDamping(kNetPort, kAddress, kDamping), Q8_STATUS_OK);
    EXPECT_EQ(sim().device(0).damping, kDamping);
    const auto frames = sim().receivedFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_GE(std::count(frames[0].bytes.begin(), frames[0].bytes.end(), 0xFF), 1);
    uint16_t damping = 0;
    ASSERT_EQ(Q8_GetDamping(kNetPort, kAddress, &damping), Q8_STATUS_OK);
    EXPECT_EQ(damping, kDamping);
}

INSTANTIATE_TEST_SUITE_P(Accepters, Ser2netPort,
                         ::testing::Combine(::testing::Values(Accepter::Rfc2217, Accepter::Raw),
                                            ::testing::Values(0, 1)),
                         [](const auto& param) {
                             const bool raw = std::get<0>(param.param) == Accepter::Raw;
                             const bool modbus = std::get<1>(param.param) != 0;
                             return std::string(raw ? "Raw" : "Rfc2217") +
                                    (modbus ? "Modbus" : "Standard");
                         });

class Ser2netLine : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!q8test::Ser2net::Available()) GTEST_SKIP() << "ser2net is not installed";
    }
    void TearDown() override { Q8_CloseComm(255); }
};

// The device moves, and so does the server's line: the simulator hears the next request at the
// new rate through the pty's settings, which only ser2net sets.
TEST_F(Ser2netLine, RateChangeMovesTheServersLine) {
    NetLine line(NetDevice(0), ServerOptions(Accepter::Rfc2217));
    ASSERT_EQ(Q8_InitCommSettingProtocolAndParity(kNetPort, 0, kBaudCode, 0), Q8_STATUS_OK);
    ASSERT_EQ(Q8_SetBaudRate(kNetPort, kAddress, 1), Q8_STATUS_OK);  // 57600
    EXPECT_EQ(line.sim().device(0).baudCode, 1);
    uint16_t damping = 0;
    ASSERT_EQ(Q8_GetDamping(kNetPort, kAddress, &damping), Q8_STATUS_OK);
    EXPECT_EQ(damping, 0x01FF);
    EXPECT_EQ(line.sim().receivedFrames().back().baudCode, 1);
}

TEST_F(Ser2netLine, RawPortRefusesRateChange) {
    NetLine line(NetDevice(0), ServerOptions(Accepter::Raw));
    ASSERT_EQ(Q8_InitCommSettingProtocolAndParity(kNetPort, 0, kBaudCode, 0), Q8_STATUS_OK);
    EXPECT_EQ(Q8_SetBaudRate(kNetPort, kAddress, 1), Q8_STATUS_COMM_STATE_FAILED);
    // The host stays where the server is: a device put back at the server's rate still answers.
    q8sim::DeviceConfig back = line.sim().device(0);
    back.baudCode = kBaudCode;
    line.sim().setDevice(0, back);
    uint16_t damping = 0;
    EXPECT_EQ(Q8_GetDamping(kNetPort, kAddress, &damping), Q8_STATUS_OK);
}

// A parity change re-opens the port: on a raw server that would only pretend to move the line.
// The change fails with the settings code, and the port stays open where the server is.
TEST_F(Ser2netLine, RawPortRefusesReopenAtAnotherLine) {
    NetLine line(NetDevice(0), ServerOptions(Accepter::Raw));
    ASSERT_EQ(Q8_InitCommSettingProtocolAndParity(kNetPort, 0, kBaudCode, 0), Q8_STATUS_OK);
    EXPECT_EQ(Q8_SetParity(kNetPort, kAddress, 1), Q8_STATUS_COMM_STATE_FAILED);
    EXPECT_EQ(line.sim().device(0).parity, 1);  // the device moved; the server's line did not
    EXPECT_EQ(Q8_InitCommSettingProtocolAndParity(kNetPort, 0, 1, 0), Q8_STATUS_COMM_STATE_FAILED);
    EXPECT_EQ(Q8_SetTimeout(kNetPort, 200), Q8_STATUS_OK);  // still open
    // The same line again is no change: the re-open goes through.
    EXPECT_EQ(Q8_InitCommSettingProtocolAndParity(kNetPort, 1, kBaudCode, 0), Q8_STATUS_OK);
}

// A raw server whose line the URL names: the port opens at that line only.
TEST_F(Ser2netLine, RawPortWithItsLineGivenOpensAtThatLineOnly) {
    NetLine line(NetDevice(0), ServerOptions(Accepter::Raw), false, "?line=19200n81");
    EXPECT_EQ(Q8_InitCommSettingProtocolAndParity(kNetPort, 0, 4, 0),  // 9600
              Q8_STATUS_COMM_STATE_FAILED);
    EXPECT_EQ(Q8_InitCommSettingProtocolAndParity(kNetPort, 0, kBaudCode, 1),  // odd parity
              Q8_STATUS_COMM_STATE_FAILED);
    ASSERT_EQ(Q8_InitCommSettingProtocolAndParity(kNetPort, 0, kBaudCode, 0), Q8_STATUS_OK);
    uint16_t damping = 0;
    ASSERT_EQ(Q8_GetDamping(kNetPort, kAddress, &damping), Q8_STATUS_OK);
    EXPECT_EQ(damping, 0x01FF);
}

TEST_F(Ser2netLine, GoneServerFailsLaterCalls) {
    NetLine line(NetDevice(0), ServerOptions(Accepter::Rfc2217));
    ASSERT_EQ(Q8_InitCommSettingProtocolAndParity(kNetPort, 0, kBaudCode, 0), Q8_STATUS_OK);
    line.server().Stop();
    uint16_t damping = 0;
    EXPECT_NE(Q8_GetDamping(kNetPort, kAddress, &damping), Q8_STATUS_OK);
    EXPECT_EQ(Q8_SetTimeout(kNetPort, 200), Q8_STATUS_TIMEOUTS_FAILED);
}

// A whole firmware update through the server, the device answering at the wire rate: the
// host's writes keep pace with the line it cannot see, never more than the line time ahead.
TEST_F(Ser2netLine, FirmwareUpdateKeepsPaceWithTheLine) {
    q8sim::DeviceConfig device = NetDevice(0);
    device.baudCode = 0;  // 115200
    NetLine line(device, ServerOptions(Accepter::Rfc2217), /*pace=*/true);
    ASSERT_EQ(Q8_InitCommSettingProtocolAndParity(kNetPort, 0, 0, 0), Q8_STATUS_OK);
    std::ifstream in(Q8_FIRMWARE_IMAGE_PATH, std::ios::binary);
    const Bytes image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(image.size(), std::size_t{Q8_FIRMWARE_IMAGE_SIZE});
    ASSERT_EQ(Q8_EnableFirmwareUpdate(kNetPort, kAddress), Q8_STATUS_OK);
    ASSERT_EQ(Q8_EraseFlash(kNetPort, kAddress), Q8_STATUS_OK);
    line.sim().clearReceived();
    const Millis took =
        TimeOf([&] { EXPECT_EQ(Q8_UpdateFirmware(kNetPort, kAddress, image.data()), 0); });
    EXPECT_EQ(line.sim().device(0).firmware.received, image);

    size_t sent = 0;
    for (const auto& frame : line.sim().receivedFrames()) sent += frame.bytes.size();
    const double lineMs = static_cast<double>(sent) * 10 * 1000 / 115200;
    std::cout << "firmware update through ser2net: " << took.count() << " ms for " << lineMs
              << " ms of request line time\n";
    EXPECT_GT(static_cast<double>(took.count()), lineMs * 0.95);
}

// Both kinds inside TLS, the server's certificate checked against the CA the URL names.
TEST_F(Ser2netLine, TlsPortsReachTheDeviceOnlyWithTheServersCa) {
    const q8test::TestCa ca;
    for (const Accepter accepter : {Accepter::Rfc2217, Accepter::Raw}) {
        SCOPED_TRACE(accepter == Accepter::Raw ? "tcp+tls" : "rfc2217+tls");
        q8test::Ser2netOptions options = ServerOptions(accepter);
        options.keyFile = ca.server().key;
        options.certFile = ca.server().cert;
        q8test::PortDir dir;
        q8test::SimLine sim(dir, {NetDevice(0)}, 1);
        q8test::Ser2net server(sim.portPath(), options);
        struct Case {
            std::string url;
            int32_t opened;
        };
        std::vector<Case> cases = {
            {server.url() + "?ca=" + ca.caFile(), Q8_STATUS_OK},
            {server.url() + "?ca=" + ca.caFile() + "&latency=100", Q8_STATUS_OK},
            {server.url(), Q8_STATUS_OPEN_FAILED},  // the system's store knows no test CA
        };
        // Telnet without TLS: the server hears no handshake and the option is never agreed.
        if (accepter == Accepter::Rfc2217)
            cases.push_back(
                {"rfc2217" + server.url().substr(server.url().find("://")), Q8_STATUS_OPEN_FAILED});
        for (const auto& c : cases) {
            SCOPED_TRACE(c.url);
            WriteEntry(dir.path(), kNetPort, c.url);
            const Millis took = TimeOf([&] {
                EXPECT_EQ(Q8_InitCommSettingProtocolAndParity(kNetPort, 0, kBaudCode, 0), c.opened);
            });
            EXPECT_LT(took, kOpenHangGuard);
            if (c.opened != Q8_STATUS_OK) continue;
            uint32_t serial = 0;
            std::array<uint8_t, 6> version{}, product{};
            uint16_t calibration = 0;
            ASSERT_EQ(Q8_GetDeviceInfo(kNetPort, kAddress, &serial, version.data(), product.data(),
                                       &calibration),
                      Q8_STATUS_OK);
            EXPECT_EQ(serial, NetDevice(0).serialNumber);
        }
        Q8_CloseComm(kNetPort);
    }
}

// ---------------------------------------------------------------------------------------------
// Opens that fail: 129, never a hang

// A loopback listener that answers every connection with a script and then only reads.
class ScriptedServer {
  public:
    // backlogFull: accept nothing and let one connection fill the queue, so that the next
    // connect is never answered.
    explicit ScriptedServer(Bytes script, bool backlogFull = false) : script_(std::move(script)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 0) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("no loopback listener");
        port_ = ntohs(address.sin_port);
        if (backlogFull) {
            filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
                throw std::runtime_error("cannot fill the backlog");
            return;
        }
        thread_ = std::thread([this] { Serve(); });
    }
    ~ScriptedServer() {
        stop_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
        if (filler_ >= 0) ::close(filler_);
    }
    uint16_t port() const { return port_; }

  private:
    void Serve() {
        while (!stop_) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            static_cast<void>(::send(client, script_.data(), script_.size(), MSG_NOSIGNAL));
            std::array<uint8_t, 256> sink{};
            timeval wait{0, 100'000};
            ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            while (!stop_) {
                const ssize_t got = ::recv(client, sink.data(), sink.size(), 0);
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) break;
            }
            ::close(client);
        }
    }

    Bytes script_;
    int listener_ = -1;
    int filler_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

uint16_t ClosedLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);  // bound, never listened: nothing answers there now
    return ntohs(address.sin_port);
}

TEST(NetworkOpen, FailuresGiveOpenFailedWithoutHanging) {
    q8test::PortDir dir;
    const ScriptedServer refusesOption({255, 251, 3, 255, 254, 44});  // WILL SGA, DONT COM-PORT
    const ScriptedServer silent({});
    const ScriptedServer unanswered({}, /*backlogFull=*/true);
    const std::string loopback = "127.0.0.1:";
    const struct {
        const char* what;
        std::string url;
    } cases[] = {
        {"server refuses the COM port option",
         "rfc2217://" + loopback + std::to_string(refusesOption.port())},
        {"server says nothing", "rfc2217://" + loopback + std::to_string(silent.port())},
        {"nothing listens", "tcp://" + loopback + std::to_string(ClosedLoopbackPort())},
        {"connect never answered", "tcp://" + loopback + std::to_string(unanswered.port())},
        {"no such host", "tcp://q8-no-such-host.invalid:4001"},
        {"malformed URL", "rfc2217://127.0.0.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteEntry(dir.path(), kNetPort, c.url);
        const Millis took =
            TimeOf([&] { EXPECT_EQ(Q8_InitComm(kNetPort, kBaudCode), Q8_STATUS_OPEN_FAILED); });
        EXPECT_LT(took, kOpenHangGuard);
        EXPECT_EQ(Q8_CloseComm(kNetPort), Q8_STATUS_PORT_NOT_OPEN);
    }
}

}  // namespace
