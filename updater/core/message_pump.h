// Lets the window process pending messages in the middle of a long operation, and knows when
// that is happening, so that the end of the program can tell whether it was called from inside
// such an operation.
#pragma once

namespace q8 {

class MessagePump {
  public:
    void ProcessPendingMessages();
    // How many operations are processing messages right now (nested calls count each).
    int Depth() const { return depth_; }

  private:
    int depth_ = 0;
};

}  // namespace q8
