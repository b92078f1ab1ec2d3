#pragma once
#include <QCheckBox>

namespace qel {

// The value of any check box as the console keeps it: 0, 1, or 2 when grey.
int checkBoxValue(const QCheckBox* box);

// A settings check box holding 0 (unticked), 1 (ticked) or 2 (greyed). Code
// may set any of the three; a click by the operator only ticks or unticks.
// stateChanged (the box's Click) fires exactly when the value changes.
class SettingCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit SettingCheckBox(const QString& caption, QWidget* parent = nullptr);

    int value() const;
    // false, and nothing changes, for a value other than 0, 1 and 2.
    bool setValue(int value);
    // Sets the value a stored text gives; false, and nothing changes, for a
    // text that is no value of a box.
    bool setValueFromText(const QString& text);

protected:
    void nextCheckState() override;
};

}  // namespace qel
