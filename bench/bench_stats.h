// Latency figures of a run of timed transactions.
#pragma once

#include <algorithm>
#include <cstdio>
#include <vector>

// Picks percentiles from unsorted samples by partial selection and prints a run's figures on one
// line.
struct RunFigures {
    double medianUs = 0;
    double p99Us = 0;
    double cpuUsPerTransaction = 0;
};

inline double percentile(std::vector<double> samples, double fraction) {
    if (samples.empty()) return 0;
    // Rounds down to an existing sample without interpolating: 10 samples at 0.99 give 8.91, so
    // index 8, not the largest.
    auto index = static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1));
    std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(index),
                     samples.end());
    return samples[index];
}

inline void printFigures(const char* name, const RunFigures& f, double floorMedianUs) {
    std::printf("%-28s median %8.1f us  p99 %8.1f us  cpu %6.1f us/txn", name, f.medianUs, f.p99Us,
                f.cpuUsPerTransaction);
    // A floor of zero or less means no ratio, which also avoids dividing by zero.
    if (floorMedianUs > 0) std::printf("  (%.2f x floor)", f.medianUs / floorMedianUs);
    std::printf("\n");
}
