// What the update procedure needs from the program that runs it (the window's core, q8ctl): the
// activity log, the settle waits, what the view shows of the update and of the connection as the
// procedure leaves it, the operator's answers, and where the second half waits. The device and its
// link are the procedure's connection; nothing else of the owner is reachable from the procedure.
#pragma once

#include <QString>
#include <cstdint>

#include "core/updater_view.h"
#include "device/connection.h"

namespace q8 {

class UpdateHost {
  public:
    virtual ~UpdateHost() = default;

    virtual void Log(const QString& line) = 0;
    // Blocks the thread for a device's settle time.
    virtual void Wait(int milliseconds) = 0;

    // What the view shows of the update; BeginStep false: the operator stopped it there.
    virtual void ShowBusy(bool busy) = 0;
    virtual bool BeginStep(UpdateStep step) = 0;
    virtual void ShowTransferProgress(double fraction, double secondsLeft,
                                      const QString& statusText) = 0;
    // The serial number shown (after it was written back).
    virtual void ShowSerialNumber(std::int32_t serialNumber) = 0;
    // The update command offered again (enabled: for a device of the supported type).
    virtual void OfferUpdateCommand(bool anyDevice) = 0;

    // The connection as it is now: its rate and the port status after a rate change of the
    // update's own; the marks as a step of a link change leaves them; the address the device
    // answers at, selected in the address list where it has one; the identity after it was read
    // again (identityRead false: it could not be).
    virtual void ShowLinkSettings() = 0;
    virtual void ShowLinkStep(const LinkStep& step) = 0;
    virtual void ShowAddress() = 0;
    virtual void ShowDevice(bool identityRead) = 0;

    // An image that did not pass every check: the operator's yes before it is flashed (no by
    // default), and a refusal shown to the operator.
    virtual bool ConfirmImage(const QString& question) = 0;
    virtual void ShowImageRefused(const QString& text) = 0;
    // An unfinished journal now holds the only good copy: its restore is offered at once (where
    // the owner offers restores).
    virtual void OfferRestore(const QString& journalPath) = 0;

    // The second half waits for the device to answer again: the owner runs it then.
    virtual bool SecondHalfPending() const = 0;
    virtual void SetSecondHalfPending(bool pending) = 0;
};

}  // namespace q8
