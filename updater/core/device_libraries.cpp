#include "core/device_libraries.h"

#include <dlfcn.h>
#include <link.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

// Once the factory library's header is present, it must agree with the types declared here.
#if __has_include("Q8Factory.h")
#include <type_traits>

#include "Q8Factory.h"
static_assert(std::is_same_v<decltype(::Q8_GetTable), q8::Q8FactoryApi::GetTableFn>);
static_assert(std::is_same_v<decltype(::Q8_WriteOneTable), q8::Q8FactoryApi::WriteOneTableFn>);
static_assert(
    std::is_same_v<decltype(::Q8_WriteSerialNumber), q8::Q8FactoryApi::WriteSerialNumberFn>);
static_assert(
    std::is_same_v<decltype(::Q8_EnableFirmwareUpdate), q8::Q8FactoryApi::DeviceCommandFn>);
static_assert(std::is_same_v<decltype(::Q8_EraseFlash), q8::Q8FactoryApi::DeviceCommandFn>);
static_assert(std::is_same_v<decltype(::Q8_UpdateFirmware), q8::Q8FactoryApi::UpdateFirmwareFn>);
static_assert(std::is_same_v<decltype(::Q8_ResetDevice), q8::Q8FactoryApi::DeviceCommandFn>);
static_assert(Q8_TABLE_ENTRIES == q8::Q8FactoryApi::kTableEntries);
static_assert(Q8_FIRMWARE_IMAGE_SIZE == q8::Q8FactoryApi::kFirmwareImageBytes);
#endif

namespace q8 {

namespace {

std::string LastLoaderError() {
    const char* text = dlerror();
    return text != nullptr ? std::string(text) : std::string("unknown reason");
}

// The file the loader opened for handle, as it names it (the folder it found it in included).
QString LoaderPath(void* handle) {
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) {
        return {};
    }
    return QFile::decodeName(map->l_name);
}

}  // namespace

SharedLibrary::SharedLibrary(QString fileName, QString interfaceVersion, QStringList folders)
    : fileName_(std::move(fileName)),
      interfaceVersion_(std::move(interfaceVersion)),
      folders_(std::move(folders)) {}

SharedLibrary::~SharedLibrary() {
    if (handle_ != nullptr) dlclose(handle_);
}

QStringList SharedLibrary::Names() const {
    if (interfaceVersion_.isEmpty()) return {fileName_};
    return {fileName_ + '.' + interfaceVersion_, fileName_};
}

void SharedLibrary::EnsureLoaded() {
    if (handle_ != nullptr) return;
    const QStringList names = Names();
    // Next to the program first; a file that is there but cannot be loaded is a fault rather
    // than a reason to pick up another copy from elsewhere.
    for (const QString& folder : folders_) {
        for (const QString& name : names) {
            const QString path = QDir(folder).filePath(name);
            if (!QFileInfo::exists(path)) continue;
            handle_ = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
            if (handle_ == nullptr) {
                throw LibraryFault("Cannot load " + path.toStdString() + ": " + LastLoaderError());
            }
            loadedFrom_ = path;
            return;
        }
    }
    // Then the system's library path. Found nowhere: the reason the plain name gave.
    std::string reason;
    for (const QString& name : names) {
        handle_ = dlopen(QFile::encodeName(name).constData(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ != nullptr) {
            loadedFrom_ = name;
            return;
        }
        reason = LastLoaderError();
    }
    throw LibraryFault("Cannot load " + fileName_.toStdString() + ": " + reason);
}

LibraryFile SharedLibrary::Load() {
    try {
        EnsureLoaded();
    } catch (const LibraryFault& fault) {
        return LibraryFile{{}, QString::fromStdString(fault.what())};
    }
    QString path = LoaderPath(handle_);
    if (path.isEmpty()) path = loadedFrom_;
    // A versioned library is reached through links (libQ8User.so -> libQ8User.so.1 -> ...):
    // the file at their end names the version.
    const QString file = QFileInfo(path).canonicalFilePath();
    return LibraryFile{file.isEmpty() ? path : file, {}};
}

void* SharedLibrary::Symbol(const char* name) {
    if (const auto found = bound_.find(name); found != bound_.end()) return found->second;
    EnsureLoaded();
    dlerror();
    void* symbol = dlsym(handle_, name);
    if (symbol == nullptr) {
        throw LibraryFault(std::string("Cannot find function ") + name + " in " +
                           loadedFrom_.toStdString());
    }
    bound_.emplace(name, symbol);
    return symbol;
}

DeviceLibraries::DeviceLibraries(LibraryLocations locations)
    : user_(locations.userFile, locations.interfaceVersion, locations.folders),
      factory_(locations.factoryFile, locations.interfaceVersion, locations.folders) {}

LibraryLocations DeviceLibraries::NextToProgram() {
    LibraryLocations locations;
    locations.folders << QCoreApplication::applicationDirPath();
    return locations;
}

DeviceLibraries::Files DeviceLibraries::Load() {
    Files files;
    files.user = user_.Load();
    files.factory = factory_.Load();
    return files;
}

void* DeviceLibraries::Bind(DeviceLibrary library, const char* name) {
    if (library == DeviceLibrary::User) return user_.Symbol(name);
    // The factory library works on the ports the user library opened, so it must use the same
    // copy: loading the user library first makes the loader reuse it for the factory's
    // dependency.
    if (!factory_.IsLoaded() && !user_.IsLoaded()) {
        try {
            user_.EnsureLoaded();
        } catch (const LibraryFault&) {
            // The factory library's own load reports what is missing.
        }
    }
    return factory_.Symbol(name);
}

}  // namespace q8
