#include "window/trend_ring.h"

#include <QDateTime>
#include <algorithm>

namespace q8 {

TrendRing::TrendRing(std::size_t capacity) : samples_(std::max<std::size_t>(capacity, 2)) {}

void TrendRing::SetSpanMinutes(int minutes) {
    spanMs_ = static_cast<qint64>(std::max(minutes, 1)) * 60 * 1000;
}

qint64 TrendRing::SlotMs() const {
    return std::max(kShortestSlotMs, spanMs_ / static_cast<qint64>(samples_.size()));
}

const TrendSample& TrendRing::At(std::size_t i) const {
    return samples_[(first_ + i) % samples_.size()];
}

void TrendRing::Push(const TrendSample& sample) {
    if (size_ < samples_.size()) {
        samples_[(first_ + size_) % samples_.size()] = sample;
        ++size_;
        return;
    }
    samples_[first_] = sample;  // over the oldest
    first_ = (first_ + 1) % samples_.size();
}

void TrendRing::Add(const LiveReading& reading) {
    if (!reading.ok) {
        AddGap(reading.msecsSinceEpoch);
        return;
    }
    if (size_ > 0) {
        const TrendSample& last = At(size_ - 1);
        // A tick's reading comes about every 100 ms; a little early still counts as the next.
        if (!last.gap && reading.msecsSinceEpoch - last.msecsSinceEpoch < SlotMs() * 9 / 10) {
            return;
        }
    }
    Push({reading.msecsSinceEpoch,
          false,
          {reading.angles[0], reading.angles[1], reading.angles[2], reading.temperature}});
}

void TrendRing::AddGap(qint64 msecsSinceEpoch) {
    if (size_ > 0 && At(size_ - 1).gap) return;
    if (size_ == 0) return;  // nothing to keep apart yet
    Push({msecsSinceEpoch, true, {}});
}

void TrendRing::Clear() {
    first_ = 0;
    size_ = 0;
}

std::vector<TrendSample> TrendRing::Shown(qint64 nowMs) const {
    std::vector<TrendSample> shown;
    const qint64 from = nowMs - spanMs_;
    for (std::size_t i = 0; i < size_; ++i) {
        const TrendSample& sample = At(i);
        if (sample.msecsSinceEpoch >= from && sample.msecsSinceEpoch <= nowMs) {
            shown.push_back(sample);
        }
    }
    return shown;
}

std::vector<TrendRun> TrendRing::Runs(qint64 nowMs, std::size_t mostPoints) const {
    const std::vector<TrendSample> shown = Shown(nowMs);
    const std::size_t readings = static_cast<std::size_t>(
        std::count_if(shown.begin(), shown.end(), [](const TrendSample& s) { return !s.gap; }));
    const std::size_t stride =
        mostPoints == 0 ? 1 : std::max<std::size_t>(1, (readings + mostPoints - 1) / mostPoints);
    std::vector<TrendRun> runs;
    std::size_t inRun = 0;
    bool open = false;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const TrendSample& sample = shown[i];
        if (sample.gap) {
            open = false;
            continue;
        }
        if (!open) {
            runs.emplace_back();
            open = true;
            inRun = 0;
        }
        const bool lastOfRun = i + 1 == shown.size() || shown[i + 1].gap;
        if (inRun % stride == 0 || lastOfRun) {
            runs.back().push_back(
                {static_cast<double>(sample.msecsSinceEpoch - nowMs) / 1000.0, sample.values});
        }
        ++inRun;
    }
    return runs;
}

QString TrendRing::Csv(qint64 nowMs) const {
    QString csv = QStringLiteral("time,x,y,z,temperature\n");
    for (const TrendSample& sample : Shown(nowMs)) {
        csv += QDateTime::fromMSecsSinceEpoch(sample.msecsSinceEpoch)
                   .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
        for (const double value : sample.values) {
            csv += QLatin1Char(',');
            if (!sample.gap) csv += QString::number(value, 'f', 4);
        }
        csv += QLatin1Char('\n');
    }
    return csv;
}

}  // namespace q8
