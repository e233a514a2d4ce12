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
    // serverLine: the line the server is known to be set to; nothing: the first line applied is
    // taken as the server's.
    explicit RawTcpProtocol(std::optional<CommState> serverLine = std::nullopt)
        : serverLine_(serverLine) {}
    void Decode(const uint8_t* wire, size_t count, std::vector<uint8_t>& data,
                StreamLink& link) override;
    void Encode(const uint8_t* data, size_t count, std::vector<uint8_t>& wire) const override;
    bool ChangeLine(const std::optional<CommState>& from, const CommState& line, StreamLink& link,
                    int timeoutMs, std::string& error) override;
    bool SetsRemoteLine() const noexcept override { return false; }

  private:
    std::optional<CommState> serverLine_;
};

std::unique_ptr<NetworkPort> MakeRawTcpPort(std::unique_ptr<ByteStream> stream, uint32_t latencyMs,
                                            std::optional<CommState> serverLine = std::nullopt);

}  // namespace q8user::platform::net
