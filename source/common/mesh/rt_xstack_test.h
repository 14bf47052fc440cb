// The x-stack test of automated test runs: once per run, after the mesh is
// read, every brick's corners are checked against the rays of the
// coordinate stack; a brick whose three rays through a corner disagree on
// whether it is solid fails the test. No configuration block switches it
// on: a developer sets the switch.
#pragma once

#include <cstdint>

// 1 runs the test; off by default.
extern uint8_t rt_xstack_test_switch;

// Logs "Test_Name: OK: xstack_test." or, at the first brick that fails,
// "Test_Name: WARNING: xstack_test.".
void rt_xstack_test();
