// The iteration-memory test of automated test runs: around the steps of two
// chosen iterations ("iter_mem_test" I[1] and I[2]) the allocator's memory
// watcher is switched on and, after the step, reports the memory held,
// framed by the lines a test harness searches for.
#pragma once

// Before each iteration step.
void rt_iter_mem_test_begin();
// After each iteration step (the iteration counter already advanced).
void rt_iter_mem_test();
