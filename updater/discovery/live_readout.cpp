// The live readout: the angle and temperature of the connected device, read on every tick of
// the refresh timer. The same reading tells whether the device is still there.
#include <QDateTime>
#include <QLocale>
#include <QThread>

#include "core/code_texts.h"
#include "core/updater_core.h"
#include "discovery/readout_text.h"

namespace q8 {

namespace {

constexpr int kReadoutAttempts = 3;
constexpr unsigned long kRetryWaitMs = 10;
constexpr int kReadoutSearchingInterval = 1000;

}  // namespace

void UpdaterCore::UpdateReadout(bool& ok) {
    ok = false;
    double angleX = 0, angleY = 0, angleZ = 0, temperature = 0;
    Q8StatusCode status = 0;
    QString fault;
    for (int attempt = 1; attempt <= kReadoutAttempts; ++attempt) {
        try {
            status = library_.Q8_GetAllAngles(connection_.Port(), connection_.Address(), &angleX,
                                              &angleY, &angleZ, &temperature);
        } catch (const std::exception& error) {
            // Cannot happen once a probe has bound the function; reported like a lost device.
            fault = QString::fromUtf8(error.what());
            break;
        }
        if (status == 0) break;
        if (attempt < kReadoutAttempts) QThread::msleep(kRetryWaitMs);
    }

    LiveReading reading;
    reading.msecsSinceEpoch = QDateTime::currentMSecsSinceEpoch();
    reading.ok = fault.isEmpty() && status == 0;
    if (reading.ok) {
        reading.angles = {angleX, angleY, angleZ};
        reading.temperature = temperature;
    }
    view_.ShowReading(reading);

    if (reading.ok) {
        const QLocale system = QLocale::system();
        Show(ValueLabel::Angle, AngleText(angleZ, system));
        Show(ValueLabel::Temperature, TemperatureText(temperature, system));
        ok = true;
        return;
    }

    const QString reason = fault.isEmpty() ? StatusText(status) : fault;
    LogActivity(QStringLiteral("Error reading temperature. ") + reason);
    Show(ValueLabel::Angle, QStringLiteral("NA"));
    // While an update restarts the device, silence is expected.
    if (!state_.PendingRestoreAfterUpdate) {
        LogActivity(QStringLiteral("Device not communicating... ") + reason);
    }
    connection_.SetConnected(false);
    refreshTimer_.setInterval(kReadoutSearchingInterval);
    view_.ShowDeviceDetails();
}

}  // namespace q8
