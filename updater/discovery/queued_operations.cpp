// The operations of the communication-settings and firmware-update workflows that the refresh
// timer runs. Those workflows are not part of this program yet: each operation says so in the
// activity log and changes nothing, and the two that report success report failure.
#include "settings/main_window.h"

namespace q8 {

namespace {

QString NotAvailable(const QString& operation) {
    return QStringLiteral("Not available yet: ") + operation + QStringLiteral(".");
}

}  // namespace

void frmFirmwareUpdater::SwitchToModbusProtocol(std::int32_t baudCode) {
    LogActivity(NotAvailable(QStringLiteral("SwitchToModbusProtocol(%1)").arg(baudCode)));
}

void frmFirmwareUpdater::SwitchToStandardProtocol() {
    LogActivity(NotAvailable(QStringLiteral("SwitchToStandardProtocol")));
}

void frmFirmwareUpdater::ApplyNewAddress() {
    LogActivity(NotAvailable(
        QStringLiteral("ApplyNewAddress(%1)").arg(static_cast<int>(state_.NewAddress))));
}

void frmFirmwareUpdater::ChangeBaudRate(std::int32_t code) {
    LogActivity(NotAvailable(QStringLiteral("ChangeBaudRate(%1)").arg(code)));
}

void frmFirmwareUpdater::ChangeParity(std::int32_t code) {
    LogActivity(NotAvailable(QStringLiteral("ChangeParity(%1)").arg(code)));
}

void frmFirmwareUpdater::RestoreDeviceConfig(bool& ok) {
    ok = false;
    LogActivity(NotAvailable(QStringLiteral("RestoreDeviceConfig")));
}

void frmFirmwareUpdater::ReloadCalibrationTables(bool& ok) {
    ok = false;
    LogActivity(NotAvailable(QStringLiteral("ReloadCalibrationTables")));
}

void frmFirmwareUpdater::PerformFirmwareUpdate() {
    LogActivity(NotAvailable(QStringLiteral("PerformFirmwareUpdate")));
}

}  // namespace q8
