// The host's own thread.
//
// The host's geometry objects may be used only on the thread that attached
// the library (the stand-alone solver records its own solver thread). A
// worker that needs them sends a host-thread job code through the project's
// state method and waits there while the host calls the matching export
// back on its own thread; the stand-in host's state method answers with the
// export's outcome.
#pragma once

#include <cstdint>

// Records the calling thread as the host's thread.
void record_host_thread();
// Forgets the host's thread (the library is detached): no thread is the
// host's until the next record.
void forget_host_thread();
// True on the recorded host thread.
bool on_host_thread();

// Sends job `code` (QV_JOB_*) through the state method of the worker's
// project, then makes the monitor usable on the calling thread again. True
// when the host ran the job and it succeeded; false without a project or
// when the host reports a failure.
bool send_host_job(int32_t code);
