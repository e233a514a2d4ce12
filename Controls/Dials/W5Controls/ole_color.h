#pragma once

#include <QColor>
#include <QPalette>
#include <QtGlobal>
#include <optional>

#include "W5Controls/w5controls_export.h"

// 32-bit colour values as hosts store them: 0x00BBGGRR for a plain colour, or the high bit set and
// a system colour index in the low byte (0x8000000F is the button face). System colours follow the
// widget's palette, so the dial takes the desktop's theme.
namespace W5Controls {

using OleColor = quint32;

inline constexpr OleColor kSystemColorFlag = 0x80000000U;
inline constexpr OleColor kButtonFaceColor = 0x8000000FU;
inline constexpr OleColor kButtonShadowColor = 0x80000010U;
inline constexpr OleColor kButtonTextColor = 0x80000012U;
inline constexpr OleColor kDefaultFillColor = 0x00000000U;  // black

// The palette entry a system colour index stands for; empty for an index with no meaning.
struct PaletteEntry {
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
};
W5CONTROLS_EXPORT std::optional<PaletteEntry> SystemColorEntry(unsigned index);

// True for 0x00BBGGRR and for the high bit with a known system colour index.
W5CONTROLS_EXPORT bool IsValidOleColor(OleColor value);

// The colour a value shows as; empty when the value is not valid.
W5CONTROLS_EXPORT std::optional<QColor> ResolveOleColor(OleColor value, const QPalette& palette);

// The plain 0x00BBGGRR value of a colour (alpha is dropped).
W5CONTROLS_EXPORT OleColor ToOleColor(const QColor& color);

}  // namespace W5Controls
