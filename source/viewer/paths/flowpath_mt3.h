// The particle paths of a batch on the worker pool: every worker takes the
// next start of the run, traces it into its own path with the run's
// options, and takes the next, until none is left. The options, the start
// records, the wall-condition table and the loaded field are only read
// while the workers run; each path is written by the one worker that took
// it, and its wall contributions stay with it until the caller merges them
// (MergeWallContributions) in path order.
#pragma once

#include <cstdint>
#include <vector>

#include "common/results/particle_records.h"

// One run of particle paths: the start records of the current batch, the
// options every path shares, the paths (results[i] traced from starts[i])
// and the queue position of the workers.
struct PS_RUN {
  FP_START* starts = nullptr;
  int32_t start_count = 0;
  PS_OPTIONS options;
  // Made by RunParticlePool and reused by the run's next batches; the
  // caller reads it between batches and destroys it (or the run does).
  std::vector<PS_PATH>* results = nullptr;
  int32_t next_index = 0;
  // Taken on the run's first batch: the workers keep the parameter-set
  // values met by one path for their next paths of this run (while the
  // field stays loaded).
  uint64_t store_key = 0;

  PS_RUN() = default;
  PS_RUN(const PS_RUN&) = delete;
  PS_RUN& operator=(const PS_RUN&) = delete;
  ~PS_RUN() { delete results; }
};

// Traces the run's starts on the pool (worker count from setting 109):
// gives the run's results one path per start (the previous batch's paths
// emptied and traced again, their rows' storage kept), gathers the
// field data and the project's unit conversions on this thread, clamps the
// maximum number of steps to 1,000,000 (with a log line), and returns when
// every path is traced. 1 on success; 0 when the run is already being
// served, the starts are missing or the pool cannot start (the pool is torn
// down).
int32_t RunParticlePool(PS_RUN* run);

// The workers the last RunParticlePool started.
int32_t particle_pool_last_worker_count();
