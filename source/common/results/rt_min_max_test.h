// The min/max test of automated test runs ("min_max_test"): after the
// chosen step (or every step) it logs the current range of every flow
// parameter the results library shows, read from the library's own
// visualization parameters. Also the driver of the end-of-step tests.
#pragma once

// After each iteration step (the counter already advanced).
void rt_min_max_test();
// After each iteration step: the min/max test, then the nb-bricks test.
void rt_end_of_step_tests();
