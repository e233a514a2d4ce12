// What q8ctl's manual page says beyond its options: the environment, the files, examples.
#pragma once

#include "cli/man_page.h"

namespace q8::cli {

ManPageText Q8ctlManualText();

}  // namespace q8::cli
