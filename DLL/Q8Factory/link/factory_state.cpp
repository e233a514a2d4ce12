#include "link/factory_state.h"

namespace q8factory {

namespace {

// Bound when the library is loaded; Q8User is loaded (and relocated) before us.
FactoryState g_state{bindUserImports()};

}  // namespace

FactoryState& factoryState() noexcept {
    return g_state;
}

}  // namespace q8factory
