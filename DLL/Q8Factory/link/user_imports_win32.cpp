// Windows: the six Q8User functions bound by export number through the loader. Q8User.dll is
// a load-time dependency (the rest of it is imported by name), so it is in the process before
// this library's initialisation runs.
#include <windows.h>

#include "link/factory_state.h"
#include "link/user_imports.h"

namespace q8factory {

namespace {

constexpr wchar_t kUserLibrary[] = L"Q8User.dll";

template <typename Function>
void bindByNumber(HMODULE user, Function*& target, int number) noexcept {
    // GetProcAddress takes an export number in place of a name when the high bits are zero.
    const FARPROC found =
        user != nullptr ? ::GetProcAddress(user, MAKEINTRESOURCEA(number)) : nullptr;
    target = reinterpret_cast<Function*>(reinterpret_cast<void*>(found));
}

bool complete(const UserImports& imports) noexcept {
    return imports.read != nullptr && imports.send != nullptr && imports.setTimeout != nullptr &&
           imports.waitOnCom != nullptr && imports.purge != nullptr &&
           imports.getProtocol != nullptr;
}

}  // namespace

UserImports bindUserImports() noexcept {
    UserImports imports;
    const HMODULE user = ::GetModuleHandleW(kUserLibrary);
    bindByNumber(user, imports.read, kExportRead);
    bindByNumber(user, imports.send, kExportSend);
    bindByNumber(user, imports.setTimeout, kExportSetTimeout);
    bindByNumber(user, imports.waitOnCom, kExportWaitOnCom);
    bindByNumber(user, imports.purge, kExportPurge);
    bindByNumber(user, imports.getProtocol, kExportGetProtocol);
    return imports;
}

}  // namespace q8factory

// Runs after the static initialisation that bound the imports: a Q8User.dll that lacks one of
// the six numbers makes the load fail, rather than a later call jump through a null pointer.
extern "C" BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) return q8factory::complete(q8factory::factoryState().user);
    return TRUE;
}
