#include "sim/device_priority.h"

#include <sys/resource.h>
#include <unistd.h>

namespace q8sim {

void RaiseServingThreadPriority() {
    constexpr int kServingNice = -10;
    // On Linux the nice value belongs to the thread named by its id, not to the whole process.
    // Without the privilege to raise it the call fails and the thread keeps its priority.
    [[maybe_unused]] const int ignored =
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kServingNice);
}

}  // namespace q8sim
