// How the window reports one step of a link change: its activity-log line and what it shows of
// the link, in the order the settings commands have always had them (the switch to Modbus shows
// its marks before the line of its parity). The settings commands and the update's own link
// changes report their steps through it.
#pragma once

#include <QString>
#include <functional>

#include "device/connection.h"

namespace q8 {

void ReportLinkStep(const LinkStep& step, const std::function<void(const QString&)>& log,
                    const std::function<void(const LinkStep&)>& show);

// What a fault inside a change is logged after: "Error changing baud rate: ", ...
QString LinkChangeFaultPrefix(LinkStep::Change change);

}  // namespace q8
