#include "platform/net/network_port_factory.h"

#include <chrono>

#include "platform/net/raw_tcp_port.h"
#include "platform/net/rfc2217_port.h"

namespace q8user::platform::net {

namespace {

using Clock = std::chrono::steady_clock;

std::unique_ptr<Port> Fail(NetworkOpenFailure* failure, NetworkOpenFailure why) {
    if (failure != nullptr) *failure = std::move(why);
    return nullptr;
}

int MillisecondsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

}  // namespace

std::unique_ptr<Port> OpenNetworkPort(const NetworkAddress& address, NetworkOpenFailure* failure) {
    const auto deadline =
        Clock::now() + std::chrono::milliseconds(kOpenTimeoutMs + uint64_t{address.latencyMs});
    TcpConnection connection = ConnectTcp(address.host, address.port, MillisecondsUntil(deadline));
    if (connection.error != ConnectError::None) {
        return Fail(failure, {NetworkOpenFailure::Stage::Connect, connection.error, TlsError::None,
                              std::move(connection.detail)});
    }
    if (address.tls) {
        return Fail(failure, {NetworkOpenFailure::Stage::Tls, ConnectError::TlsFailed,
                              TlsError::Handshake, "TLS is not available in this build"});
    }
    std::unique_ptr<ByteStream> stream = MakeTcpStream(std::move(connection.socket));
    if (address.transport == Transport::RawTcp)
        return MakeRawTcpPort(std::move(stream), address.latencyMs);
    std::string error;
    auto port =
        OpenRfc2217Port(std::move(stream), address.latencyMs, MillisecondsUntil(deadline), error);
    if (!port) {
        return Fail(failure, {NetworkOpenFailure::Stage::Negotiation, ConnectError::None,
                              TlsError::None, std::move(error)});
    }
    return port;
}

}  // namespace q8user::platform::net
