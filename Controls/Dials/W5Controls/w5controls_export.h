#pragma once

// Symbols are hidden by default; the library's public classes and functions carry this mark.
#if defined(__GNUC__) || defined(__clang__)
#define W5CONTROLS_EXPORT __attribute__((visibility("default")))
#else
#define W5CONTROLS_EXPORT
#endif
