/*
 * Builds the log texts for probing a port; the settings come from the same text functions for
 * codes that other messages use.
 */
#include "device/probe_line.h"

#include "core/code_texts.h"

namespace q8 {

QString ProbeLine(std::uint16_t port, const LinkSettings& link) {
    return QStringLiteral("Testing address %1 on COM%2, ")
               .arg(static_cast<int>(link.address))
               .arg(static_cast<int>(port)) +
           BaudRateMenuCaption(Code(link.baudRate)) + QStringLiteral(", ") +
           ParityText(Code(link.parity)) + QStringLiteral(", 8, 1, ") +
           ProtocolText(static_cast<std::int16_t>(Code(link.framing))) + QStringLiteral(".");
}

// The text ends in a colon and a blank, ready for the fault's own words to be appended.
QString ProbeFaultPrefix(std::uint16_t port) {
    return QStringLiteral("Failed to open port %1: ").arg(static_cast<int>(port));
}

}  // namespace q8
