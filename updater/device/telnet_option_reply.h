// The server's answer to the COM port option a client offers (IAC WILL 44) in the bytes a telnet
// server sent: IAC DO 44 takes it, IAC DONT 44 refuses it. Other commands, subnegotiations and
// escaped data bytes (IAC IAC) are passed over.
#pragma once

#include <QByteArray>

namespace q8 {

inline constexpr char kComPortOption = 44;

enum class ComPortReply { None, Accepted, Refused };

// The first answer to the COM port option in received; None while there is none yet.
ComPortReply ComPortOptionReply(const QByteArray& received);

// What the client sends to offer the option.
QByteArray ComPortOptionOffer();

}  // namespace q8
