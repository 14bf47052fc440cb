// The system's random numbers: the original drew them with the C library's
// rand(), whose range was 0..32767, and formulas such as (r + 1) / 32769
// rely on that range. qv_rand() keeps it on every platform.
#pragma once

#include <cstdint>

inline constexpr int QV_RAND_MAX = 32767;

// 0..32767 from a per-process generator (seeded once per process;
// thread-safe).
int qv_rand();
// Restarts the generator from a seed (tests that need repeatable draws).
void qv_srand(uint32_t seed);
