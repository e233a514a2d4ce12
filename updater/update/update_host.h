// What the update procedure needs from the program that runs it (the window's core, q8ctl through
// the same core): the activity log, the settle waits, what the view shows of the update and the
// operator's stops, the connection it reads and changes, and the few settings operations it
// shares with the menus (their log lines are the update's). Nothing else of the owner is reachable
// from the procedure.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "core/updater_view.h"
#include "device/device_record.h"
#include "device/link_settings.h"
#include "device/q8_device.h"

namespace q8 {

// The connection as the owner holds it.
struct ConnectedLink {
    std::uint8_t port = 0;
    LinkSettings link;
    bool connected = false;
    std::int32_t serialNumber = 0;  // as the device gave it last
    std::uint8_t deviceType = 0;    // from the roll call
};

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
    // An image that did not pass every check: the operator's yes before it is flashed (no by
    // default), and a refusal shown to the operator.
    virtual bool ConfirmImage(const QString& question) = 0;
    virtual void ShowImageRefused(const QString& text) = 0;
    // The update command offered again (enabled: for a device of the supported type).
    virtual void OfferUpdateCommand(bool anyDevice) = 0;

    // The connection, and the changes the update makes to it.
    virtual ConnectedLink Link() const = 0;
    virtual void SetLinkSettings(Framing framing, BaudRate baudRate, Parity parity) = 0;
    // The menu marks and the port status after a rate change of the update's own.
    virtual void ShowLinkSettings() = 0;
    // The address the device answers at now (selected in the address list where it has one).
    virtual void SetAddress(std::uint8_t address, bool selectInList) = 0;
    virtual void SetSerialNumber(std::int32_t serialNumber) = 0;
    virtual void SetConnected(bool connected) = 0;
    // The fastest rate of the fast transfer; nullopt when it is off.
    virtual std::optional<std::int32_t> FastestTransferRate() const = 0;

    // The identity and configuration the connection step read from the device (no tables);
    // complete only when the identity and the whole configuration were read and the type known.
    virtual DeviceRecord ConnectedDevice() const = 0;
    // Reads the identity and configuration again and shows them.
    virtual void ReadDeviceConfig() = 0;
    // One probe of the connection step at these settings; true when the device answered.
    virtual bool Probe(const LinkSettings& link) = 0;
    // The settings operations the update shares with the menus.
    virtual void SwitchToStandardProtocol() = 0;
    virtual void ReturnLinkTo(const LinkSettings& saved) = 0;

    // The second half waits for the device to answer again: the owner runs it then.
    virtual bool SecondHalfPending() const = 0;
    virtual void SetSecondHalfPending(bool pending) = 0;
    // An unfinished journal now holds the only good copy: its restore is offered at once (where
    // the owner offers restores).
    virtual void OfferRestore(const QString& journalPath) = 0;
};

}  // namespace q8
