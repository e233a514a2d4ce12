// Who made a record and with what: the machine's host name, the user the program runs as and
// the toolkit's version.
#pragma once

#include "records/update_record.h"

namespace q8 {

void FillOrigin(UpdateRecord& record);

}  // namespace q8
