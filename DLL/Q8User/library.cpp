#include "library.h"

#include <chrono>
#include <optional>

#include "link/port_table.h"
#include "platform/clock.h"
#ifdef _WIN32
#include "platform/named_lock_win32.h"
#else
#include "platform/named_lock.h"
#endif

namespace q8user {

namespace {

constexpr char kUnloadLockName[] = "NRV_Q8USERMutex";
constexpr std::chrono::milliseconds kUnloadLockWait{1000};

// Created when the library is loaded into a process and destroyed when it is unloaded.
class Library {
  public:
    Library() noexcept { Attach(); }
    ~Library() { Detach(); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    link::LibraryState state;

  private:
    void Attach() noexcept {
        try {
            unloadLock_ = platform::NamedLock::CreateOrOpen(kUnloadLockName);
        } catch (...) {
            unloadLock_.reset();
        }
        state.timing.frequency = platform::CounterFrequency();
        const int64_t first = platform::ReadCounter();
        const int64_t second = platform::ReadCounter();
        state.timing.counterOverhead = second - first;
    }

    // Two processes unloading at the same moment close their ports one after the other. When
    // the lock is held elsewhere for too long, the ports are left to the destructors of the
    // state, which release every handle all the same.
    void Detach() noexcept {
        if (!unloadLock_) {
            link::CloseAllPorts(state);  // no lock could be made: nothing to order against
            return;
        }
        if (unloadLock_->TryAcquireFor(kUnloadLockWait)) {
            link::CloseAllPorts(state);
            unloadLock_->Release();
        }
        unloadLock_.reset();
    }

    std::optional<platform::NamedLock> unloadLock_;
};

Library g_library;

}  // namespace

link::LibraryState& State() noexcept {
    return g_library.state;
}

}  // namespace q8user
