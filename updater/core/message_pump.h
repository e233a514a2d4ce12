// Lets the window process pending messages in the middle of a long operation, and knows when
// that is happening, so that the end of the program can tell whether it was called from inside
// such an operation.
#pragma once

#include <functional>
#include <utility>

namespace q8 {

class MessagePump {
  public:
    // Processes the messages waiting now, then runs the work set for between messages.
    void ProcessPendingMessages();
    // Work that must happen whenever a long operation lets messages through, e.g. timer ticks
    // that the toolkit would not deliver while the timer's own handler is running.
    void SetBetweenMessages(std::function<void()> work) { betweenMessages_ = std::move(work); }
    // How many operations are processing messages right now (nested calls count each).
    int Depth() const { return depth_; }

  private:
    int depth_ = 0;
    std::function<void()> betweenMessages_;
};

}  // namespace q8
