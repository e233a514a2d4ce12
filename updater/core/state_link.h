// The link settings held in the state's loose fields (Address, ActiveProtocol, BaudRateCode,
// Parity) as one LinkSettings, and back. A code crosses as it is, also one that names no setting
// (a settings file may say Protocol=2): whatever refuses such a code (the check of a saved
// record, the baud-rate menu) still sees it, and it shows as the window's words show it.
#pragma once

#include "core/app_state.h"
#include "device/link_settings.h"

namespace q8 {

inline LinkSettings LinkOfState(const AppState& state) {
    return {state.Address, static_cast<Framing>(state.ActiveProtocol),
            static_cast<BaudRate>(state.BaudRateCode), static_cast<q8::Parity>(state.Parity)};
}

inline void StoreLink(const LinkSettings& link, AppState& state) {
    state.Address = link.address;
    state.ActiveProtocol = Code(link.framing);
    state.BaudRateCode = Code(link.baudRate);
    state.Parity = Code(link.parity);
}

}  // namespace q8
