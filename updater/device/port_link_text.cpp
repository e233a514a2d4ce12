/*
 * Puts the COM number in front of ProbeSettingsText, so a link reads the same here as in the port
 * findings.
 */
#include "device/port_link_text.h"

#include "device/port_diagnosis.h"

namespace q8 {

QString PortLinkText(const Connection& connection) {
    const LinkSettings& link = connection.Link();
    return QStringLiteral("COM%1, ").arg(static_cast<int>(connection.Port())) +
           ProbeSettingsText(link.address, Code(link.baudRate), Code(link.parity),
                             Code(link.framing));
}

}  // namespace q8
