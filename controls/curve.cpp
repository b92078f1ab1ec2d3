/*
 * Keeps the points in a linked list ordered by x, so inserting or removing one point leaves
 * iterators to the others valid; the editor relies on this while it holds a point. Placement,
 * evaluation and hit testing each walk the list from the front.
 */
#include "curve.h"

#include "rangemath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qel::controls {

namespace {
float unit(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}
}  // namespace

void Curve::resetToDefault() {
    m_points = {{0.0f, 0.0f}, {1.0f, 1.0f}};
}

Curve::Iterator Curve::addPoint(float x, float y) {
    if (std::isnan(x) || std::isnan(y)) return m_points.end();
    // The clamped point is stored, but the raw x picks its place: with (0,0),(1,1), adding (1.5,
    // 0.2) is appended as (1, 0.2) after the old last point.
    const CurvePoint p{unit(x), unit(y)};
    if (m_points.empty() || x > m_points.back().x) return m_points.insert(m_points.end(), p);
    // From the second point on; a single point gets the new one before it.
    auto it = std::next(m_points.begin());
    const auto last = std::prev(m_points.end());
    if (it == m_points.end()) it = last;
    while (it != last && it->x < x) ++it;
    return m_points.insert(it, p);
}

float Curve::evaluateAt(float fX) const {
    if (m_points.empty()) return 0.0f;
    if (m_points.size() == 1) return m_points.front().y;
    auto p = std::next(m_points.begin());
    const auto last = std::prev(m_points.end());
    while (p != last && p->x < fX) ++p;
    const auto q = std::prev(p);
    if (p->x == q->x) return q->y;
    // Beyond the ends, q and p are the outer pair, so the formula extrapolates: for (0,0),(1,1)
    // and fX = 2 it gives 0 + 1 * 2 / 1 = 2.
    return q->y + (p->y - q->y) * (fX - q->x) / (p->x - q->x);
}

bool Curve::getPoint(int nIndex, float& fX, float& fY) const {
    if (m_points.empty() || nIndex >= count()) return false;
    auto it = m_points.begin();
    for (int i = 0; i < nIndex; ++i) ++it;
    fX = it->x;
    fY = it->y;
    return true;
}

std::int16_t Curve::getNumberOfPoints() const {
    // Saturates, so a longer list reports 32767 instead of wrapping.
    return std::int16_t(std::min<std::size_t>(m_points.size(), 32767));
}

Curve::Iterator Curve::hitTest(int px, int py, const gdi::Rect& plot) {
    for (auto it = m_points.begin(); it != m_points.end(); ++it) {
        // Screen place of the point, with y counted up from plot.bottom; the distances are taken
        // in 64 bits, so a saturated coordinate cannot overflow.
        const int sx = truncSaturated(float(plot.right - plot.left) * it->x + float(plot.left));
        const int sy = truncSaturated(float(plot.bottom) - float(plot.bottom - plot.top) * it->y);
        if (std::abs(std::int64_t(sx) - px) <= 4 && std::abs(std::int64_t(sy) - py) <= 4) return it;
    }
    return m_points.end();
}

QPoint screenPosition(const CurvePoint& p, const gdi::Rect& plot) {
    return QPoint(plot.left + truncSaturated(float(plot.right - plot.left) * p.x),
                  plot.bottom - truncSaturated(float(plot.bottom - plot.top) * p.y));
}

}  // namespace qel::controls
