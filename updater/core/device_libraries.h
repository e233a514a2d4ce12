// The two device libraries, loaded by file name and bound function by function at the first
// call. A library or function that cannot be found raises LibraryFault, which the calling
// operation catches and logs like any other unexpected fault.
#pragma once

#include <QString>
#include <QStringList>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/device_functions.h"

namespace q8 {

class LibraryFault : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A library as this program loaded it.
struct LibraryFile {
    QString path;     // the file loaded, its symbolic links resolved; empty: not loaded
    QString failure;  // not loaded: why
};

struct LibraryLocations {
    QStringList folders;  // searched first, in order (normally the program's own folder)
    QString userFile = QStringLiteral("libQ8User.so");
    QString factoryFile = QStringLiteral("libQ8Factory.so");
    // The libraries' interface version: each file is looked for as <file>.<version> (its
    // SONAME, all that an installed runtime package holds) before <file> (the development link,
    // and the build tree's name). Empty: the file name only.
    QString interfaceVersion = QStringLiteral("1");
};

// One shared library, opened on first use and closed with the object.
class SharedLibrary {
  public:
    SharedLibrary(QString fileName, QString interfaceVersion, QStringList folders);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // The address of an exported function; throws LibraryFault.
    void* Symbol(const char* name);
    // Opens the library if it is not open yet; throws LibraryFault.
    void EnsureLoaded();
    bool IsLoaded() const { return handle_ != nullptr; }
    // Opens the library if it is not open yet and says which file that is, or why none.
    LibraryFile Load();

  private:
    // The names looked for in each place, in order: the versioned one, then fileName_.
    QStringList Names() const;

    QString fileName_;
    QString interfaceVersion_;
    QStringList folders_;
    QString loadedFrom_;
    void* handle_ = nullptr;
    std::unordered_map<std::string, void*> bound_;
};

class DeviceLibraries {
  public:
    explicit DeviceLibraries(LibraryLocations locations);

    // Calls a library function; throws LibraryFault when it cannot be bound.
    template <typename R, typename... A, typename... Args>
    R Call(const DeviceFunction<R(A...)>& function, Args&&... args) {
        using Pointer = R (*)(A...);
        void* symbol = Bind(function.library, function.name);
        Pointer entry = nullptr;
        static_assert(sizeof entry == sizeof symbol);
        std::memcpy(&entry, &symbol, sizeof entry);
        return entry(std::forward<Args>(args)...);
    }

    // The program's own folder first, then the system's library path; in each the versioned
    // name before the plain one.
    static LibraryLocations NextToProgram();

    // Opens both libraries as the calls would (the user library first) and says which files
    // they are.
    struct Files {
        LibraryFile user;
        LibraryFile factory;
    };
    Files Load();

  private:
    void* Bind(DeviceLibrary library, const char* name);

    // The user library is declared first so that it is closed last: the factory library
    // depends on it.
    SharedLibrary user_;
    SharedLibrary factory_;
};

}  // namespace q8
