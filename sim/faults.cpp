/*
 * Turns armed faults into damage on the line in two steps. onRequest gathers the effects of the
 * armed faults that match a request, and applyFaults then alters the finished reply bytes.
 * addEffects maps a single fault to its effects and keeps no state. Lost requests, forced status,
 * dropped writes and extra delay are only recorded here, so the caller has to act on them.
 */
#include "sim/faults.h"

#include <algorithm>

namespace q8sim {

void FaultSet::add(const Fault& fault) {
    // Zero means used up, while a negative count is not decremented and stays armed until clear().
    if (fault.kind == FaultKind::None || fault.times == 0) return;
    faults_.push_back(Armed{fault});
}

bool addEffects(FaultEffects& effects, const Fault& fault, bool isWrite) {
    switch (fault.kind) {
        case FaultKind::None:
            return false;
        case FaultKind::NoReply:
        case FaultKind::AnswerSecondTry:
            effects.requestLost = true;
            return true;
        case FaultKind::TruncatedReply:
            effects.truncate = true;
            return true;
        case FaultKind::WrongCheck:
            effects.wrongCheck = true;
            return true;
        case FaultKind::WrongAddress:
            effects.wrongAddress = true;
            return true;
        case FaultKind::WrongEcho:
            effects.wrongEcho = true;
            return true;
        case FaultKind::StatusByte:
            if (isWrite) effects.status = fault.status;
            return isWrite;
        case FaultKind::DelayedReply:
            effects.extraDelay += fault.delay;
            return true;
        case FaultKind::DroppedWrite:
            effects.writeDropped = effects.writeDropped || isWrite;
            return isWrite;
        case FaultKind::RepeatedReply:
            // Delays add up, but copies take the largest: faults of 2 and 3 copies give 3 replies.
            effects.copies = std::max(effects.copies, fault.copies);
            return true;
    }
    return false;
}

FaultEffects FaultSet::onRequest(uint8_t command, bool isWrite) {
    FaultEffects effects;
    for (Armed& armed : faults_) {
        const Fault& fault = armed.fault;
        if (fault.command >= 0 && fault.command != command) continue;
        bool affected = true;
        if (fault.kind == FaultKind::AnswerSecondTry) {
            // Swallow one request, answer the next: the pair counts once.
            armed.firstTryLost = !armed.firstTryLost;
            // With times 1, the first request is lost and times stays 1; the second is answered,
            // times drops to 0 and the fault goes.
            if (armed.firstTryLost) {
                effects.requestLost = true;
                affected = false;
            }
        } else {
            affected = addEffects(effects, fault, isWrite);
        }
        if (affected && armed.fault.times > 0) --armed.fault.times;
    }
    // Erasing waits until the loop is done, because it would invalidate the iteration.
    std::erase_if(faults_, [](const Armed& a) { return a.fault.times == 0; });
    return effects;
}

void applyFaults(std::vector<uint8_t>& reply, Framing framing, const FaultEffects& effects) {
    if (reply.empty()) return;
    if (effects.wrongAddress || effects.wrongEcho) {
        if (effects.wrongAddress) reply[0] = static_cast<uint8_t>(reply[0] + 1);
        const std::size_t echo = echoPosition(framing);
        if (effects.wrongEcho && echo < reply.size()) reply[echo] ^= 0x01;
        // Resealing has to precede the check-byte damage below, which it would otherwise repair.
        resealReply(reply, framing);
    }
    if (effects.wrongCheck) reply.back() ^= 0xFF;
    if (effects.truncate) reply.pop_back();
    if (effects.copies > 1) {
        // A vector cannot insert a range of itself, hence the separate copy.
        const std::vector<uint8_t> one = reply;
        reply.reserve(one.size() * static_cast<std::size_t>(effects.copies));
        for (int copy = 1; copy < effects.copies; ++copy)
            reply.insert(reply.end(), one.begin(), one.end());
    }
}

}  // namespace q8sim
