#include "sim/long_line.h"

#include "sim/command_table.h"

namespace q8sim {

bool carries(const LongLine& line, int baudCode) {
    return baudCode < 0 || baudCode >= line.fastestBaudCode;
}

bool crossLongLine(const LongLine& line, DeviceModel& device, int rateBefore, DeviceReply& reply) {
    const Framing framing = device.framing();
    if (line.effect == LongLineEffect::Refuse) {
        const int rateNow = device.config().baudCode;
        if (rateNow != rateBefore && !carries(line, rateNow)) {
            // The device stays at its rate and says the parameter was not acceptable.
            DeviceConfig config = device.config();
            config.baudCode = rateBefore;
            device.setConfig(std::move(config));
            const std::size_t statusAt = echoPosition(framing) + 1;
            if (reply.bytes.size() > statusAt) {
                reply.bytes[statusAt] = kStatusBadParameter;
                resealReply(reply.bytes, framing);
            }
        }
        return true;
    }
    if (carries(line, reply.settings.baudCode)) return true;
    if (line.effect == LongLineEffect::Silent) return false;
    // One bit flipped in the last byte before the check bytes: every check notices it.
    const std::size_t checkBytes = framing == Framing::Modbus ? 2 : 1;
    if (reply.bytes.size() > checkBytes) reply.bytes[reply.bytes.size() - checkBytes - 1] ^= 0x10;
    return true;
}

}  // namespace q8sim
