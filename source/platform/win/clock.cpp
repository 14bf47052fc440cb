/*
 * Readings come from one monotonic nanosecond counter, scaled down to milliseconds where needed,
 * so setting the system's wall clock does not shift them.
 */
#include "platform/win/clock.h"

#include <time.h>

#include <chrono>
#include <thread>

namespace {

int64_t monotonic_ns() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

const int64_t module_start_ns = monotonic_ns();

}  // namespace

namespace qv {

int64_t clock_ms() { return (monotonic_ns() - module_start_ns) / 1000000; }

}  // namespace qv

ULONGLONG GetTickCount64() { return static_cast<ULONGLONG>(monotonic_ns() / 1000000); }

// The cast keeps the low 32 bits, so 4294967296 ms reads as 0; unsigned subtraction still gives
// intervals across the wrap.
DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (!count) return FALSE;
  count->QuadPart = monotonic_ns();
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (!frequency) return FALSE;
  frequency->QuadPart = 1000000000;
  return TRUE;
}

void Sleep(DWORD milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
