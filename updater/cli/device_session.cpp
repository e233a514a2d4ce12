#include "cli/device_session.h"

#include "core/durable_file.h"
#include "core/persisted_settings.h"
#include "core/settings_store.h"
#include "update/update_journal.h"

namespace q8::cli {

DeviceSession::DeviceSession(const LinkOptions& options, TerminalView::Options viewOptions)
    : ports_(options.ports),
      view_(viewOptions),
      log_([this] {
          return step_.IdentityRead() ? QString::number(connection_.Identity().serialNumber)
                                      : QStringLiteral("-");
      }),
      library_(DeviceLibraries::NextToProgram()),
      connection_(library_),
      journalFolder_(DefaultJournalFolder()),
      step_(connection_, log_, plan_) {
    CheckLinkValues(options);
    log_.SetOnLogged([this](int row, bool added, const QString& message) {
        if (added) view_.ShowLastMessage(message);
        view_.ShowLogLine(row, added);
    });
    view_.AttachLog(&log_);
    // Binds the libraries now: a missing one is a fault of the installation (LibraryFault), not
    // a device that cannot be found. Port 0 names no port; nothing is closed.
    (void)library_.Q8_CloseComm(0);
    ReadStoredSettings(options);
    if (options.allPorts) {
        UsePort(0);
    } else if (!Ports().empty()) {
        UsePort(Ports().front());
    }
}

DeviceSession::~DeviceSession() {
    try {
        library_.Q8_CloseComm(plan_.comport);
    } catch (const std::exception&) {
        // A library that cannot be bound has no port open.
    }
}

// The settings file as the updater reads it at its start, its notes in the same order.
void DeviceSession::ReadStoredSettings(const LinkOptions& options) {
    SettingsStore store(options.settings.empty()
                            ? SettingsFilePath(QStringLiteral("Q8FirmwareUpdater"))
                            : QString::fromStdString(options.settings));
    SettingsNotes notes;
    if (const auto failure = store.Load()) {
        notes << QStringLiteral(
                     "The settings file %1 cannot be read (%2); the defaults are used, and the "
                     "file will not be written over while it cannot be read.")
                     .arg(store.FilePath(), *failure);
    }
    notes << store.UnreadableLines();
    // What an update killed in the middle of writing its journal left behind.
    RemoveStaleTemporaries(journalFolder_);
    StoredSettings stored;
    ReadLinkSettings(store, stored, notes);
    ReadScanOptions(store, stored, notes);
    ReadTransferOption(store, stored, notes);
    for (const QString& note : notes) log_.LogActivity(note);
    plan_ = PlanOf(stored, options);
}

void DeviceSession::UsePort(std::uint16_t port) {
    step_.UsePort(static_cast<std::uint8_t>(port));
}

bool DeviceSession::Connect() {
    return step_.Run();
}

QString DeviceSession::LinkText() const {
    const LinkSettings& link = connection_.Link();
    return QStringLiteral("COM%1, ").arg(static_cast<int>(connection_.Port())) +
           ProbeSettingsText(link.address, Code(link.baudRate), Code(link.parity),
                             Code(link.framing));
}

}  // namespace q8::cli
