// The signals that may end q8ctl, and the guard that keeps them from cutting a flash.
//
// SIGINT and SIGTERM (Ctrl+C, kill): the first sets a flag (the commands stop at their next
// step), the second ends the program at once, unless interrupts are held: then the command counts
// them and decides (an update holds them from the erase until the image is written and the device
// restarted, and lets only a second one end it).
// SIGHUP (the terminal or the session went away): like the first Ctrl+C, never a second one.
// SIGPIPE (standard output or error closed, e.g. `| head`): ignored; the write fails and the
// work goes on, so a closed output never stops a flash. Commands that only read take the
// signal's own action instead (EndOnClosedOutput): their output is all they are for, so a
// reader that went away ends them at once and without a word, as it ends any filter.
#pragma once

namespace q8::cli {

void InstallInterruptHandler();
bool Interrupted();
int InterruptCount();
// true: an interrupt no longer ends the program; the command looks at InterruptCount().
void HoldInterrupts(bool hold);
// Forgets the interrupts seen so far (one that was answered with "not now").
void WithdrawInterrupts();

// For a command that only reads: from now on a write to a closed pipe ends the program, as
// SIGPIPE's own action does (no message, the shell sees signal 13).
void EndOnClosedOutput();
// Ends the program the same way when the reader of standard output or error has gone already,
// so that a command waiting between two lines of output (watch at a slow rate, a runner waiting
// for its workers) need not wait for its next write to see it. Does nothing unless
// EndOnClosedOutput was called.
void EndIfOutputClosed();

}  // namespace q8::cli
