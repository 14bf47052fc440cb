// The finite test of automated test runs: when the test configuration
// ("finite_test") names allocation owners, every array of those owners is
// searched for infinities and NaNs when it is freed; the first finding is
// logged as a "Test_Name: WARNING:" line and the final report writes the OK
// line only when nothing was found. The tracked allocator calls the check
// through its free hook.
#pragma once

#include <cstdint>

// Checks a freed block of a listed owner as size / 8 doubles.
void rt_finite_test(const char* owner, const void* block, uint32_t size);
// Called once after all solver arrays were freed.
void rt_finite_test_report();
// The allocator's free hook when the test is switched on.
void rt_finite_test_install();

// Makes the test clean again (tests; the run itself never resets it).
void rt_finite_test_reset();
