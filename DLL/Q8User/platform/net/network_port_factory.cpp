#include "platform/net/network_port_factory.h"

#include <chrono>

#include "platform/deadline.h"
#include "platform/net/raw_tcp_port.h"
#include "platform/net/rfc2217_port.h"

namespace q8user::platform::net {

namespace {

using Clock = std::chrono::steady_clock;

std::unique_ptr<Port> Fail(NetworkOpenFailure* failure, NetworkOpenFailure why) {
    if (failure != nullptr) *failure = std::move(why);
    return nullptr;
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
    std::unique_ptr<ByteStream> stream;
    if (address.tls) {
        TlsConnection tls =
            StartTls(std::move(connection.socket), address, MillisecondsUntil(deadline));
        if (tls.error != TlsError::None) {
            const bool unverified = tls.error == TlsError::Expired ||
                                    tls.error == TlsError::WrongHost ||
                                    tls.error == TlsError::UnknownCa;
            return Fail(failure,
                        {NetworkOpenFailure::Stage::Tls,
                         unverified ? ConnectError::TlsUnverified : ConnectError::TlsFailed,
                         tls.error, std::move(tls.detail)});
        }
        stream = std::move(tls.stream);
    } else {
        stream = MakeTcpStream(std::move(connection.socket));
    }
    if (address.transport == Transport::RawTcp)
        return MakeRawTcpPort(std::move(stream), address.latencyMs, address.serverLine);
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
