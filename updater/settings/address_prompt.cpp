#include "settings/address_prompt.h"

namespace q8 {

AddressPromptText AddressPromptTextFor(std::int32_t activeProtocol) {
    // Both framings name the same range in their hint; Modbus accepts more than it names.
    const QString hint = activeProtocol == 0
                             ? QStringLiteral("1 to 100 or 127 for Standard protocol.")
                             : QStringLiteral("1 to 100 or 127 for Modbus protocol.");
    return {QStringLiteral("Update Device Address"),
            QStringLiteral("Enter a new address: ") + hint};
}

}  // namespace q8
