#include "cli/interrupts.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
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

void EndOnClosedOutput() {
    Install(SIGPIPE, SIG_DFL);
}

void EndIfOutputClosed() {
    struct sigaction current {};
    if (::sigaction(SIGPIPE, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return;
    // The write end of a pipe whose reader has gone reports an error without being written.
    std::array<pollfd, 2> streams{{{STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}}};
    if (::poll(streams.data(), streams.size(), 0) <= 0) return;
    for (const pollfd& stream : streams) {
        if ((stream.revents & POLLERR) != 0) ::raise(SIGPIPE);
    }
}

}  // namespace q8::cli
