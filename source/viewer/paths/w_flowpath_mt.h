// Flow trajectories on the worker pool: the exported FlowPath_mt traces
// every start point of a FLOW_PATH request on (setting 109 + 1, at most 64)
// worker threads, each taking the next untraced trajectory, then writes the
// flow-path file when asked; FREE_FlowPath_mt releases the results.
//
// One request at a time per library instance: a call that arrives while
// another is running is refused and leaves both requests as they are.
// Everything the workers share (parameter values over the field, the model
// wall triangles) is made present on the caller's thread before they start,
// so the workers only read shared data.
#pragma once

#include <cstdint>

#include "platform/export.h"

struct FLOW_PATH;

extern "C" {
// 1 when the trajectories were traced (a file that cannot be written does
// not change that); 0 when the request is refused (another call running,
// bad particle-mode inputs), the pool cannot start, or an exception ends
// the call, each with the line "Error in FlowPath_mt() <file>(<line>)" in
// the log. The trajectory vector exists after every return that made it,
// so the caller always calls FREE_FlowPath_mt.
QV_EXPORT int32_t FlowPath_mt(FLOW_PATH* request);
// Destroys the trajectories and their vector, then the options' owned
// arrays and particle dependencies; harmless twice.
QV_EXPORT void FREE_FlowPath_mt(FLOW_PATH* request);
}

// The worker count of the last call that started its pool (tests).
int32_t flowpath_mt_last_worker_count();

// Tests: called by a worker before it traces trajectory `index` (null:
// nothing), so a test can hold a call while it makes a second one.
extern void (*FlowPathTraceHook)(int32_t index);
