/*
 * Each mark is kept twice, in the item's checked state, which a click flips, and in a property
 * written by SetMenuChecked, from which the triggered handler restores it.
 */
#include "settings/menu_marks.h"

#include <QAction>

#include "settings/main_window_controls.h"

namespace q8 {

namespace {

constexpr char kMarkProperty[] = "q8Checked";

}  // namespace

void MarkUnderProgramControl(QAction* item, bool checked) {
    item->setCheckable(true);
    SetMenuChecked(item, checked);
    // Choosing a checkable item toggles it; the mark goes back to what the program set.
    QObject::connect(item, &QAction::triggered, item,
                     [item] { item->setChecked(item->property(kMarkProperty).toBool()); });
}

void SetMenuChecked(QAction* item, bool checked) {
    item->setProperty(kMarkProperty, checked);
    item->setChecked(checked);
}

bool MenuChecked(const QAction* item) {
    return item->isChecked();
}

void ShowFramingMarks(const MainWindowControls& controls, std::int32_t protocol) {
    // A protocol other than 0 or 1 leaves both items unmarked.
    SetMenuChecked(controls.mnuSettingsCommunicationsModeModbus, protocol == 1);
    SetMenuChecked(controls.mnuSettingsCommunicationsModeStandard, protocol == 0);
}

void ShowBaudRateMark(const MainWindowControls& controls, std::int32_t code) {
    for (std::size_t i = 0; i < controls.mnuSettingsBaudRateSelect.size(); ++i) {
        // Code 2 marks the third entry and clears the others; a code outside the list, such as -1,
        // clears them all.
        SetMenuChecked(controls.mnuSettingsBaudRateSelect[i], static_cast<std::int32_t>(i) == code);
    }
}

}  // namespace q8
