#pragma once
// What a host wrapper needs to know of each control besides its widget:
// the properties with their dispatch ids, the persisted state in exchange
// order with its defaults (version 1.0 and any other version), what a new
// control starts from, and the fields of its property page. Properties are
// read and written by name through the widgets' Qt properties.

#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace qel::controls {

enum class ValueType { Int16, Float, Bool, Text, Color };

struct PropertyInfo {
    int dispid;
    const char* name;
    ValueType type;
    bool persisted;
    bool marksModified;  // a put by the host marks the control modified
};

struct ExchangeEntry {
    const char* name;
    ValueType type;
    QVariant versionDefault;       // a version 1.0 state lacking the entry
    QVariant otherVersionDefault;  // any state of another version
};

struct PageField {
    enum Kind { Edit, CheckBox };
    int id;
    Kind kind;
    ValueType type;
    const char* label;  // a check box's own text
    QRect labelRect;    // dialog units; empty for a check box
    const char* property;
    QRect fieldRect;  // dialog units
};

struct PageInfo {
    int dialogId;
    const char* caption;
    QList<PageField> fields;
};

struct ControlInfo {
    const char* className;  // the coclass: "Knob"
    const char* typeName;   // "Knob Control"
    QList<PropertyInfo> properties;
    QList<ExchangeEntry> exchange;
    // A new control: the version 1.0 defaults, then these.
    QList<std::pair<const char*, QVariant>> newControl;
    PageInfo page;
};

const ControlInfo& knobInfo();
const ControlInfo& levelSliderInfo();
const ControlInfo& curveEditInfo();

// The state version these controls write: 1.0 as major << 16 | minor.
constexpr std::uint32_t kStateVersion = 0x00010000;

// A value converted to a property's type; nullopt when it does not fit
// (not a number, outside 16 bits, beyond float).
std::optional<QVariant> toValueType(const QVariant& v, ValueType type);

// Reads a stored entry by name; nullopt when the state lacks it.
using StateReader = std::function<std::optional<QVariant>(const char* name)>;

// Loads a state: from version 1.0 each entry, or its default when missing
// or not convertible; from any other version the other-version defaults
// whatever is stored. A put the control refuses keeps its value.
void loadState(QObject& control, const ControlInfo& info, std::uint32_t version,
               const StateReader& read);
// The persisted properties in exchange order.
QList<std::pair<QString, QVariant>> saveState(const QObject& control, const ControlInfo& info);
// What a newly created control starts from.
void initNew(QObject& control, const ControlInfo& info);

}  // namespace qel::controls
