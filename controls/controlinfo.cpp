/*
 * Describes the three controls: their properties, their persisted exchange entries with defaults
 * for the current state version and for any other version, the properties set on a new control,
 * and their General page fields. It also loads, saves and initialises a control's Qt properties
 * from such a description. Each description is a function-local static returned by reference, so
 * its address is stable and callers can key on it. loadState reads entries by name and converts
 * them through toValueType, falling back to defaults. saveState returns name/value pairs in
 * exchange order. initNew applies the version defaults and then the newControl overrides.
 */
#include "controlinfo.h"

#include <cmath>
#include <limits>

namespace qel::controls {

namespace {

using V = ValueType;

// Narrows to short; every value passed here fits in 16 bits.
QVariant i16(int v) {
    return QVariant::fromValue(short(v));
}
QVariant f32(float v) {
    return QVariant::fromValue(v);
}

// A rectangle in dialog units. Labels are as wide as the room before their
// field.
QRect du(int x, int y, int w, int h) {
    // No unit conversion happens here; the numbers stay dialog units until the page lays them out.
    return QRect(x, y, w, h);
}

}  // namespace

// BackColor has no exchange entry, so it is never saved or loaded. Its second flag is false, so
// put leaves the control unmodified.
const ControlInfo& knobInfo() {
    static const ControlInfo info{
        "Knob",
        "Knob Control",
        {
            {1, "Min", V::Int16, true, true},
            {2, "Max", V::Int16, true, true},
            {3, "Position", V::Int16, true, true},
            {4, "UnitName", V::Text, true, true},
            {5, "Scale", V::Float, true, true},
            {6, "BackColor", V::Color, false, false},
        },
        {
            {"Min", V::Int16, i16(-10), i16(-10)},
            {"Max", V::Int16, i16(10), i16(10)},
            {"Position", V::Int16, i16(0), i16(0)},
            {"Scale", V::Float, f32(1.0f), f32(1.0f)},
            {"UnitName", V::Text, QString(), QString()},
        },
        {},
        {201,
         "General",
         {
             {216, PageField::Edit, V::Int16, "Minimum value:", du(7, 9, 56, 8), "Min",
              du(65, 7, 40, 14)},
             {217, PageField::Edit, V::Int16, "Maximum value:", du(6, 26, 57, 8), "Max",
              du(65, 23, 40, 14)},
             {227, PageField::Edit, V::Int16, "Start position:", du(6, 43, 57, 8), "Position",
              du(65, 39, 40, 14)},
             {231, PageField::Edit, V::Float, "Scale:", du(117, 10, 48, 8), "Scale",
              du(167, 7, 40, 14)},
             {232, PageField::Edit, V::Text, "Unit name:", du(117, 26, 48, 8), "UnitName",
              du(167, 23, 76, 14)},
         }},
    };
    return info;
}

// Min and Max default to 0 at the current version and to -10 and 10 at any other version. A new
// slider is then overridden to 0..100 with Position 50.
const ControlInfo& levelSliderInfo() {
    static const ControlInfo info{
        "LevelSlider",
        "LevelSlider Control",
        {
            {1, "Min", V::Int16, true, true},
            {2, "Max", V::Int16, true, true},
            {3, "Position", V::Int16, true, true},
            {4, "RulerTicks", V::Int16, true, true},
            {5, "Scale", V::Float, true, true},
            {6, "UnitName", V::Text, true, true},
        },
        {
            {"Min", V::Int16, i16(0), i16(-10)},
            {"Max", V::Int16, i16(0), i16(10)},
            {"Position", V::Int16, i16(0), i16(0)},
            {"RulerTicks", V::Int16, i16(10), i16(10)},
            {"Scale", V::Float, f32(1.0f), f32(1.0f)},
            {"UnitName", V::Text, QString(), QString()},
        },
        {{"Min", i16(0)}, {"Max", i16(100)}, {"Position", i16(50)}},
        {200,
         "General",
         {
             {226, PageField::Edit, V::Int16, "Minimum Value:", du(7, 9, 69, 8), "Min",
              du(78, 7, 40, 14)},
             {224, PageField::Edit, V::Int16, "Maximum Value:", du(7, 24, 69, 8), "Max",
              du(78, 22, 40, 14)},
             {225, PageField::Edit, V::Int16, "Ruler Ticks:", du(7, 40, 69, 8), "RulerTicks",
              du(78, 38, 40, 14)},
             {227, PageField::Edit, V::Int16, "Position:", du(131, 9, 47, 8), "Position",
              du(180, 7, 40, 14)},
             {231, PageField::Edit, V::Float, "Scale:", du(131, 25, 47, 8), "Scale",
              du(180, 23, 40, 14)},
             {232, PageField::Edit, V::Text, "Unit Name:", du(131, 40, 47, 8), "UnitName",
              du(180, 38, 63, 14)},
         }},
    };
    return info;
}

// The Static check box has an empty label rectangle; its text is carried by the field itself.
const ControlInfo& curveEditInfo() {
    static const ControlInfo info{
        "CurveEdit",
        "CurveEdit Control",
        {
            {1, "HorizontalLines", V::Int16, true, true},
            {2, "VerticalLines", V::Int16, true, true},
            {3, "Static", V::Bool, true, true},
        },
        {
            {"HorizontalLines", V::Int16, i16(0), i16(10)},
            {"VerticalLines", V::Int16, i16(0), i16(10)},
            {"Static", V::Bool, false, false},
        },
        {},
        {203,
         "General",
         {
             {238, PageField::Edit, V::Int16, "Horizontal Ruler Lines:", du(7, 9, 78, 8),
              "HorizontalLines", du(87, 7, 40, 14)},
             {239, PageField::Edit, V::Int16, "Vertical Ruler Lines:", du(7, 27, 78, 8),
              "VerticalLines", du(87, 24, 40, 14)},
             {240, PageField::CheckBox, V::Bool, "Static Curve", QRect(), "Static",
              du(7, 44, 55, 10)},
         }},
    };
    return info;
}

// Returns nullopt for an invalid input or a value that does not fit the type; the caller then
// keeps its default.
std::optional<QVariant> toValueType(const QVariant& v, ValueType type) {
    if (!v.isValid()) return std::nullopt;
    switch (type) {
        case ValueType::Int16: {
            bool ok = false;
            const qlonglong n = v.toLongLong(&ok);
            // For example, "-5" gives short -5, while "40000" parses but exceeds 32767 and is
            // rejected.
            if (!ok || n < -32768 || n > 32767) return std::nullopt;
            return QVariant::fromValue(short(n));
        }
        case ValueType::Float: {
            bool ok = false;
            const double d = v.toDouble(&ok);
            // NaN is rejected, and so is infinity, since its magnitude exceeds float max; 1e39 is
            // also rejected, while 3.5 becomes 3.5f.
            if (!ok || std::isnan(d) || std::fabs(d) > std::numeric_limits<float>::max())
                return std::nullopt;
            return QVariant::fromValue(float(d));
        }
        case ValueType::Bool:
            // A string accepts true or false in any case, or "1", "-1" and "0"; anything else,
            // such as "yes", is rejected. Non-string input uses toBool.
            if (v.typeId() == QMetaType::QString) {
                const QString s = v.toString().trimmed();
                if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || s == "-1" ||
                    s == "1")
                    return QVariant(true);
                if (s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || s == "0")
                    return QVariant(false);
                return std::nullopt;
            }
            return QVariant(v.toBool());
        case ValueType::Text:
            // Any value is accepted as text.
            return QVariant(v.toString());
        case ValueType::Color: {
            bool ok = false;
            const qulonglong n = v.toULongLong(&ok);
            if (!ok || n > 0xFFFFFFFFull) return std::nullopt;
            return QVariant::fromValue(uint(n));
        }
    }
    // Reached only for a type outside the enum.
    return std::nullopt;
}

void loadState(QObject& control, const ControlInfo& info, std::uint32_t version,
               const StateReader& read) {
    for (const ExchangeEntry& e : info.exchange) {
        // At any other version the stored values are ignored and every entry gets
        // otherVersionDefault.
        QVariant value = e.otherVersionDefault;
        // At the current version, an entry missing from storage or failing conversion falls back
        // to versionDefault. For example, a slider Max stored as "abc" loads as 0.
        if (version == kStateVersion) {
            value = e.versionDefault;
            if (const std::optional<QVariant> stored = read(e.name))
                if (const std::optional<QVariant> typed = toValueType(*stored, e.type))
                    value = *typed;
        }
        // Every entry is set, present or not, so no earlier value survives a load.
        control.setProperty(e.name, value);
    }
}

QList<std::pair<QString, QVariant>> saveState(const QObject& control, const ControlInfo& info) {
    QList<std::pair<QString, QVariant>> out;
    // Stores the properties' current values as they are, without conversion, in exchange order.
    for (const ExchangeEntry& e : info.exchange)
        out.append({QString::fromLatin1(e.name), control.property(e.name)});
    return out;
}

void initNew(QObject& control, const ControlInfo& info) {
    // newControl runs second so it overrides the defaults; a new slider's Max ends at 100, not 0.
    for (const ExchangeEntry& e : info.exchange) control.setProperty(e.name, e.versionDefault);
    for (const auto& [name, value] : info.newControl) control.setProperty(name, value);
}

}  // namespace qel::controls
