/*
 * Drives the two halves of an update around a connection that comes and goes: connection steps run
 * until the device answers, and only then is a pending second half finished.
 */
#include "cli/update_run.h"

#include <QElapsedTimer>

#include "cli/interrupts.h"

namespace q8::cli {

namespace {

constexpr int kConnectionSteps = 10;

}  // namespace

UpdateRun::UpdateRun(DeviceSession& session, UpdateMonitor& monitor)
    : session_(session),
      monitor_(monitor),
      host_(session, monitor),
      procedure_(session.Device(), host_, JournalPlace{session.JournalFolder(), {}, nullptr}) {
    procedure_.SetFastTransfer(session.StoredFastTransfer());
    host_.ShowConnection();
    monitor.WatchReport(&procedure_.Report());
}

UpdateRun::~UpdateRun() {
    // The report lives inside procedure_, so the monitor, which outlives this run, must drop its
    // pointer here.
    monitor_.WatchReport(nullptr);
}

bool UpdateRun::ConnectForUpdate(const std::function<bool()>& keepGoing) {
    const Connection& connection = session_.Device();
    for (int step = 0; step < kConnectionSteps && keepGoing(); ++step) {
        if (connection.Connected() && !session_.RescanAsked()) return true;
        const bool connected = session_.StepFromConnection();
        host_.ShowConnection();
        if (connected && !session_.ReadFailure().ok())
            procedure_.NoteFailure(session_.ReadFailure());
    }
    // Checked again because the tenth step may have connected, and keepGoing may have ended the
    // loop.
    return connection.Connected() && !session_.RescanAsked();
}

void UpdateRun::CompleteUpdate(std::chrono::seconds restartWait) {
    const qint64 limitMs = std::chrono::milliseconds(restartWait).count();
    QElapsedTimer waited;
    waited.start();
    const auto keepGoing = [&] { return !Interrupted() && waited.elapsed() < limitMs; };
    while (host_.SecondHalfPending() && keepGoing()) {
        if (!ConnectForUpdate(keepGoing)) continue;
        // Cleared before the call, so that a second half requested again during FinishUpdate stays
        // pending for another pass, within the same time limit.
        host_.SetSecondHalfPending(false);
        procedure_.FinishUpdate();
    }
}

}  // namespace q8::cli
