// Lets the front end process pending messages in the middle of a long operation, and knows when
// that is happening, so that the end of the program can tell whether it was called from inside
// such an operation.
#pragma once

#include <functional>
#include <utility>

namespace q8 {

class MessagePump {
  public:
    // processMessages: processes the messages waiting now (the front end's own way).
    explicit MessagePump(std::function<void()> processMessages)
        : processMessages_(std::move(processMessages)) {}

    // Processes the messages waiting now, then runs the work set for between messages.
    void ProcessPendingMessages();
    // Work that must happen whenever a long operation lets messages through, e.g. timer ticks
    // that Qt would not deliver while the timer's own handler is running.
    void SetBetweenMessages(std::function<void()> work) { betweenMessages_ = std::move(work); }
    // How many operations are processing messages right now (nested calls count each).
    int Depth() const { return depth_; }

  private:
    int depth_ = 0;
    std::function<void()> processMessages_;
    std::function<void()> betweenMessages_;
};

}  // namespace q8
