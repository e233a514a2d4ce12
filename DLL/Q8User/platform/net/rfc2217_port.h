// A port behind a telnet server with the COM port option (ser2net's telnet(rfc2217)): the host
// sets the server's line, data is escaped both ways, and a discard of the host's input also
// purges what the server holds from the device, in front of the next request.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/byte_stream.h"
#include "platform/net/network_port.h"
#include "platform/net/telnet_codec.h"

namespace q8user::platform::net {

class Rfc2217Protocol final : public LineProtocol {
  public:
    // Sends the client's opening and answers the server until it takes up the COM port option,
    // within timeoutMs. False with the reason in error when it refuses or does not answer.
    bool Negotiate(StreamLink& link, int timeoutMs, std::string& error);

    void Decode(const uint8_t* wire, size_t count, std::vector<uint8_t>& data,
                StreamLink& link) override;
    void Encode(const uint8_t* data, size_t count, std::vector<uint8_t>& wire) const override;
    // Sends the settings that changed (all of them at the first) and waits for the server to
    // confirm each one with the value asked for.
    bool ChangeLine(const std::optional<CommState>& from, const CommState& line, StreamLink& link,
                    int timeoutMs, std::string& error) override;
    std::vector<uint8_t> DiscardCommand() const override;

  private:
    // The value the server last confirmed for each command it answers; nothing since asked.
    std::array<std::optional<std::vector<uint8_t>>, telnet::kPurgeData + 1> confirmed_;
    telnet::Decoder decoder_;
    telnet::Options options_;
    std::vector<telnet::Event> events_;
};

// A port over a connected stream once the COM port option is agreed; nothing, with the reason
// in error, when the server refuses it or does not answer within timeoutMs.
std::unique_ptr<NetworkPort> OpenRfc2217Port(std::unique_ptr<ByteStream> stream, uint32_t latencyMs,
                                             int timeoutMs, std::string& error);

}  // namespace q8user::platform::net
