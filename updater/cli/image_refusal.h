// The exit code of an image the gate refused: 9 for its origin (a configured trusted key it does
// not meet), 7 when the trusted keys themselves cannot be read, else 8.
#pragma once

#include "cli/exit_codes.h"
#include "update/image_gate.h"

namespace q8::cli {

inline int ImageRefusalCode(ImageFinding finding) {
    if (finding == ImageFinding::KeysUnusable) return kFileError;
    return IsOriginFinding(finding) ? kSignatureRefused : kImageRefused;
}

}  // namespace q8::cli
