/*
 * Maps a tristate check box onto the console's setting values 0, 1 and 2. Code can set any of the
 * three states from a number or a stored text, while a click by the operator only moves between
 * ticked and unticked.
 */
#include "settingcheckbox.h"

#include "settingsrules.h"

namespace qel {

SettingCheckBox::SettingCheckBox(const QString& caption, QWidget* parent)
    : QCheckBox(caption, parent) {
    // Tristate must be on, or the greyed state for value 2 could not be set.
    setTristate(true);
}

int checkBoxValue(const QCheckBox* box) {
    switch (box->checkState()) {
        case Qt::Checked:
            return 1;
        case Qt::PartiallyChecked:
            return 2;
        default:
            return 0;
    }
}

int SettingCheckBox::value() const {
    return checkBoxValue(this);
}

bool SettingCheckBox::setValue(int value) {
    // The array is indexed by value, so its order must stay unticked, ticked, greyed.
    static constexpr Qt::CheckState states[] = {Qt::Unchecked, Qt::Checked, Qt::PartiallyChecked};
    if (value < 0 || value > 2) return false;
    setCheckState(states[value]);
    return true;
}

bool SettingCheckBox::setValueFromText(const QString& text) {
    const auto v = checkValueFromText(text);
    return v && setValue(*v);
}

void SettingCheckBox::nextCheckState() {
    // A click on a greyed box (2) gives 1, as on an unticked one; only 1 goes to 0.
    setValue(value() == 1 ? 0 : 1);
}

}  // namespace qel
