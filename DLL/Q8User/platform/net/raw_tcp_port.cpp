#include "platform/net/raw_tcp_port.h"

namespace q8user::platform::net {

void RawTcpProtocol::Decode(const uint8_t* wire, size_t count, std::vector<uint8_t>& data,
                            StreamLink& /*link*/) {
    data.insert(data.end(), wire, wire + count);
}

void RawTcpProtocol::Encode(const uint8_t* data, size_t count, std::vector<uint8_t>& wire) const {
    wire.insert(wire.end(), data, data + count);
}

bool RawTcpProtocol::ChangeLine(const std::optional<CommState>& from, const CommState& line,
                                StreamLink& /*link*/, int /*timeoutMs*/, std::string& error) {
    const bool atServersLine =
        !serverLine_ ||
        (serverLine_->baudRate == line.baudRate && serverLine_->byteSize == line.byteSize &&
         serverLine_->parity == line.parity && serverLine_->stopBits == line.stopBits);
    if (!from && atServersLine) return true;  // the server's own line, as the host opens it
    error = kRawLineChangeRefused;
    return false;
}

std::unique_ptr<NetworkPort> MakeRawTcpPort(std::unique_ptr<ByteStream> stream, uint32_t latencyMs,
                                            std::optional<CommState> serverLine) {
    return std::make_unique<NetworkPort>(std::make_unique<StreamLink>(std::move(stream)),
                                         std::make_unique<RawTcpProtocol>(serverLine), latencyMs);
}

}  // namespace q8user::platform::net
