/*
 * Supplies the two clocks the rest of the code reads: a monotonic millisecond count and local wall
 * time. Each can be replaced through a global pointer, which is not owned. While that pointer is
 * null, the built-in clock answers; it is created on first use.
 */
#include "ticksource.h"

#include <QElapsedTimer>

namespace qel {
namespace {

class MonotonicTicks final : public TickSource {
public:
    MonotonicTicks() { m_timer.start(); }
    // elapsed() counts 64-bit milliseconds from the first tickSource() call. The cast keeps the
    // low 32 bits, so the count wraps after 4294967296 ms, about 49.7 days.
    uint32_t ticks() override { return static_cast<uint32_t>(m_timer.elapsed()); }

private:
    QElapsedTimer m_timer;
};

class SystemClock final : public WallClock {
public:
    QDateTime now() override { return QDateTime::currentDateTime(); }
};

TickSource* g_ticks = nullptr;
WallClock* g_clock = nullptr;

}  // namespace

TickSource& tickSource() {
    // The built-in clock is constructed on the first call, even when an override is already set.
    static MonotonicTicks monotonic;
    return g_ticks ? *g_ticks : monotonic;
}

void setTickSource(TickSource* source) { g_ticks = source; }

WallClock& wallClock() {
    static SystemClock system;
    return g_clock ? *g_clock : system;
}

void setWallClock(WallClock* clock) { g_clock = clock; }

}  // namespace qel
