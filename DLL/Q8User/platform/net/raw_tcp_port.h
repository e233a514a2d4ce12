// A port behind a server that passes bytes as they are (ser2net's raw TCP accepter): the line
// is the server's own, set on the server. The first line the host applies (at open) is taken
// as the server's; a later change cannot reach the server and fails.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/net/byte_stream.h"
#include "platform/net/network_port.h"

namespace q8user::platform::net {

inline constexpr const char* kRawLineChangeRefused =
    "a raw TCP port cannot change the line; set the server's line on the server";

class RawTcpProtocol final : public LineProtocol {
  public:
    void Decode(const uint8_t* wire, size_t count, std::vector<uint8_t>& data,
                StreamLink& link) override;
    void Encode(const uint8_t* data, size_t count, std::vector<uint8_t>& wire) const override;
    bool ChangeLine(const std::optional<CommState>& from, const CommState& line, StreamLink& link,
                    int timeoutMs, std::string& error) override;
};

std::unique_ptr<NetworkPort> MakeRawTcpPort(std::unique_ptr<ByteStream> stream, uint32_t latencyMs);

}  // namespace q8user::platform::net
