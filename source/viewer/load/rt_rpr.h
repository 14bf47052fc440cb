// Run-time diagnostics of the results library for support work. With
// QVSUPPORT defined when the library is loaded (or set_QVSUPPORT), the
// library reads "rpr_config.txt" from the folder of the bound project and
// routes its log to "rpr_log.txt" there. The file can switch on function
// profiling and memory counting; memory counting adds a status report
// after every action and a leak warning when the library is unloaded.
#pragma once

#include <cstdint>
#include <string>

struct SConfigBlock;

// The bound project's folder (stored form), or empty without a project.
std::wstring rt_rpr_project_folder();
// The configuration step: only while the diagnostic flag is set and a
// project folder is known; the file is parsed at most once per instance,
// the log follows the project at every call.
void rt_rpr_read_config();
// Callback of the "mem_counting_test" block.
void rt_rpr_mem_counting_cb(SConfigBlock* block);
// The memory-test report: mode 1 at unload (status and leak lines), any
// other mode after an action (a "MemTestOutput" log block).
void rt_rpr_mem_test_output(int32_t mode);
// Back to the state at load (tests).
void rt_rpr_reset();
