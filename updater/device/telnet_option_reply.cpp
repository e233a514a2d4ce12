#include "device/telnet_option_reply.h"

namespace q8 {

namespace {

constexpr unsigned char kIac = 255;
constexpr unsigned char kDont = 254;
constexpr unsigned char kDo = 253;
constexpr unsigned char kWill = 251;
constexpr unsigned char kSubnegotiation = 250;
constexpr unsigned char kSubnegotiationEnd = 240;

unsigned char At(const QByteArray& bytes, qsizetype i) {
    return static_cast<unsigned char>(bytes[i]);
}

// The index after the IAC SE that ends the subnegotiation whose IAC SB is at start; size()
// when it has not ended yet.
qsizetype AfterSubnegotiation(const QByteArray& bytes, qsizetype start) {
    for (qsizetype i = start + 2; i + 1 < bytes.size(); ++i) {
        if (At(bytes, i) != kIac) continue;
        if (At(bytes, i + 1) == kSubnegotiationEnd) return i + 2;
        ++i;  // IAC IAC inside: a data byte
    }
    return bytes.size();
}

}  // namespace

ComPortReply ComPortOptionReply(const QByteArray& received) {
    qsizetype i = 0;
    while (i + 1 < received.size()) {
        if (At(received, i) != kIac) {
            ++i;
            continue;
        }
        const unsigned char command = At(received, i + 1);
        if (command == kSubnegotiation) {
            i = AfterSubnegotiation(received, i);
        } else if (command >= kWill && command <= kDont) {  // WILL, WONT, DO, DONT
            if (i + 2 >= received.size()) break;
            if (received[i + 2] == kComPortOption) {
                if (command == kDo) return ComPortReply::Accepted;
                if (command == kDont) return ComPortReply::Refused;
            }
            i += 3;
        } else {
            i += 2;  // IAC IAC (a data byte) or a command without an option
        }
    }
    return ComPortReply::None;
}

QByteArray ComPortOptionOffer() {
    QByteArray offer;
    offer.append(static_cast<char>(kIac)).append(static_cast<char>(kWill)).append(kComPortOption);
    return offer;
}

}  // namespace q8
