// The mesh generator's entry: run_cpt starts a capture run on a worker
// thread; the library's other exports pass the host's control codes and
// log lines to the run.
#pragma once

#include <cstdint>
#include <string>

#include "platform/export.h"

struct IUnknown;

// Starts a mesh generation for the host's project object. -1 or 0 when it
// fails before the worker starts (also -1 while a run is under way), 1
// once the worker runs.
QV_EXPORT int32_t run_cpt(IUnknown* host);
QV_EXPORT int32_t InitUserDLL3(void* application);
QV_EXPORT int32_t CalculationControlAction(int32_t code);
QV_EXPORT int32_t printf_export(const char16_t* text);

// Waits for the worker of the last run to end (library unload, tests).
void cpt_join_worker();
// The name the completion signal carries: the short host name and
// "_capture_is_finished".
std::wstring capture_signal_name();
