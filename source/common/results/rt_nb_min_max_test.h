// The nb-bricks min/max test of automated test runs ("nb_min_max_test"):
// after each step it finds, per subdomain, the cells of the smallest and the
// largest temperature, solid temperature, pressure, density and speed, and
// warns (once while the library is loaded) when the two lie in bricks that
// are face neighbours, which points at an oscillating solution.
#pragma once

#include <cstdint>

// After each iteration step.
void rt_nb_min_max_test();
// Once at the end of the run.
void rt_nb_min_max_report();
// The check of one subdomain's extremes; `jmin`/`jmax` are positions in the
// scanned cell list.
void rt_nb_min_max_check(const char* label, int32_t subdomain, double min, int32_t jmin, double max, int32_t jmax,
                         const struct CV* const* cells);
// Makes the test clean again (tests).
void rt_nb_min_max_reset();
