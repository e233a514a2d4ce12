#include "window/menu_marks.h"

#include <QAction>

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

}  // namespace q8
