/*
 * Passes the update procedure's calls on to the monitor and the session's view, and keeps the
 * firmware version text up to date as the device comes and goes. Wait blocks the calling thread
 * and polls nothing meanwhile.
 */
#include "cli/command_host.h"

#include <QThread>

#include "core/program_identity.h"

namespace q8::cli {

CommandHost::CommandHost(DeviceSession& session, UpdateMonitor& monitor)
    : session_(session), monitor_(monitor), caption_(ThisProgram().fileDescription) {}

void CommandHost::Wait(int milliseconds) {
    QThread::msleep(static_cast<unsigned long>(milliseconds));
}

void CommandHost::ShowTransferProgress(double fraction, double secondsLeft, const QString&) {
    monitor_.TransferProgress(fraction, secondsLeft);
    // Between the pieces of the transfer: a Ctrl+C in the erase window is answered here.
    if (fraction < 1.0) monitor_.Poll();
}

void CommandHost::ShowDevice(bool identityRead) {
    versionShown_ = identityRead ? session_.Device().Identity().version : QStringLiteral("NA");
}

void CommandHost::ShowConnection() {
    // Without a device the text goes back to "-", even when an earlier step had stored a version;
    // otherwise ShowDevice picks the version or "NA".
    if (!session_.Device().Connected()) {
        versionShown_ = QStringLiteral("-");
        return;
    }
    ShowDevice(session_.IdentityRead());
}

bool CommandHost::ConfirmImage(const QString& question) {
    return session_.View().AskYesNo(caption_, question, true);
}

void CommandHost::ShowImageRefused(const QString& text) {
    session_.View().ShowMessage(caption_, text, MessageIcon::Exclamation);
}

}  // namespace q8::cli
