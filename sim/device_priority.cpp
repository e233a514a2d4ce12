#include "sim/device_priority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace q8sim {

void RaiseServingThreadPriority() {
    sched_param lowestRealTime{};
    lowestRealTime.sched_priority = ::sched_get_priority_min(SCHED_RR);
    if (::pthread_setschedparam(::pthread_self(), SCHED_RR, &lowestRealTime) == 0) return;
    constexpr int kServingNice = -10;
    // On Linux the nice value belongs to the thread named by its id, not to the whole process.
    // Without the privilege to raise it the call fails and the thread keeps its priority.
    [[maybe_unused]] const int ignored =
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kServingNice);
}

}  // namespace q8sim
