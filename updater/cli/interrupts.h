// The signals that may end q8ctl, and the guard that keeps them from cutting a flash.
//
// SIGINT and SIGTERM (Ctrl+C, kill): the first sets a flag (the commands stop at their next
// step), the second ends the program at once, unless interrupts are held: then the command counts
// them and decides (an update holds them from the erase until the image is written and the device
// restarted, and lets only a second one end it).
// SIGHUP (the terminal or the session went away): like the first Ctrl+C, never a second one.
// SIGPIPE (standard output or error closed, e.g. `| head`): ignored; the write fails and the
// work goes on, so a closed output never stops a flash.
#pragma once

namespace q8::cli {

void InstallInterruptHandler();
bool Interrupted();
int InterruptCount();
// true: an interrupt no longer ends the program; the command looks at InterruptCount().
void HoldInterrupts(bool hold);
// Forgets the interrupts seen so far (one that was answered with "not now").
void WithdrawInterrupts();

}  // namespace q8::cli
