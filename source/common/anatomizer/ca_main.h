// The anatomizer's instance and entry points: create it before a topology
// collection or a cv matcher's life, run it on bricks, free it at the end.
//
// The instance is shared: a cv matcher may create and free it while a
// topology build holds it, so creation and freeing keep a use count and
// only the last free releases it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "common/anatomizer/ca_c_brickanatomizer.h"

struct BRICK;
struct SBrickGeom;

extern "C" {
void anatomizer_create_instance();
void anatomizer_free_instance();
// Anatomizes the brick with the topology options, stores the result in its
// slot and writes the status into its status byte; the status (-1 solid,
// 0 fluid, 1 cut, 2 cut through corrected crossings), or -3 when no
// instance exists or the run ran out of memory.
int32_t anatomizer_run_on_brick(BRICK* brick, int32_t* merge_request, SAnatomStat* stat);
}

// Anatomizes the brick with `an` (the calling thread's g_pAnatomizer) and
// the topology options, as anatomizer_run_on_brick does, but stores the
// result in `slot` (which reads -2) and leaves the brick as it is: the
// status, or -3 when the run ran out of memory.
int32_t anatomizer_run_into(CBrickAnatomizer* an, const BRICK* brick, SBrickGeom* slot, SAnatomStat* stat);

// Instances for the threads that anatomize bricks ahead of a build's loop:
// each thread that asks gets one of its own, set up like the lead
// instance; the team frees them all.
class CAnatomizerTeam {
 public:
  explicit CAnatomizerTeam(const CBrickAnatomizer& lead);
  CAnatomizerTeam(const CAnatomizerTeam&) = delete;
  CAnatomizerTeam& operator=(const CAnatomizerTeam&) = delete;
  ~CAnatomizerTeam();

  // The calling thread's instance, made on its first call; null when
  // memory ran out.
  CBrickAnatomizer* Member();

 private:
  const CBrickAnatomizer& lead_;
  const uint64_t id_;
  std::mutex lock_;  // guards members_
  std::vector<std::unique_ptr<CBrickAnatomizer>> members_;
};

// The module-wide scratch polygon (points of 3 doubles) and its capacity.
extern double* pAnatomPolygon;
extern int32_t nAnatomPolygon;
