// Binding the device libraries at run time: a function is bound at its first call, and a
// missing library or function is a fault the calling operation logs, never a crash.
#include <QProcess>
#include <QTemporaryDir>

#include "core/bound_device_library.h"
#include "core/device_libraries.h"
#include "core/fault_report.h"
#include "core_test_support.h"

using namespace q8;
using q8::test::CoreFixture;

namespace {

const QString kPartialUserDir = QStringLiteral(Q8_PARTIAL_USER_DIR);

// A function of the stand-in library that the real one does not have.
constexpr DeviceFunction<int()> kLastClosedPort{DeviceLibrary::User, "PartialUser_LastClosedPort"};

LibraryLocations PartialUser() {
    LibraryLocations locations;
    locations.folders << QStringLiteral("/nonexistent/first") << kPartialUserDir;
    locations.factoryFile = QStringLiteral("libQ8Factory-absent.so");
    return locations;
}

const QString kProbeName = QStringLiteral("updater_library_path_probe");

// Runs the probe that binds the library with no folder of its own, on the given library path.
QString RunLibraryPathProbe(const QString& libraryPath,
                            const QString& program = qEnvironmentVariable("Q8_BIN_DIR") + "/" +
                                                     kProbeName) {
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LD_LIBRARY_PATH", libraryPath);
    probe.setProcessEnvironment(environment);
    probe.start(program);
    probe.waitForFinished(20000);
    return QString::fromUtf8(probe.readAllStandardOutput());
}

// A copy of the probe in a folder of its own: the real library built next to the original,
// where the loader also looks (the program's run path), is out of its reach.
QString IsolatedProbe(const QTemporaryDir& folder) {
    const QString copy = folder.filePath(kProbeName);
    QFile::copy(qEnvironmentVariable("Q8_BIN_DIR") + "/" + kProbeName, copy);
    return copy;
}

// A folder with the stand-in library under the versioned name and, under the plain name, a
// file that no loader takes: only a search that tries the versioned name first binds.
void PutVersionedBesideBroken(const QTemporaryDir& folder) {
    QFile::copy(kPartialUserDir + "/libQ8User.so", folder.filePath("libQ8User.so.1"));
    QFile broken(folder.filePath("libQ8User.so"));
    broken.open(QIODevice::WriteOnly);
    broken.write("not a shared library");
}

QString LastLine(const UpdaterCore& core) {
    const int n = core.Log().LineCount();
    return n ? core.Log().LineAt(n - 1).description : QString();
}

}  // namespace

class TestUpdaterBinding : public QObject {
    Q_OBJECT

  private slots:
    void boundFunctionIsCalledWithItsArguments() {
        DeviceLibraries libraries(PartialUser());
        double x = 0, y = 0, z = 0, t = 0;
        const Q8StatusCode status = libraries.Call(Q8UserApi::Q8_GetAllAngles, std::uint8_t{3},
                                                   std::uint8_t{17}, &x, &y, &z, &t);
        QCOMPARE(status, 0);
        QCOMPARE(x, 3.0);
        QCOMPARE(y, 17.0);
        QCOMPARE(z, -12.5);
        QCOMPARE(t, 21.5);
    }

    void missingFunctionIsAFault() {
        DeviceLibraries libraries(PartialUser());
        std::uint8_t addresses[64]{}, types[64]{}, count = 63;
        std::uint32_t serials[64]{};
        try {
            libraries.Call(Q8UserApi::Q8_PingAddress, std::uint8_t{1}, std::uint8_t{126}, addresses,
                           types, serials, &count);
            QFAIL("a missing function must not be called");
        } catch (const LibraryFault& fault) {
            QCOMPARE(QString::fromUtf8(fault.what()),
                     "Cannot find function Q8_PingAddress in " + kPartialUserDir + "/libQ8User.so");
        }
        QCOMPARE(count, 63);  // nothing was written
        // The library stays usable for the functions it has.
        QCOMPARE(libraries.Call(Q8UserApi::Q8_CloseComm, std::uint8_t{2}), 0);
    }

    void systemLibraryPathIsSearched() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // The plain name when no versioned one is on the path.
        QCOMPARE(RunLibraryPathProbe(kPartialUserDir, IsolatedProbe(folder)),
                 QStringLiteral("closed port 5\n"));
        // The versioned name before the plain one.
        QTemporaryDir libraries;
        QVERIFY(libraries.isValid());
        PutVersionedBesideBroken(libraries);
        QCOMPARE(RunLibraryPathProbe(libraries.path(), IsolatedProbe(folder)),
                 QStringLiteral("closed port 5\n"));
    }

    void versionedNameComesFirstInAFolder() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        PutVersionedBesideBroken(folder);
        LibraryLocations locations;
        locations.folders << folder.path();
        DeviceLibraries libraries(locations);
        QCOMPARE(libraries.Call(Q8UserApi::Q8_CloseComm, std::uint8_t{9}), 0);
        QCOMPARE(libraries.Call(kLastClosedPort), 9);

        // Without an interface version only the plain name counts: the broken file is a fault
        // (a file that is there is never passed over for another copy).
        locations.interfaceVersion.clear();
        DeviceLibraries plainOnly(locations);
        try {
            plainOnly.Call(Q8UserApi::Q8_CloseComm, std::uint8_t{9});
            QFAIL("the broken file must not load");
        } catch (const LibraryFault& fault) {
            QVERIFY2(QString::fromUtf8(fault.what())
                         .startsWith("Cannot load " + folder.filePath("libQ8User.so") + ": "),
                     fault.what());
        }
    }

    void libraryFoundNowhereIsAFault() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // Neither name anywhere: the fault names the plain file.
        const QString output = RunLibraryPathProbe(QString(), IsolatedProbe(folder));
        QVERIFY2(output.startsWith(QStringLiteral("fault: Cannot load libQ8User.so: ")),
                 qPrintable(output));
    }

    void bindingFailuresAreLoggedByTheOperation() {
        CoreFixture f;
        UpdaterEnvironment environment = f.Environment();
        environment.libraries = PartialUser();
        UpdaterCore& w = f.Create(environment);

        // A function the library lacks.
        const bool ran = RunReportingFaults(w.Log(), "Failed to open port 3: ", [&] {
            std::uint8_t addresses[64]{}, types[64]{}, count = 63;
            std::uint32_t serials[64]{};
            test::LibraryOf(w).Q8_PingAddress(3, 126, addresses, types, serials, &count);
        });
        QVERIFY(!ran);
        QCOMPARE(LastLine(w), "Failed to open port 3: Cannot find function Q8_PingAddress in " +
                                  kPartialUserDir + "/libQ8User.so");

        // A library that is not there at all.
        QVERIFY(!RunReportingFaults(w.Log(), "Failed to update firmware: ", [&] {
            test::LibraryOf(w).Q8_EraseFlash(3, 1);
        }));
        QVERIFY2(LastLine(w).startsWith("Failed to update firmware: Cannot load "
                                        "libQ8Factory-absent.so: "),
                 qPrintable(LastLine(w)));

        // Work that runs to its end logs nothing.
        QVERIFY(
            RunReportingFaults(w.Log(), "unused: ", [&] { test::LibraryOf(w).Q8_CloseComm(1); }));
        QCOMPARE(w.Log().LineCount(), 2);
    }

    void unloadClosesTheDevicePort() {
        CoreFixture f;
        BoundDeviceLibrary library(PartialUser());
        UpdaterEnvironment environment = f.Environment();
        environment.library = &library;
        UpdaterCore& w = f.Create(environment);
        w.Form_Load();
        w.SetComport(7);
        w.Form_Unload();
        QCOMPARE(library.Libraries().Call(kLastClosedPort), 7);
        QCOMPARE(f.endCalls, 1);
        QVERIFY(QFile::exists(f.SettingsFile()));
    }

    void unloadWithoutLibrariesStillEnds() {
        CoreFixture f;  // its libraries do not exist
        UpdaterCore& w = f.Create();
        w.Form_Load();
        const int linesBefore = w.Log().LineCount();
        w.Form_Unload();
        QCOMPARE(f.endCalls, 1);
        QVERIFY(QFile::exists(f.SettingsFile()));
        // Shut-down reports nothing.
        QCOMPARE(w.Log().LineCount(), linesBefore);
    }
};

QTEST_GUILESS_MAIN(TestUpdaterBinding)
#include "tst_updater_binding.moc"
