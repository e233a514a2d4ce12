// The updater's settings file reader: any file must load, every value it cannot read must take
// its default with a note, and what the program writes back must read again to the same settings
// without a single note.
#include <unistd.h>

#include <QFile>
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "core/persisted_settings.h"
#include "core/settings_store.h"
#include "core/stored_settings.h"

namespace {

struct ReadBack {
    q8::StoredSettings state;
    q8::SettingsNotes notes;
};

ReadBack ReadAll(const q8::SettingsStore& store) {
    ReadBack read;
    q8::ReadLinkSettings(store, read.state, read.notes);
    q8::ReadLogPath(store, QStringLiteral("/opt/q8"), read.state);
    q8::ReadScanOptions(store, read.state, read.notes);
    return read;
}

bool SameSettings(const q8::StoredSettings& a, const q8::StoredSettings& b) {
    return a.comport == b.comport && a.Address == b.Address && a.BaudRateCode == b.BaudRateCode &&
           a.ActiveProtocol == b.ActiveProtocol && a.Parity == b.Parity &&
           a.AutoScan == b.AutoScan && a.ScanAllAddress == b.ScanAllAddress &&
           a.ScanProtocol == b.ScanProtocol && a.ScanBaudRate == b.ScanBaudRate &&
           a.ScanParity == b.ScanParity && a.LogPath == b.LogPath;
}

// The file every input is written to, removed when the process ends; on a memory file system
// where there is one, since saving syncs the file to its disk.
class InputFile {
  public:
    InputFile()
        : path_(QStringLiteral("%1/q8-settings-fuzz-%2.ini")
                    .arg(QFile::exists(QStringLiteral("/dev/shm")) ? QStringLiteral("/dev/shm")
                                                                   : QStringLiteral("/tmp"))
                    .arg(static_cast<qlonglong>(::getpid()))) {}
    ~InputFile() { QFile::remove(path_); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    const QString& Path() const { return path_; }

  private:
    QString path_;
};

const QString& FilePath() {
    static const InputFile file;
    return file.Path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        QFile file(FilePath());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    q8::SettingsStore store(FilePath());
    if (store.Load()) return 0;  // unreadable: the reason is reported, the store stays empty
    const ReadBack first = ReadAll(store);

    q8::WriteSettings(first.state, store);
    if (store.Save()) std::abort();
    q8::SettingsStore again(FilePath());
    if (again.Load()) std::abort();
    const ReadBack second = ReadAll(again);
    if (!second.notes.isEmpty() || !SameSettings(first.state, second.state)) std::abort();
    return 0;
}
