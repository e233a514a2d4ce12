/*
 * Carries out one parameterless read, from building the request in the port's framing to locating
 * the first data byte of the reply. Request and reply both live in buffers of LibraryState that
 * are shared by all ports, so a caller must decode the data before it starts another transaction.
 */
#include "commands/exchange.h"

#include "link/frames.h"
#include "link/port_table.h"
#include "link/transaction.h"

namespace q8user::commands {

StatusCode ReadTransaction(link::LibraryState& lib, uint8_t port, uint8_t address, uint8_t code,
                           uint32_t standardReplyLength, const uint8_t*& data) {
    const bool modbus = link::IsModbus(lib, port);
    const uint32_t requestLength =
        link::BuildReadRequest(lib.requestBuffer.data(), modbus, address, code);
    uint32_t replyLength = link::ReplyLength(modbus, standardReplyLength);
    const StatusCode result = link::Send(lib, port, requestLength, lib.requestBuffer.data(),
                                         replyLength, lib.replyBuffer.data());
    // Set even when the send failed, when the buffer may still hold bytes of an earlier reply, so
    // callers test the result first.
    data = lib.replyBuffer.data() + link::DataOffset(modbus);
    return result;
}

}  // namespace q8user::commands
