// A simulated device has a processor of its own; the simulator shares the host's. On a busy
// machine the thread that serves a line could otherwise wait behind other work for longer than
// the host waits for a reply, and a reply that a real device gives in time would come late.
#pragma once

namespace q8sim {

// Gives the calling thread nice -10 where the system permits it, else leaves it as it is.
// Not real-time priority: a line taking in a streamed image is busy for as long as the stream
// lasts, and at real-time priority it kept the kernel's pty workers (which carry every line's
// bytes) and everything else off its core meanwhile: beside a sanitizer suite, a byte through an
// idle pty then took up to 100 ms; at nice -10, 8 ms.
void RaiseServingThreadPriority();

}  // namespace q8sim
