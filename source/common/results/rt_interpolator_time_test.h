// The interpolator overhead test of automated test runs ("interp_test"):
// at the chosen iteration it times a stencil build for every fluid cell and
// two interpolations per cell through the cache, and logs the times and the
// cache's statistics as "!VALUE" lines.
#pragma once

// After each iteration step.
void rt_interpolator_time_test();
