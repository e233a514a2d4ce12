// The texts of the Set Address prompt.
#pragma once

#include <QString>
#include <cstdint>

namespace q8 {

// What the prompt shows for the framing in use (0 Standard, any other value Modbus).
struct AddressPromptText {
    QString title;   // "Update Device Address"
    QString prompt;  // "Enter a new address: " followed by the framing's hint
};
AddressPromptText AddressPromptTextFor(std::int32_t activeProtocol);

}  // namespace q8
