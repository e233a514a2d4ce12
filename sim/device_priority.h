// A simulated device has a processor of its own; the simulator shares the host's. On a busy
// machine the thread that serves a line could otherwise wait behind other work for longer than
// the host waits for a reply, and a reply that a real device gives in time would come late.
#pragma once

namespace q8sim {

// Gives the calling thread the lowest real-time priority (round robin) where the system permits
// it, else nice -10, else nothing. A nice value counts only within the thread's own scheduling
// group: with the kernel's per-session groups a busy session next to the simulator took so much
// of the CPU that a host streaming an image at 115200 found the pseudo-terminal full for longer
// than its write time-out. The thread waits in poll between frames, and the kernel's real-time
// throttling keeps a share of every core for ordinary work.
void RaiseServingThreadPriority();

}  // namespace q8sim
