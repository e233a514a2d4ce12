#include "cli/interrupts.h"

#include <signal.h>

#include <csignal>

namespace q8::cli {

namespace {

// Set by the signal handler and the command: the only state the C signal interface leaves room
// for.
volatile std::sig_atomic_t interruptCount = 0;
volatile std::sig_atomic_t interruptsHeld = 0;

extern "C" void OnInterrupt(int number) {
    interruptCount = interruptCount + 1;
    if (interruptCount >= 2 && interruptsHeld == 0) {
        // The second one ends the program at once, as the signal's own action does.
        ::signal(number, SIG_DFL);
        ::raise(number);
    }
}

// A hangup asks the command to stop at its next step; it never counts as the second interrupt
// that ends a held update (a closing terminal sends it to the whole session at once).
extern "C" void OnHangup(int) {
    if (interruptCount == 0) interruptCount = 1;
}

void Install(int number, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    ::sigemptyset(&action.sa_mask);
    // No SA_RESTART: a prompt waiting for an answer must see the interrupt (EINTR).
    ::sigaction(number, &action, nullptr);
}

}  // namespace

void InstallInterruptHandler() {
    Install(SIGINT, OnInterrupt);
    Install(SIGTERM, OnInterrupt);
    Install(SIGHUP, OnHangup);
    Install(SIGPIPE, SIG_IGN);
}

bool Interrupted() {
    return interruptCount > 0;
}

int InterruptCount() {
    return interruptCount;
}

void HoldInterrupts(bool hold) {
    interruptsHeld = hold ? 1 : 0;
}

void WithdrawInterrupts() {
    interruptCount = 0;
}

}  // namespace q8::cli
