// What a kind of network port puts on the wire: how data is framed both ways, how the remote
// line is set, and what a discard of the input sends to the server. A NetworkPort carries the
// rest (time-outs, pacing, the received queue).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/comm_state.h"

namespace q8user::platform::net {

class StreamLink;

class LineProtocol {
  public:
    LineProtocol() = default;
    LineProtocol(const LineProtocol&) = delete;
    LineProtocol& operator=(const LineProtocol&) = delete;
    virtual ~LineProtocol() = default;

    // Decodes bytes received from the server: the device's data is appended to data; anything
    // the server must be answered is sent through link.
    virtual void Decode(const uint8_t* wire, size_t count, std::vector<uint8_t>& data,
                        StreamLink& link) = 0;
    // Appends the device's data as it goes to the server.
    virtual void Encode(const uint8_t* data, size_t count, std::vector<uint8_t>& wire) const = 0;
    // Moves the server's line from what it was (nothing: not known yet, at open) to line,
    // within timeoutMs. False with the reason in error when the server's line is not at line.
    virtual bool ChangeLine(const std::optional<CommState>& from, const CommState& line,
                            StreamLink& link, int timeoutMs, std::string& error) = 0;
    // What goes to the server in front of the next write once the host has discarded its
    // input (nothing for a port that cannot tell the server).
    virtual std::vector<uint8_t> DiscardCommand() const { return {}; }
};

}  // namespace q8user::platform::net
