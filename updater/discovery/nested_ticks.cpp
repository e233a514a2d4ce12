#include "discovery/nested_ticks.h"

#include <QTimer>
#include <utility>

namespace q8 {

NestedTicks::NestedTicks(QTimer& timer, std::function<void()> tick)
    : timer_(timer), tick_(std::move(tick)) {
    sinceLastTick_.start();
}

void NestedTicks::TickStarted() {
    sinceLastTick_.restart();
}

void NestedTicks::RunIfDue() {
    if (!timer_.isActive()) return;
    if (sinceLastTick_.elapsed() < timer_.interval()) return;
    timer_.start();  // the next regular tick is a full interval away
    sinceLastTick_.restart();
    tick_();
}

}  // namespace q8
