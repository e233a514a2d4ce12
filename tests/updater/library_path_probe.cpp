// Binds the device link library with no folder of its own to search, so that only the
// system's library path can provide it; prints the result of a call or the fault.
#include <QCoreApplication>
#include <cstdio>

#include "core/device_libraries.h"

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    q8::LibraryLocations nowhere;  // no folders: the system's library path only
    q8::DeviceLibraries libraries(nowhere);
    constexpr q8::DeviceFunction<int()> lastClosedPort{q8::DeviceLibrary::User,
                                                       "PartialUser_LastClosedPort"};
    try {
        libraries.Call(q8::Q8UserApi::Q8_CloseComm, std::uint8_t{5});
        std::printf("closed port %d\n", libraries.Call(lastClosedPort));
    } catch (const q8::LibraryFault& fault) {
        std::printf("fault: %s\n", fault.what());
    }
    return 0;
}
