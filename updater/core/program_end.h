// Ending the program once the main window has unloaded.
#pragma once

#include <functional>

namespace q8 {

class MessagePump;

// The end of the program: called once the settings are written and the port is closed.
using ProgramEndAction = std::function<void()>;

// Ends the program at once. From the main event loop the loop is told to quit and the program
// returns from main normally; from inside an operation that is processing messages, or inside
// a nested event loop (a modal dialog), the process ends immediately, so that the interrupted
// operation never resumes.
void EndProgramNow(const MessagePump& pump);

}  // namespace q8
