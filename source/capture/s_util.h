// The capture's CPU clock of a run and its configuration file
// "cpt_config.txt" (read on the host's thread before the worker starts).
#pragma once

#include <cstdint>

// CPU seconds of the current run: 0 at the first call of a run.
int32_t cpt_cpu_time();
// Sends the CPU seconds to the host monitor (notice 30) when they changed.
void cpt_report_cpu_time();

// Settings of the configuration file; their values at library load, and
// the two that every reading resets first (see read_cpt_config).
struct SCaptureConfig {
  int32_t advanced0 = 1;          // Advanced_options I[0]: kept, read by nothing
  int32_t channel_step1 = 1;      // I[2]: first step of each channel refinement iteration
  int32_t channel_step2 = 1;      // I[3]: second step
  int32_t volref_openings = 1;    // I[4]: volume refinement on openings
  int32_t channel_test = 1;       // I[5]: variant of the per-brick channel test
  int32_t level_limit = -1;       // I[6]: override of the refinement-level limit, -1 none
  int32_t stamp_passes = 0;       // I[7]: stamp bricks whose channel test gave nothing
  int32_t xstack_test = 0;        // xstack_test I[0]: run the x-stack test after meshing
};
extern SCaptureConfig CaptureConfig;

// Reads "cpt_config.txt" from the model document's folder or, when there
// is none, the files "cpt_test*" there read as one (assembled in the
// process's private folder, never in the user's). Silent on every failure.
void read_cpt_config();

// Restores the load-time values (tests).
void s_util_reset();
