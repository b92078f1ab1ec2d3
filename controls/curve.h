#pragma once
// The curve editor's point list: points over the unit square in order of x,
// inserted in place; evaluation by straight segments, the end segments
// extended; and the mapping to and from a plot rectangle.

#include "gdisurface.h"

#include <QPoint>
#include <cstdint>
#include <list>

namespace qel::controls {

struct CurvePoint {
    float x = 0, y = 0;
    friend bool operator==(const CurvePoint&, const CurvePoint&) = default;
};

class Curve {
public:
    using Points = std::list<CurvePoint>;
    using Iterator = Points::iterator;

    // A new curve runs from (0, 0) to (1, 1).
    Curve() { resetToDefault(); }

    const Points& points() const { return m_points; }
    Iterator begin() { return m_points.begin(); }
    Iterator end() { return m_points.end(); }
    int count() const { return int(m_points.size()); }
    bool isFirst(Iterator it) const { return it == m_points.begin(); }
    bool isLast(Iterator it) const { return !m_points.empty() && it == std::prev(m_points.end()); }

    // Stores (x, y) clamped to 0..1; the place is found with the unclamped
    // x: appended when the curve is empty or x lies beyond the last point,
    // otherwise before the first point from the second on whose x is at
    // least x (before the last at the latest). With a NaN nothing is added
    // and end() is returned.
    Iterator addPoint(float x, float y);
    // Straight segments; beyond the points the end segments go on. Equal x
    // gives the left point's y, an empty curve 0, a single point its y.
    float evaluateAt(float fX) const;
    // The point at nIndex (a negative index gives the first); false with the
    // outputs untouched when there is no such point.
    bool getPoint(int nIndex, float& fX, float& fY) const;
    std::int16_t getNumberOfPoints() const;
    // The first point in list order within 4 pixels on both axes, or end().
    Iterator hitTest(int px, int py, const gdi::Rect& plot);
    Iterator remove(Iterator it) { return m_points.erase(it); }
    void clear() { m_points.clear(); }
    void resetToDefault();

private:
    Points m_points;
};

// Where a point is drawn in the plot rectangle.
QPoint screenPosition(const CurvePoint& p, const gdi::Rect& plot);

}  // namespace qel::controls
