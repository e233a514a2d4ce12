// What the window shows as each step of a link change happens: the framing and baud-rate marks,
// the address chosen in the list, and the port status once the change is over. The settings
// commands report their steps through here, and so do the update's link changes (through its
// host).
#include "core/updater_core.h"
#include "device/link_step_report.h"

namespace q8 {

namespace {

bool EntryIsAddress(const QString& entry, std::uint8_t address) {
    bool ok = false;
    const int value = entry.trimmed().toInt(&ok, 10);
    return ok && value == address;
}

}  // namespace

void UpdaterCore::ReportStep(const LinkStep& step) {
    ReportLinkStep(
        step, [this](const QString& line) { LogActivity(line); },
        [this](const LinkStep& shown) { ShowLinkStep(shown); });
}

void UpdaterCore::ShowLinkStep(const LinkStep& step) {
    using Kind = LinkStep::Kind;
    // The device panel shows the link as each change leaves it, and reads again what it adds.
    if (step.kind == Kind::End) {
        RequestDeviceDetails();
        view_.ShowDeviceDetails();
    }
    switch (step.change) {
        case LinkStep::Change::ToModbus:
            // A refused parity leaves the framing Modbus; the marks show the Standard item.
            if ((step.kind == Kind::Framing && !step.ok()) || step.kind == Kind::Parity) {
                ShowFramingMarks(!step.ok(), step.ok());
            } else if (step.kind == Kind::BaudRate && step.ok()) {
                ShowBaudRateMark(Code(step.baudRate));
            } else if (step.kind == Kind::End) {
                FillAddressList();
                ShowPortStatus();
            }
            break;
        case LinkStep::Change::ToStandard:
            if (step.kind == Kind::Framing && !step.ok()) {
                ShowFramingMarks(false, true);
            } else if (step.kind == Kind::Parity) {
                ShowFramingMarks(true, false);
            } else if (step.kind == Kind::End) {
                ShowPortStatus();
            }
            break;
        case LinkStep::Change::BaudRate:
            // The mark shows the rate asked for at once, and goes back when it was refused.
            if (step.kind == Kind::Begin) {
                ShowBaudRateMark(Code(step.baudRate));
            } else if (step.kind == Kind::BaudRate && !step.ok()) {
                ShowBaudRateMark(Code(connection_.Link().baudRate));
            } else if (step.kind == Kind::End) {
                ShowPortStatus();
            }
            break;
        case LinkStep::Change::Parity:
            if (step.kind == Kind::End) ShowPortStatus();
            break;
        case LinkStep::Change::Address:
            // Choosing the new address in the list takes it and asks for a connection test.
            if (step.kind != Kind::Address || !step.ok()) break;
            for (int i = 0; i < state_.AddressListEntries.size(); ++i) {
                if (EntryIsAddress(state_.AddressListEntries.at(i), step.toAddress)) {
                    SelectAddressEntry(i);
                    break;
                }
            }
            break;
    }
}

}  // namespace q8
