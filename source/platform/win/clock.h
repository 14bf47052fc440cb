// Clocks: a millisecond clock for the figures the system takes with clock()
// (1000 ticks a second), the tick count, and the high-resolution counter.
#pragma once

#include <cstdint>

#include "platform/win/wintypes.h"

inline constexpr DWORD INFINITE = 0xFFFFFFFF;

DWORD GetTickCount();  // milliseconds, wraps after 49.7 days
ULONGLONG GetTickCount64();
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);  // counts a second
void Sleep(DWORD milliseconds);

namespace qv {

// Milliseconds since this module started (monotonic).
int64_t clock_ms();

}  // namespace qv
