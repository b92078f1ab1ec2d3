#pragma once
#include <QDateTime>
#include <cstdint>

namespace qel {

// Milliseconds on a monotonic clock, as an unsigned 32-bit counter that wraps
// (the platform's tick count). Tests put in their own source.
class TickSource {
public:
    virtual ~TickSource() = default;
    virtual uint32_t ticks() = 0;
};

TickSource& tickSource();
// Replaces the tick source; nullptr puts the monotonic clock back.
void setTickSource(TickSource* source);
inline uint32_t tickCount() { return tickSource().ticks(); }

// The wall clock (local time), so that tests can fix "now".
class WallClock {
public:
    virtual ~WallClock() = default;
    virtual QDateTime now() = 0;
};

WallClock& wallClock();
// Replaces the wall clock; nullptr puts the system clock back.
void setWallClock(WallClock* clock);
inline QDateTime currentDateTime() { return wallClock().now(); }

}  // namespace qel
