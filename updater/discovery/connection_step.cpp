// The connection step and the refresh timer's work. Device discovery (the scan, the roll call,
// the live readout and the dispatch of queued requests) is built on these two entry points;
// until it is, the window starts without looking for a device and the timer's ticks do no work.
#include "settings/main_window.h"

namespace q8 {

void frmFirmwareUpdater::ScanForDevice() {}

void frmFirmwareUpdater::RefreshTimer_Timer() {}

}  // namespace q8
