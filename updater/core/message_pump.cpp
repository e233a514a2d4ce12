/*
 * Runs the two callbacks in order while a guard holds the depth raised, and lowers it again even
 * when a callback throws.
 */
#include "core/message_pump.h"

namespace q8 {

void MessagePump::ProcessPendingMessages() {
    struct DepthGuard {
        int& depth;
        explicit DepthGuard(int& d) : depth(d) { ++depth; }
        ~DepthGuard() { --depth; }
        DepthGuard(const DepthGuard&) = delete;
        DepthGuard& operator=(const DepthGuard&) = delete;
    } guard(depth_);
    if (processMessages_) processMessages_();
    if (betweenMessages_) betweenMessages_();
}

}  // namespace q8
