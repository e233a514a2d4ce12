// TLS streams of network ports against a real ser2net with TLS on its accepter, in front of a
// simulated device on a pty: the handshake, a request through it to the device and its reply,
// and every way the server's certificate or the client's own can fail. A small TLS server of
// the test's own shows the client certificate being presented and close_notify on closing.
#include "platform/net/tls_stream.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ser2net_server.h"
#include "sim/frames.h"
#include "sim_line.h"
#include "test_ca.h"

namespace q8user::platform::net {

void PrintTo(TlsError error, std::ostream* out) {
    static const char* const kNames[] = {"None",         "Expired",   "WrongHost", "UnknownCa",
                                         "BadClientKey", "BadCaFile", "Handshake"};
    *out << kNames[static_cast<int>(error)];
}

void PrintTo(StreamResult::Status status, std::ostream* out) {
    static const char* const kNames[] = {"Ok", "TimedOut", "Closed", "Failed"};
    *out << kNames[static_cast<int>(status)];
}

}  // namespace q8user::platform::net

namespace {

namespace net = q8user::platform::net;
using q8user::platform::UniqueFd;
using Bytes = std::vector<uint8_t>;
using Status = net::StreamResult::Status;
using Clock = std::chrono::steady_clock;

constexpr uint8_t kDeviceInfo = 0x8E;
constexpr int kHandshakeMs = 5000;  // a hang guard: loopback handshakes take milliseconds
constexpr auto kReplyGuard = std::chrono::seconds(5);

q8sim::DeviceConfig IdentityDevice() {
    q8sim::DeviceConfig device;
    device.address = 23;
    device.serialNumber = 0x0BADF00D;
    device.version = " 3.41";
    device.productId = "TLSQ8X";
    device.calibrationStatus = 0x5AA5;
    return device;
}

// The identity reply the device must send, from its settings.
Bytes IdentityReply(const q8sim::DeviceConfig& device) {
    std::string version = device.version;  // six characters on the wire, space-padded
    version.resize(6, ' ');
    // Sized first and filled in place: GCC 12 at -O3 takes growing it from empty for a write
    // past its end.
    Bytes data(4 + version.size() + device.productId.size() + 2);
    auto at = data.begin();
    for (int shift = 24; shift >= 0; shift -= 8)
        *at++ = static_cast<uint8_t>(device.serialNumber >> shift);
    at = std::copy(version.begin(), version.end(), at);
    at = std::copy(device.productId.begin(), device.productId.end(), at);
    *at++ = static_cast<uint8_t>(device.calibrationStatus >> 8);
    *at = static_cast<uint8_t>(device.calibrationStatus);
    return q8sim::buildReply(q8sim::Framing::Standard, device.address, kDeviceInfo, data);
}

UniqueFd ConnectLoopback(uint16_t port) {
    UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!socket ||
        ::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot connect to the test server");
    return socket;
}

// Everything that arrives until count bytes have come, the stream ends or the guard passes.
Bytes ReceiveUpTo(net::ByteStream& stream, size_t count) {
    Bytes received;
    const auto giveUp = Clock::now() + kReplyGuard;
    while (received.size() < count && Clock::now() < giveUp) {
        uint8_t buffer[64];
        const net::StreamResult result = stream.Receive(buffer, sizeof buffer, 100);
        received.insert(received.end(), buffer, buffer + result.count);
        if (result.status == Status::Closed || result.status == Status::Failed) break;
    }
    return received;
}

net::NetworkAddress AddressFor(std::string host, std::string caFile) {
    net::NetworkAddress address;
    address.transport = net::Transport::RawTcp;
    address.tls = true;
    address.host = std::move(host);
    address.caFile = std::move(caFile);
    return address;
}

class TlsStreamTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!q8test::Ser2net::Available()) GTEST_SKIP() << "ser2net is not installed";
        line_ = std::make_unique<q8test::SimLine>(IdentityDevice());
    }

    std::unique_ptr<q8test::Ser2net> Serve(const q8test::CertificateFiles& files) {
        const q8test::Ser2netOptions options{.accepter = q8test::Ser2netOptions::Accepter::Raw,
                                             .keyFile = files.key,
                                             .certFile = files.cert};
        return std::make_unique<q8test::Ser2net>(line_->portPath(), options);
    }

    // The identity request through the stream, and what came back.
    Bytes AskIdentity(net::ByteStream& stream) {
        const Bytes request = q8sim::standardReadRequest(IdentityDevice().address, kDeviceInfo);
        const net::StreamResult sent = stream.Send(request.data(), request.size(), 1000);
        EXPECT_EQ(sent.status, Status::Ok);
        EXPECT_EQ(sent.count, request.size());
        return ReceiveUpTo(stream, IdentityReply(IdentityDevice()).size());
    }

    // The request reached the device exactly as sent, once.
    void ExpectDeviceSawOneIdentityRequest() {
        const auto frames = line_->sim().receivedFrames();
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].bytes, q8sim::standardReadRequest(23, kDeviceInfo));
    }

    q8test::TestCa ca_;
    std::unique_ptr<q8test::SimLine> line_;
};

TEST_F(TlsStreamTest, HandshakeThenTheDeviceAnswersItsIdentity) {
    const auto server = Serve(ca_.server());
    // An IP address is checked against the certificate's IP names, a host name against its
    // DNS names (and sent as the server name).
    for (const char* host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        line_->sim().clearReceived();
        UniqueFd socket = ConnectLoopback(server->port());
        const int fd = socket.get();
        net::TlsConnection tls =
            net::StartTls(std::move(socket), AddressFor(host, ca_.caFile()), kHandshakeMs);
        ASSERT_EQ(tls.error, net::TlsError::None) << tls.detail;
        ASSERT_NE(tls.stream, nullptr);
        EXPECT_EQ(tls.stream->NativeHandle(), fd);

        EXPECT_EQ(AskIdentity(*tls.stream), IdentityReply(IdentityDevice()));
        ExpectDeviceSawOneIdentityRequest();
        uint8_t more = 0;
        const net::StreamResult nothing = tls.stream->Receive(&more, 1, 0);
        EXPECT_EQ(nothing.status, Status::TimedOut);
        EXPECT_EQ(nothing.count, 0u);
        EXPECT_EQ(tls.stream->Buffered(), 0u);
    }
}

TEST_F(TlsStreamTest, BufferedBytesComeWithoutWaiting) {
    const auto server = Serve(ca_.server());
    net::TlsConnection tls = net::StartTls(ConnectLoopback(server->port()),
                                           AddressFor("127.0.0.1", ca_.caFile()), kHandshakeMs);
    ASSERT_EQ(tls.error, net::TlsError::None) << tls.detail;
    const Bytes request = q8sim::standardReadRequest(23, kDeviceInfo);
    ASSERT_EQ(tls.stream->Send(request.data(), request.size(), 1000).status, Status::Ok);

    // One byte at first; what the record held beyond it is buffered, and a Receive that does
    // not wait gets it, no more than asked for at a time.
    const Bytes expected = IdentityReply(IdentityDevice());
    Bytes received;
    uint8_t first = 0;
    ASSERT_EQ(tls.stream->Receive(&first, 1, 5000).status, Status::Ok);
    received.push_back(first);
    const auto giveUp = Clock::now() + kReplyGuard;
    while (received.size() < expected.size() && Clock::now() < giveUp) {
        const size_t buffered = tls.stream->Buffered();
        uint8_t buffer[4];
        const net::StreamResult result =
            tls.stream->Receive(buffer, sizeof buffer, buffered > 0 ? 0 : 100);
        if (buffered > 0) {
            ASSERT_EQ(result.status, Status::Ok);
            EXPECT_EQ(result.count, std::min(buffered, sizeof buffer));
            EXPECT_EQ(tls.stream->Buffered(), buffered - result.count);
        }
        received.insert(received.end(), buffer, buffer + result.count);
    }
    EXPECT_EQ(received, expected);
}

TEST_F(TlsStreamTest, EachCertificateFaultHasItsError) {
    const std::string missing = (ca_.folder() / "missing.pem").string();
    struct Case {
        const char* what;
        const q8test::CertificateFiles& served;
        std::string host;
        std::string caFile;
        std::string certFile;
        std::string keyFile;
        net::TlsError error;
    };
    const Case cases[] = {
        {"expired", ca_.expired(), "127.0.0.1", ca_.caFile(), "", "", net::TlsError::Expired},
        {"not valid yet", ca_.notYetValid(), "localhost", ca_.caFile(), "", "",
         net::TlsError::Expired},
        {"another host's, by address", ca_.otherHost(), "127.0.0.1", ca_.caFile(), "", "",
         net::TlsError::WrongHost},
        {"another host's, by name", ca_.otherHost(), "localhost", ca_.caFile(), "", "",
         net::TlsError::WrongHost},
        {"right certificate, another address asked for", ca_.server(), "127.0.0.2", ca_.caFile(),
         "", "", net::TlsError::WrongHost},
        {"right certificate, another name asked for", ca_.server(), "q8.example", ca_.caFile(), "",
         "", net::TlsError::WrongHost},
        {"another CA's", ca_.otherCa(), "127.0.0.1", ca_.caFile(), "", "",
         net::TlsError::UnknownCa},
        {"self-signed", ca_.selfSigned(), "127.0.0.1", ca_.caFile(), "", "",
         net::TlsError::UnknownCa},
        {"the test CA is not in the system's store", ca_.server(), "127.0.0.1", "", "", "",
         net::TlsError::UnknownCa},
        {"no such CA file", ca_.server(), "127.0.0.1", missing, "", "", net::TlsError::BadCaFile},
        {"a CA file holding a key", ca_.server(), "127.0.0.1", ca_.server().key, "", "",
         net::TlsError::BadCaFile},
        {"no such client certificate", ca_.server(), "127.0.0.1", ca_.caFile(), missing, "",
         net::TlsError::BadClientKey},
        {"a client key not the certificate's", ca_.server(), "127.0.0.1", ca_.caFile(),
         ca_.client().cert, ca_.server().key, net::TlsError::BadClientKey},
        {"a client certificate file without its key", ca_.server(), "127.0.0.1", ca_.caFile(),
         ca_.client().cert, "", net::TlsError::BadClientKey},
        {"a client key without a certificate", ca_.server(), "127.0.0.1", ca_.caFile(), "",
         ca_.client().key, net::TlsError::BadClientKey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto server = Serve(c.served);
        net::NetworkAddress address = AddressFor(c.host, c.caFile);
        address.certFile = c.certFile;
        address.keyFile = c.keyFile;
        const net::TlsConnection tls =
            net::StartTls(ConnectLoopback(server->port()), address, kHandshakeMs);
        EXPECT_EQ(tls.error, c.error) << tls.detail;
        EXPECT_EQ(tls.stream, nullptr);
        EXPECT_FALSE(tls.detail.empty());
    }
    EXPECT_TRUE(line_->sim().receivedFrames().empty()) << "nothing reached the device";
}

TEST_F(TlsStreamTest, APlainServerIsNeverTakenForTls) {
    // ser2net's telnet accepter without TLS greets with telnet negotiation.
    q8test::Ser2net server(line_->portPath());
    const net::TlsConnection tls = net::StartTls(
        ConnectLoopback(server.port()), AddressFor("127.0.0.1", ca_.caFile()), kHandshakeMs);
    EXPECT_EQ(tls.error, net::TlsError::Handshake) << tls.detail;
    EXPECT_EQ(tls.stream, nullptr);
    EXPECT_FALSE(tls.detail.empty());
}

TEST_F(TlsStreamTest, ASilentServerTimesOut) {
    // Accepted by the kernel's backlog, never answered.
    UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener.get(), 1), 0);
    ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);

    const auto start = Clock::now();
    const net::TlsConnection tls = net::StartTls(ConnectLoopback(ntohs(address.sin_port)),
                                                 AddressFor("127.0.0.1", ca_.caFile()), 300);
    const auto took = Clock::now() - start;
    EXPECT_EQ(tls.error, net::TlsError::Handshake);
    EXPECT_EQ(tls.detail, "no TLS handshake within 300 ms");
    EXPECT_GE(took, std::chrono::milliseconds(300));
    EXPECT_LT(took, std::chrono::seconds(10)) << "hang guard";
}

TEST_F(TlsStreamTest, AServerGoneEndsTheStreamWithoutKillingTheProcess) {
    const auto server = Serve(ca_.server());
    net::TlsConnection tls = net::StartTls(ConnectLoopback(server->port()),
                                           AddressFor("127.0.0.1", ca_.caFile()), kHandshakeMs);
    ASSERT_EQ(tls.error, net::TlsError::None) << tls.detail;
    // One exchange first, so that the server has read all the client sent: a server that
    // closes with bytes unread resets the connection, which is a failure, not a close.
    ASSERT_EQ(AskIdentity(*tls.stream), IdentityReply(IdentityDevice()));
    server->Stop();

    uint8_t byte = 0;
    const net::StreamResult read = tls.stream->Receive(&byte, 1, 5000);
    EXPECT_EQ(read.status, Status::Closed);
    EXPECT_EQ(read.count, 0u);
    // Writing to a closed connection fails (the first write may still go out; the reset that
    // answers it fails the next). SIGPIPE would end this test program.
    const Bytes request = q8sim::standardReadRequest(23, kDeviceInfo);
    net::StreamResult sent;
    for (int attempt = 0; attempt < 20 && sent.status == Status::Ok; ++attempt) {
        sent = tls.stream->Send(request.data(), request.size(), 1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_NE(sent.status, Status::Ok);
}

// A TLS server of the test's own on a loopback port, for what ser2net does not show: it asks
// for a client certificate signed by the test CA, echoes what it reads, and tells how the
// client left. It serves one connection.
class EchoServer {
  public:
    struct Outcome {
        bool handshake = false;
        std::string clientName;  // the client certificate's common name
        Bytes echoed;
        bool closeNotify = false;  // the client ended with close_notify
    };

    explicit EchoServer(const q8test::TestCa& ca) {
        context_.reset(SSL_CTX_new(TLS_server_method()));
        if (!context_ ||
            SSL_CTX_use_certificate_chain_file(context_.get(), ca.server().cert.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(context_.get(), ca.server().key.c_str(),
                                        SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_load_verify_file(context_.get(), ca.caFile().c_str()) != 1)
            throw std::runtime_error("echo server: cannot load its certificates");
        SSL_CTX_set_verify(context_.get(), SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT,
                           nullptr);
        listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (!listener_ ||
            ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_.get(), 1) != 0 ||
            ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("echo server: cannot listen");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    EchoServer(const EchoServer&) = delete;
    EchoServer& operator=(const EchoServer&) = delete;
    ~EchoServer() {
        if (thread_.joinable()) thread_.join();
    }

    uint16_t port() const { return port_; }
    // Waits until the connection has ended.
    Outcome Finish() {
        if (thread_.joinable()) thread_.join();
        return outcome_;
    }

  private:
    struct ContextFree {
        void operator()(SSL_CTX* context) const noexcept { SSL_CTX_free(context); }
    };
    struct SslFree {
        void operator()(SSL* ssl) const noexcept { SSL_free(ssl); }
    };

    void Serve() {
        pollfd waiting{listener_.get(), POLLIN, 0};
        if (::poll(&waiting, 1, 10000) != 1) return;  // hang guard: nobody came
        const UniqueFd client(::accept(listener_.get(), nullptr, nullptr));
        if (!client) return;
        const timeval guard{10, 0};
        ::setsockopt(client.get(), SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
        const std::unique_ptr<SSL, SslFree> ssl(SSL_new(context_.get()));
        SSL_set_fd(ssl.get(), client.get());
        if (SSL_accept(ssl.get()) != 1) return;
        outcome_.handshake = true;
        if (X509* peer = SSL_get0_peer_certificate(ssl.get())) {
            char name[128] = {};
            X509_NAME_get_text_by_NID(X509_get_subject_name(peer), NID_commonName, name,
                                      sizeof name);
            outcome_.clientName = name;
        }
        for (;;) {
            uint8_t buffer[256];
            size_t count = 0;
            if (SSL_read_ex(ssl.get(), buffer, sizeof buffer, &count) != 1) {
                outcome_.closeNotify = SSL_get_error(ssl.get(), 0) == SSL_ERROR_ZERO_RETURN;
                return;
            }
            outcome_.echoed.insert(outcome_.echoed.end(), buffer, buffer + count);
            size_t written = 0;
            if (SSL_write_ex(ssl.get(), buffer, count, &written) != 1) return;
        }
    }

    std::unique_ptr<SSL_CTX, ContextFree> context_;
    UniqueFd listener_;
    uint16_t port_ = 0;
    Outcome outcome_;
    std::thread thread_;
};

TEST(TlsClientCertificate, IsShownToAServerThatAsksAndTheStreamEndsWithCloseNotify) {
    const q8test::TestCa ca;
    EchoServer server(ca);
    net::NetworkAddress address = AddressFor("localhost", ca.caFile());
    address.certFile = ca.client().cert;
    address.keyFile = ca.client().key;
    {
        net::TlsConnection tls =
            net::StartTls(ConnectLoopback(server.port()), address, kHandshakeMs);
        ASSERT_EQ(tls.error, net::TlsError::None) << tls.detail;
        // Every byte value, 0xFF included: TLS carries them as they are.
        Bytes all;
        for (int value = 0; value < 256; ++value) all.push_back(static_cast<uint8_t>(value));
        ASSERT_EQ(tls.stream->Send(all.data(), all.size(), 1000).status, Status::Ok);
        EXPECT_EQ(ReceiveUpTo(*tls.stream, all.size()), all);
    }  // destroyed: close_notify
    const EchoServer::Outcome outcome = server.Finish();
    EXPECT_TRUE(outcome.handshake);
    EXPECT_EQ(outcome.clientName, "q8 test client");
    EXPECT_EQ(outcome.echoed.size(), 256u);
    EXPECT_TRUE(outcome.closeNotify);
}

TEST(TlsClientCertificate, AServerThatAsksRefusesAClientWithout) {
    const q8test::TestCa ca;
    EchoServer server(ca);
    net::TlsConnection tls = net::StartTls(ConnectLoopback(server.port()),
                                           AddressFor("127.0.0.1", ca.caFile()), kHandshakeMs);
    // With TLS 1.3 the client finishes its half before the server judges it: the refusal then
    // breaks the stream instead of the handshake. Either way nothing gets through.
    if (tls.error == net::TlsError::None) {
        const Bytes request{0x01, 0x02};
        tls.stream->Send(request.data(), request.size(), 1000);
        uint8_t byte = 0;
        const net::StreamResult read = tls.stream->Receive(&byte, 1, 5000);
        EXPECT_EQ(read.status, Status::Failed);
        EXPECT_EQ(read.count, 0u);
    } else {
        EXPECT_EQ(tls.error, net::TlsError::Handshake) << tls.detail;
    }
    tls.stream.reset();
    EXPECT_FALSE(server.Finish().handshake);
}

}  // namespace
