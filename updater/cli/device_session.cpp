#include "cli/device_session.h"

#include "cli/interrupts.h"
#include "cli/remembered_links.h"
#include "core/code_texts.h"
#include "core/durable_file.h"
#include "core/persisted_settings.h"
#include "core/settings_store.h"
#include "device/port_access.h"
#include "device/port_link_text.h"
#include "update/update_journal.h"

namespace q8::cli {

namespace {

// A link as the connection step probes it: the Standard framing at the any-device address.
QString ProbedText(LinkSettings link) {
    if (link.framing == Framing::Standard) link.address = kAnyDeviceAddress;
    return ProbeSettingsText(link.address, Code(link.baudRate), Code(link.parity),
                             Code(link.framing));
}

}  // namespace

DeviceSession::DeviceSession(const LinkOptions& options, TerminalView::Options viewOptions)
    : ports_(options.ports, options.ca),
      view_(viewOptions),
      log_([this] {
          return step_.IdentityRead() ? QString::number(connection_.Identity().serialNumber)
                                      : QStringLiteral("-");
      }),
      library_(DeviceLibraries::NextToProgram()),
      connection_(library_),
      journalFolder_(DefaultJournalFolder()),
      step_(connection_, log_, plan_),
      linkGiven_(LinkGiven(options)),
      allSettings_(options.allSettings),
      searchChoice_(SearchChoiceOf(options)) {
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
        RememberFoundLink();
    } catch (const std::exception&) {
        // The link is remembered only where a device answers.
    }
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
    if (stored.FastTransfer) storedFastTransfer_ = Code(BaudRate::B115200);
}

void DeviceSession::UsePort(std::uint16_t port) {
    step_.UsePort(static_cast<std::uint8_t>(port));
}

bool DeviceSession::Connect() {
    if (firstConnect_) {
        firstConnect_ = false;
        return FindDevice();
    }
    triedFirst_.clear();  // a nothing found from here says what the step over the plan tried
    return Step();
}

void DeviceSession::LookFirstAt(const LinkSettings& link) {
    plan_.stored.framing = link.framing;
    plan_.stored.baudRate = link.baudRate;
    plan_.stored.parity = link.parity;
    lookedFirst_ = true;
}

bool DeviceSession::Step() {
    const bool connected = step_.Run();
    rescanAsked_ = connected && step_.AddressTaken();
    return connected;
}

bool DeviceSession::StepFromConnection() {
    plan_.stored = connection_.Link();
    step_.UsePort(connection_.Port());
    return Step();
}

bool DeviceSession::FindDevice() {
    const bool onePort = plan_.OnePort();
    if (onePort && allSettings_) return Search();
    if (!onePort || linkGiven_) return Step();
    const ScanPlan stored = plan_;
    linksRead_ = true;
    if (const auto remembered = RememberedLink(plan_.comport)) {
        PointAt(*remembered);
        if (Step()) return true;
        if (Interrupted()) return false;
        triedFirst_.push_back(
            QStringLiteral("the remembered link (%1)").arg(ProbedText(*remembered)));
        Restore(stored);  // no longer there: the stored link from here
    }
    if (ProbeStoredLink(stored)) return true;
    // A port that cannot be used (busy, no permission) is said as it is, not searched.
    if (Interrupted() || PortUnusable()) return false;
    const bool found = Search();
    if (!found) Restore(stored);
    return found;
}

bool DeviceSession::ProbeStoredLink(const ScanPlan& stored) {
    // The connection step probes the stored link first; with no scan option left it probes
    // nothing else.
    plan_.framings = {};
    plan_.rates = {};
    plan_.parities = {};
    const bool found = Step();
    if (found) {
        // Where it was found, with the stored scan options for the steps that follow.
        const ScanPlan at = plan_;
        plan_ = stored;
        plan_.comport = at.comport;
        plan_.stored = at.stored;
        plan_.listAddress = at.listAddress;
        return true;
    }
    triedFirst_.push_back((lookedFirst_ ? QStringLiteral("where the update left it (%1)")
                                        : QStringLiteral("the stored settings (%1)"))
                              .arg(ProbedText(plan_.stored)));
    Restore(stored);
    return false;
}

bool DeviceSession::Search() {
    PortSearch result =
        SearchPort(library_, plan_.comport, searchChoice_, [] { return !Interrupted(); });
    const bool found = result.outcome == PortSearch::Outcome::Found;
    if (found) {
        if (!result.text.isEmpty()) TerminalView::Error(QStringLiteral("q8ctl: ") + result.text);
        PointAt(result.link);
    }
    search_ = std::move(result);
    return found && Step();
}

QString DeviceSession::SearchText() const {
    if (triedFirst_.empty()) return cli::SearchText(plan_);
    QStringList tried(triedFirst_.begin(), triedFirst_.end());
    if (search_) tried << QStringLiteral("the search over every setting");
    const QString last = tried.takeLast();
    const QString before =
        tried.isEmpty() ? QString() : tried.join(QStringLiteral(", ")) + QStringLiteral(", then ");
    return QStringLiteral("Tried on COM%1: %2%3.")
        .arg(static_cast<int>(plan_.comport))
        .arg(before, last);
}

QString DeviceSession::LastLogged() const {
    const int count = log_.LineCount();
    return count > 0 ? log_.LineAt(count - 1).description : QString();
}

void DeviceSession::PointAt(const LinkSettings& link) {
    plan_.stored = link;
    plan_.framings = {};
    plan_.rates = {};
    plan_.parities = {};
    const auto at = [](std::int32_t code) { return static_cast<std::size_t>(code); };
    if (Code(link.framing) >= 0 && Code(link.framing) < kScanOptionCount) {
        plan_.framings[at(Code(link.framing))] = true;
    }
    if (Code(link.baudRate) >= 0 && Code(link.baudRate) < kScanOptionCount) {
        plan_.rates[at(Code(link.baudRate))] = true;
    }
    if (Code(link.parity) >= 0 && Code(link.parity) < kScanOptionCount) {
        plan_.parities[at(Code(link.parity))] = true;
    }
    plan_.allAddresses = false;
    plan_.listAddress = link.address;  // as if typed into the address box
    step_.UsePort(plan_.comport);
}

void DeviceSession::Restore(const ScanPlan& stored) {
    // The address list keeps the text the link put there.
    const std::uint8_t listAddress = plan_.listAddress;
    plan_ = stored;
    plan_.listAddress = listAddress;
    step_.UsePort(plan_.comport);
}

bool DeviceSession::PortUnusable() const {
    for (const PortFinding& f : PortFindings()) {
        if (f.verdict == PortVerdict::Busy || f.verdict == PortVerdict::NoPermission ||
            f.verdict == PortVerdict::NotUsable || f.verdict == PortVerdict::Unreachable) {
            return true;
        }
    }
    return false;
}

std::optional<QString> DeviceSession::SearchSummary() const {
    if (!search_ || search_->outcome == PortSearch::Outcome::Found ||
        search_->outcome == PortSearch::Outcome::Stopped) {
        return std::nullopt;
    }
    return search_->text;
}

void DeviceSession::RememberFoundLink() {
    if (!connection_.Connected()) return;
    RememberLink(connection_.Port(), connection_.Link(), linksRead_);
}

QString DeviceSession::LinkText() const {
    return PortLinkText(connection_);
}

}  // namespace q8::cli
