// q8ctl set: the communication-settings operations of the updater (baud rate, parity, framing,
// address), with their log lines, then a check that the device answers at its new settings.
#include <stdexcept>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "settings/address_input.h"

namespace q8::cli {

namespace {

constexpr std::int32_t kStandard = 0;
constexpr std::int32_t kModbus = 1;

int Code(std::optional<int> code, const std::string& setting, const std::string& value,
         const char* choices) {
    if (!code) {
        throw std::invalid_argument("bad value for set " + setting + ": '" + value + "' (choose " +
                                    choices + ")");
    }
    return *code;
}

// Runs the operation; true when the state shows it took.
bool Change(CommandSession& session, const std::string& setting, const std::string& value) {
    UpdaterCore& core = session.Core();
    const AppState& state = core.State();
    if (setting == "baud") {
        const int code =
            Code(BaudRateCode(value), setting, value, "115200, 57600, 38400, 19200, 9600");
        core.ChangeBaudRate(code);
        return state.BaudRateCode == code;
    }
    if (setting == "parity") {
        const int code = Code(ParityCode(value), setting, value, "none, odd, even, mark, space");
        core.ChangeParity(code);
        return state.Parity == code;
    }
    if (setting == "protocol") {
        const int code = Code(ProtocolCode(value), setting, value, "standard, modbus");
        if (code == kModbus) {
            core.SwitchToModbusProtocol(state.BaudRateCode);
        } else {
            core.SwitchToStandardProtocol();
        }
        return state.ActiveProtocol == code;
    }
    const auto address = ReadNewAddress(QString::fromStdString(value), state.ActiveProtocol);
    if (!address) {
        throw std::invalid_argument("bad value for set address: '" + value + "' (" +
                                    (state.ActiveProtocol == kStandard
                                         ? "the Standard framing takes 1 to 100 and 127"
                                         : "Modbus takes 1 to 247") +
                                    ")");
    }
    session.View().AnswerNextInput(QString::fromStdString(value));
    core.mnuSettingsSetAddress_Click();
    core.ApplyNewAddress();
    return state.Address == *address;
}

}  // namespace

int RunSet(const LinkOptions& link, TerminalView::Options view, const std::string& setting,
           const std::string& value) {
    try {
        // A bad value is refused before any device is looked for.
        if ((setting == "baud" && !BaudRateCode(value)) ||
            (setting == "parity" && !ParityCode(value)) ||
            (setting == "protocol" && !ProtocolCode(value))) {
            throw std::invalid_argument("bad value for set " + setting + ": '" + value + "'");
        }
        CommandSession session(link, view);
        if (!session.Connect()) {
            PrintResult(QStringLiteral("nothing found"));
            return Interrupted() ? static_cast<int>(kInterrupted) : static_cast<int>(kNoDevice);
        }
        if (!Change(session, setting, value)) return static_cast<int>(kRefused);
        // The device must answer at what it now has.
        session.Core().Reconnect();
        if (!session.Core().IsConnected()) {
            TerminalView::Error(QStringLiteral("q8ctl: the device does not answer at ") +
                                session.LinkText());
            return static_cast<int>(kLinkError);
        }
        PrintResult(session.LinkText());
        return static_cast<int>(kDone);
    } catch (const std::invalid_argument& bad) {
        TerminalView::Error(QStringLiteral("q8ctl: ") + QString::fromUtf8(bad.what()));
        return static_cast<int>(kUsage);
    } catch (const std::exception& fault) {
        TerminalView::Error(QStringLiteral("q8ctl: ") + QString::fromUtf8(fault.what()));
        return static_cast<int>(kFailed);
    }
}

}  // namespace q8::cli
