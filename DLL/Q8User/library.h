// The process-wide state of the library and its load/unload life cycle.
#pragma once

#include "link/library_state.h"

namespace q8user {

// The one state record of this process; created when the library is loaded.
link::LibraryState& State() noexcept;

}  // namespace q8user
