#include "link/user_imports.h"

namespace q8factory {

namespace {

template <typename Function>
void bindByNumber(Function*& target, int number) noexcept {
    // The table holds each export as a generic function pointer; the caller knows its type.
    target = reinterpret_cast<Function*>(Q8User_ExportTable[number]);
}

}  // namespace

UserImports bindUserImports() noexcept {
    UserImports imports;
    bindByNumber(imports.read, kExportRead);
    bindByNumber(imports.send, kExportSend);
    bindByNumber(imports.setTimeout, kExportSetTimeout);
    bindByNumber(imports.waitOnCom, kExportWaitOnCom);
    bindByNumber(imports.purge, kExportPurge);
    bindByNumber(imports.getProtocol, kExportGetProtocol);
    return imports;
}

}  // namespace q8factory
