// The refresh timer's ticks inside long operations.
//
// A connection step lets the window process messages between its probes, and the program relies
// on timer ticks running there: they keep the Configure Device menu current and clear a rescan
// request. Qt does not deliver a timer's timeout again while that timer's own handler is running
// (the scan usually runs inside a tick), so the message processing of a long operation asks this
// class to run the tick itself whenever a full interval has passed since the last one started.
#pragma once

#include <QElapsedTimer>
#include <functional>

class QTimer;

namespace q8 {

class NestedTicks {
  public:
    // timer: the refresh timer (its interval and whether it is enabled decide); tick: the tick
    // handler, which calls TickStarted() when the timer itself starts it.
    NestedTicks(QTimer& timer, std::function<void()> tick);

    // Every tick calls this at its start, however it was started.
    void TickStarted();

    // Called between messages inside a long operation: runs a tick when the timer is enabled
    // and its interval has passed since the last tick started. The timer's own schedule starts
    // again from here, so the two sources never tick twice for one interval.
    void RunIfDue();

  private:
    QTimer& timer_;
    std::function<void()> tick_;
    QElapsedTimer sinceLastTick_;
};

}  // namespace q8
