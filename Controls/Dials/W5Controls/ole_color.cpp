#include "W5Controls/ole_color.h"

#include <array>

namespace W5Controls {
namespace {

constexpr OleColor kIndexMask = 0xFFU;
constexpr OleColor kReservedBits = 0x7FFFFF00U;

// Desktop system colour indices 0 to 30 and the palette entries that play the same part. Index 25
// has no colour; the desktop and scroll-bar colours have no role of their own and take the nearest
// one.
constexpr std::array<std::optional<PaletteEntry>, 31> kSystemColors = {{
    PaletteEntry{QPalette::Active, QPalette::Midlight},           // 0 scroll bar
    PaletteEntry{QPalette::Active, QPalette::Dark},               // 1 desktop
    PaletteEntry{QPalette::Active, QPalette::Highlight},          // 2 active caption
    PaletteEntry{QPalette::Inactive, QPalette::Highlight},        // 3 inactive caption
    PaletteEntry{QPalette::Active, QPalette::Window},             // 4 menu
    PaletteEntry{QPalette::Active, QPalette::Base},               // 5 window background
    PaletteEntry{QPalette::Active, QPalette::Shadow},             // 6 window frame
    PaletteEntry{QPalette::Active, QPalette::WindowText},         // 7 menu text
    PaletteEntry{QPalette::Active, QPalette::Text},               // 8 window text
    PaletteEntry{QPalette::Active, QPalette::HighlightedText},    // 9 caption text
    PaletteEntry{QPalette::Active, QPalette::Button},             // 10 active border
    PaletteEntry{QPalette::Inactive, QPalette::Button},           // 11 inactive border
    PaletteEntry{QPalette::Active, QPalette::Dark},               // 12 application workspace
    PaletteEntry{QPalette::Active, QPalette::Highlight},          // 13 highlight
    PaletteEntry{QPalette::Active, QPalette::HighlightedText},    // 14 highlighted text
    PaletteEntry{QPalette::Active, QPalette::Button},             // 15 button face
    PaletteEntry{QPalette::Active, QPalette::Dark},               // 16 button shadow
    PaletteEntry{QPalette::Disabled, QPalette::Text},             // 17 grey text
    PaletteEntry{QPalette::Active, QPalette::ButtonText},         // 18 button text
    PaletteEntry{QPalette::Inactive, QPalette::HighlightedText},  // 19 inactive caption text
    PaletteEntry{QPalette::Active, QPalette::Light},              // 20 button highlight
    PaletteEntry{QPalette::Active, QPalette::Shadow},             // 21 3-D dark shadow
    PaletteEntry{QPalette::Active, QPalette::Midlight},           // 22 3-D light
    PaletteEntry{QPalette::Active, QPalette::ToolTipText},        // 23 info text
    PaletteEntry{QPalette::Active, QPalette::ToolTipBase},        // 24 info background
    std::nullopt,                                                 // 25 unused
    PaletteEntry{QPalette::Active, QPalette::Link},               // 26 hot-tracked item
    PaletteEntry{QPalette::Active, QPalette::Highlight},          // 27 active caption gradient
    PaletteEntry{QPalette::Inactive, QPalette::Highlight},        // 28 inactive caption gradient
    PaletteEntry{QPalette::Active, QPalette::Highlight},          // 29 menu highlight
    PaletteEntry{QPalette::Active, QPalette::Window},             // 30 menu bar
}};

bool IsSystemColor(OleColor value) {
    return (value & kSystemColorFlag) != 0;
}

}  // namespace

std::optional<PaletteEntry> SystemColorEntry(unsigned index) {
    if (index >= kSystemColors.size()) return std::nullopt;
    return kSystemColors[index];
}

bool IsValidOleColor(OleColor value) {
    if (!IsSystemColor(value)) return (value & 0xFF000000U) == 0;
    if ((value & kReservedBits) != 0) return false;
    return SystemColorEntry(value & kIndexMask).has_value();
}

std::optional<QColor> ResolveOleColor(OleColor value, const QPalette& palette) {
    if (!IsValidOleColor(value)) return std::nullopt;
    if (IsSystemColor(value)) {
        const PaletteEntry entry = *SystemColorEntry(value & kIndexMask);
        return palette.color(entry.group, entry.role);
    }
    return QColor(static_cast<int>(value & 0xFFU), static_cast<int>((value >> 8) & 0xFFU),
                  static_cast<int>((value >> 16) & 0xFFU));
}

OleColor ToOleColor(const QColor& color) {
    const QColor rgb = color.toRgb();
    return static_cast<OleColor>(rgb.red()) | (static_cast<OleColor>(rgb.green()) << 8) |
           (static_cast<OleColor>(rgb.blue()) << 16);
}

}  // namespace W5Controls
