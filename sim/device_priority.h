// A simulated device has a processor of its own; the simulator shares the host's. On a busy
// machine the thread that serves a line could otherwise wait behind other work for longer than
// the host waits for a reply, and a reply that a real device gives in time would come late.
#pragma once

namespace q8sim {

// Raises the calling thread's scheduling priority above ordinary work (nice -10), where the
// system permits it; elsewhere nothing changes. Not a real-time priority: a busy line cannot
// starve the machine.
void RaiseServingThreadPriority();

}  // namespace q8sim
