// q8ctl set: the communication-settings operations of the updater (baud rate, parity, framing,
// address), with their log lines, then a check that the device answers at its new settings.
#include <stdexcept>

#include "cli/commands.h"
#include "cli/device_session.h"
#include "cli/exit_codes.h"
#include "cli/json_lines.h"
#include "cli/run_records.h"
#include "cli/update_outcome.h"
#include "device/address_input.h"
#include "records/set_run.h"
#include "update/journal_match.h"
#include "update/update_journal.h"

namespace q8::cli {

namespace {

constexpr std::int32_t kModbus = q8::Code(Framing::Modbus);

int CodeOf(std::optional<int> code, const std::string& setting, const std::string& value,
           const char* choices) {
    if (!code) {
        throw std::invalid_argument("bad value for set " + setting + ": '" + value + "' (choose " +
                                    choices + ")");
    }
    return *code;
}

// Runs the change on the connection, each step's line in the log and each step noted for the
// record; true when the device is at the value asked for.
bool Change(DeviceSession& session, const std::string& setting, const std::string& value,
            SetRun& run) {
    Connection& device = session.Device();
    const LinkStepSink log = [&](const LinkStep& step) {
        run.Note(step);
        if (step.IsCommand()) session.LogActivity(LinkStepLine(step));
    };
    if (setting == "baud") {
        const auto rate = static_cast<BaudRate>(
            CodeOf(BaudRateCode(value), setting, value, "115200, 57600, 38400, 19200, 9600"));
        device.ChangeBaudRate(rate, log);
        return device.Link().baudRate == rate;
    }
    if (setting == "parity") {
        const auto parity = static_cast<Parity>(
            CodeOf(ParityCode(value), setting, value, "none, odd, even, mark, space"));
        device.ChangeParity(parity, log);
        return device.Link().parity == parity;
    }
    if (setting == "protocol") {
        const auto framing =
            static_cast<Framing>(CodeOf(ProtocolCode(value), setting, value, "standard, modbus"));
        if (framing == Framing::Modbus) {
            device.SwitchToModbus(device.Link().baudRate, log);
        } else {
            device.SwitchToStandard(log);
        }
        return device.Link().framing == framing;
    }
    const Framing framing = device.Link().framing;
    const auto address = ReadNewAddress(QString::fromStdString(value), Code(framing));
    if (!address) {
        throw std::invalid_argument("bad value for set address: '" + value + "' (" +
                                    (framing == Framing::Standard
                                         ? "the Standard framing takes 1 to 100 and 127"
                                         : "Modbus takes 1 to 247") +
                                    ")");
    }
    device.ChangeAddress(*address, log);
    return device.Address() == *address;
}

}  // namespace

namespace {

// A bad value is refused before any port is opened. The address's range depends on the framing
// found; here only what no framing takes (Modbus takes the most).
void CheckValue(const std::string& setting, const std::string& value) {
    const bool good = setting == "baud"     ? BaudRateCode(value).has_value()
                      : setting == "parity" ? ParityCode(value).has_value()
                      : setting == "protocol"
                          ? ProtocolCode(value).has_value()
                          : ReadNewAddress(QString::fromStdString(value), kModbus).has_value();
    if (good) return;
    const char* choices = setting == "baud"       ? "115200, 57600, 38400, 19200, 9600"
                          : setting == "parity"   ? "none, odd, even, mark, space"
                          : setting == "protocol" ? "standard, modbus"
                                                  : "1 to 100 or 127 (Standard), 1 to 247 (Modbus)";
    throw std::invalid_argument("bad value for set " + setting + ": '" + value + "' (choose " +
                                choices + ")");
}

// The journal of an update of this device that did not finish (the update's own matching rule).
QString UnfinishedUpdateOf(const DeviceSession& session) {
    const Connection& device = session.Device();
    const std::vector<StoredJournal> journals =
        JournalsOfDevice(UnfinishedJournals(session.JournalFolder()), device.Identity().deviceType,
                         device.Identity().serialNumber, device.Address());
    return journals.empty() ? QString() : journals.front().path;
}

// An address the all-address scan does not try: said once, with how to reach the device again.
void TellHowToReach(DeviceSession& session) {
    const int address = session.Device().Address();
    if (address <= kLastStandardAddress || address == kRestartAddress) return;
    session.LogActivity(
        QStringLiteral("Address %1 is above 100: a scan of all addresses (127 and 1 to "
                       "100) will not find the device. Reach it with --address %1, "
                       "or in the window with %1 as the stored address and the "
                       "specific-address scan.")
            .arg(address));
}

// The link the device answers at after the change, as the text form's line gives it.
QJsonObject SetEvent(const DeviceSession& session, const std::string& setting) {
    QJsonObject event = LinkMembers(session.Device());
    event.insert(QStringLiteral("event"), QStringLiteral("set"));
    event.insert(QStringLiteral("setting"), QString::fromStdString(setting));
    event.insert(QStringLiteral("text"), session.LinkText());
    return event;
}

// After the change: the device answers at what it now has, the result printed.
int CheckChange(DeviceSession& session, const std::string& setting, bool json) {
    if (setting == "address") TellHowToReach(session);
    // The device must answer at what it now has.
    if (!session.Reconnect()) {
        TerminalView::Error(QStringLiteral("q8ctl: the device does not answer at ") +
                            session.LinkText());
        return static_cast<int>(kLinkError);
    }
    // Ctrl+C while the change was made: the command ends as interrupted, never as done,
    // and says where the device answers now.
    if (Interrupted()) {
        TerminalView::Error(QStringLiteral("q8ctl: interrupted after the change; the device "
                                           "answers at ") +
                            session.LinkText());
        return static_cast<int>(kInterrupted);
    }
    if (json) {
        PrintJsonLine(SetEvent(session, setting));
    } else {
        PrintResult(session.LinkText());
    }
    return static_cast<int>(kDone);
}

// The update record of a change: the link before it, and after it how it went. A change that
// ended done and left the link as it was moved nothing and is not recorded.
class SetRecord {
  public:
    SetRecord(const DeviceSession& session, const LinkOptions& link, const std::string& setting,
              const std::string& value)
        : run_(session.Device(), PortAsGiven(link, session), QString::fromStdString(setting),
               QString::fromStdString(value)) {}

    SetRun& Run() { return run_; }

    void Keep(const DeviceSession& session, int exitCode) const {
        const std::optional<UpdateRecord> record =
            run_.End(session.Device(), OutcomeOfExitCode(exitCode), exitCode);
        if (record) KeepRecord(*record);
    }

  private:
    SetRun run_;
};

int SetOnDevice(const LinkOptions& link, TerminalView::Options view, const std::string& setting,
                const std::string& value, bool json) {
    try {
        CheckValue(setting, value);
        DeviceSession session(link, view);
        if (!session.Connect()) {
            if (!json && !Interrupted()) PrintResult(QStringLiteral("nothing found"));
            return NothingFound(session);
        }
        if (!session.IdentityRead()) return IdentityMissing(session);
        if (Interrupted()) return static_cast<int>(kInterrupted);
        // A device cut off in an update may have lost its settings; changing them now would
        // make the journal's restore miss the device.
        if (const QString journal = UnfinishedUpdateOf(session); !journal.isEmpty()) {
            TerminalView::Error(
                QStringLiteral("q8ctl: an update of this device did not finish (journal %1); "
                               "settings are not changed until it has. Run 'q8ctl resume %1' "
                               "first.")
                    .arg(journal));
            return static_cast<int>(kFileError);
        }
        SetRecord record(session, link, setting, value);
        const int code = Change(session, setting, value, record.Run())
                             ? CheckChange(session, setting, json)
                             : static_cast<int>(kRefused);
        record.Keep(session, code);
        return code;
    } catch (const std::invalid_argument& bad) {
        TerminalView::Error(QStringLiteral("q8ctl: ") + QString::fromUtf8(bad.what()));
        return static_cast<int>(kUsage);
    } catch (const std::exception& fault) {
        TerminalView::Error(QStringLiteral("q8ctl: ") + QString::fromUtf8(fault.what()));
        return static_cast<int>(kFailed);
    }
}

}  // namespace

int RunSet(const LinkOptions& link, TerminalView::Options view, const std::string& setting,
           const std::string& value, bool json) {
    const int code = SetOnDevice(link, view, setting, value, json);
    if (json) PrintResultLine(code, link, {});
    return code;
}

}  // namespace q8::cli
