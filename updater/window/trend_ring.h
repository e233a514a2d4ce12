// The live trend's memory: the readings of the last minutes in a ring of fixed size, a failed
// reading kept as a gap (never as a value), and what is shown of them: runs of readings between
// gaps, and the same span as CSV. Bounded whatever runs for how long: at most Capacity() samples,
// one every span / capacity at the most.
#pragma once

#include <QString>
#include <QtGlobal>
#include <array>
#include <cstddef>
#include <vector>

#include "device/live_reading.h"

namespace q8 {

inline constexpr int kTrendQuantities = 4;  // X, Y, Z, temperature

struct TrendSample {
    qint64 msecsSinceEpoch = 0;
    bool gap = false;  // a reading that failed (or the trend was paused): the values mean nothing
    std::array<double, kTrendQuantities> values{};
};

struct TrendPoint {
    double secondsAgo = 0.0;  // 0 now, negative before
    std::array<double, kTrendQuantities> values{};
};
using TrendRun = std::vector<TrendPoint>;

class TrendRing {
  public:
    static constexpr std::size_t kCapacity = 3000;
    static constexpr qint64 kShortestSlotMs = 100;

    explicit TrendRing(std::size_t capacity = kCapacity);

    // The span shown; readings closer together than span / capacity are not all kept.
    void SetSpanMinutes(int minutes);
    qint64 SpanMs() const { return spanMs_; }
    void Add(const LiveReading& reading);
    // A gap at that time (a pause ends); several in a row are one.
    void AddGap(qint64 msecsSinceEpoch);
    void Clear();

    std::size_t Size() const { return size_; }
    std::size_t Capacity() const { return samples_.size(); }
    // The samples within the span before now, oldest first.
    std::vector<TrendSample> Shown(qint64 nowMs) const;
    // The same as runs of readings between gaps, every stride-th reading of each run (and its
    // last), stride chosen so that no more than mostPoints points are returned in all.
    std::vector<TrendRun> Runs(qint64 nowMs, std::size_t mostPoints) const;
    // "time,x,y,z,temperature" and a line a sample (ISO 8601 local time with milliseconds); a gap
    // has its time and empty values.
    QString Csv(qint64 nowMs) const;

  private:
    const TrendSample& At(std::size_t i) const;  // 0: the oldest
    void Push(const TrendSample& sample);
    qint64 SlotMs() const;

    std::vector<TrendSample> samples_;
    std::size_t first_ = 0;
    std::size_t size_ = 0;
    qint64 spanMs_ = 5 * 60 * 1000;
};

}  // namespace q8
