// The Q8User functions this library reaches through Q8User's export-number table. The rest of
// Q8User (checksums, value encodings, GetLastStatus) is linked by name in the usual way.
#pragma once

#include <cstdint>

#include "Q8User.h"

namespace q8factory {

struct UserImports {
    Q8StatusCode (*read)(uint8_t port, uint32_t* count, uint8_t* buffer) = nullptr;
    Q8StatusCode (*send)(uint8_t port, uint32_t requestLength, const uint8_t* request,
                         uint32_t* replyLength, uint8_t* reply) = nullptr;
    Q8StatusCode (*setTimeout)(uint8_t port, uint32_t milliseconds) = nullptr;
    Q8StatusCode (*waitOnCom)(uint8_t port, uint32_t count, uint32_t timeoutMs) = nullptr;
    Q8StatusCode (*purge)(uint8_t port) = nullptr;
    int32_t (*getProtocol)(uint8_t port) = nullptr;
};

// Export numbers of Q8User that stay fixed from release to release.
enum UserExportNumber : int {
    kExportRead = 17,
    kExportSend = 18,
    kExportSetTimeout = 19,
    kExportWaitOnCom = 20,
    kExportPurge = 24,
    kExportGetProtocol = 28,
};

// Looks the six functions up in Q8User_ExportTable by their numbers.
UserImports bindUserImports() noexcept;

}  // namespace q8factory
