// How long a byte takes through a pseudo-terminal, master to slave. The kernel hands a pty's
// bytes on in its worker threads, at normal priority: on a busy machine they wait for the CPU like
// everyone else, and every simulated line of the tests waits with them. This program sends one
// byte every 2 ms and waits for it at real-time priority where it may (it then measures the
// kernel's delay alone); run it beside a test suite to see what the suite does to the lines.
//
// usage: pty_delivery_bench [seconds]   (default 10)
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <vector>

#include "bench_stats.h"
#include "sim/pty.h"

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    if (seconds < 1) {
        std::fprintf(stderr, "usage: pty_delivery_bench [seconds >= 1]\n");
        return 2;
    }
    // A simulated line's own pty: raw, the slave side held open by the line, read here.
    q8sim::Pty pty;
    try {
        pty = q8sim::openPty();
    } catch (const std::system_error& failure) {
        std::fprintf(stderr, "pty_delivery_bench: %s\n", failure.what());
        return 1;
    }
    const int master = pty.master.get();
    const int slave = pty.slaveHold.get();
    sched_param lowestRealTime{};
    lowestRealTime.sched_priority = ::sched_get_priority_min(SCHED_RR);
    const bool realTime = ::pthread_setschedparam(::pthread_self(), SCHED_RR, &lowestRealTime) == 0;

    std::vector<double> samplesMs;
    const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        char byte = 'x';
        const Clock::time_point sent = Clock::now();
        if (::write(master, &byte, 1) != 1) {
            std::perror("write");
            return 1;
        }
        pollfd watch{slave, POLLIN, 0};
        if (::poll(&watch, 1, 5000) != 1 || ::read(slave, &byte, 1) != 1) {
            std::fprintf(stderr, "pty_delivery_bench: a byte did not come through in 5 s\n");
            return 1;
        }
        samplesMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const auto over = [&](double limitMs) {
        return std::count_if(samplesMs.begin(), samplesMs.end(),
                             [&](double s) { return s > limitMs; });
    };
    std::printf(
        "pty delivery, %zu bytes over %d s%s: median %.3f ms  p99 %.3f ms  worst %.1f ms"
        "  over 20 ms: %td  over 50 ms: %td  over 100 ms: %td\n",
        samplesMs.size(), seconds, realTime ? " (real-time reader)" : "",
        percentile(samplesMs, 0.5), percentile(samplesMs, 0.99),
        *std::max_element(samplesMs.begin(), samplesMs.end()), over(20), over(50), over(100));
    return 0;
}
