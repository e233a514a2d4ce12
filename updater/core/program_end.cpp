/*
 * Chooses between leaving the main event loop normally and ending the process on the spot.
 */
#include "core/program_end.h"

#include <QCoreApplication>
#include <QThread>
#include <cstdio>
#include <cstdlib>

#include "core/message_pump.h"

namespace q8 {

void EndProgramNow(const MessagePump& pump) {
    const bool inMainLoopOnly = pump.Depth() == 0 && QThread::currentThread()->loopLevel() <= 1;
    if (inMainLoopOnly && QCoreApplication::instance() != nullptr) {
        QCoreApplication::exit(0);
        return;
    }
    // std::_Exit need not flush C streams, so buffered output is written first.
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace q8
