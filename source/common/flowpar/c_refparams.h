// The reference values that the wall coefficients divide by: a reference
// pressure, a reference value for wall faces (the reference velocity of the
// friction and heat-transfer coefficients) and a reference density, each a
// constant given in the project or a local value. The getters collect from
// the project lazily on first use; CRefParams::Free makes them collect again.
#pragma once

#include <cstdint>

struct FACE_W;
struct IQVProject;

// Selection bits of CollectRefParams.
inline constexpr int32_t REFPAR_FACES = 1;
inline constexpr int32_t REFPAR_PRESSURE = 2;
inline constexpr int32_t REFPAR_WALL = 4;
inline constexpr int32_t REFPAR_DENSITY = 8;
inline constexpr int32_t REFPAR_ALL = 15;

class CRefParams {
 public:
  CRefParams() = default;
  ~CRefParams() { Free(); }
  CRefParams(const CRefParams&) = delete;
  CRefParams& operator=(const CRefParams&) = delete;

  double GetWallTref(const FACE_W* face);
  double GetTref(const double* state);
  void Free();

  double* pdblWallTref = nullptr;  // per real-wall face, by its fid_frw index
  int32_t hasRefPressure = 0;      // parameter 1098 is set
  double refPressure = 0.0;
  // Parameters 1099 and 1102 each keep their own flag: one shared flag would
  // let a project that sets only the density make every wall value 0.
  int32_t hasWallConstant = 0;
  double wallConstant = 0.0;
  int32_t hasDensityConstant = 0;
  double densityConstant = 0.0;
  uint8_t stale = 1;               // no collection has run since start or Free
};
extern CRefParams RefParams;

// Collects the parameters selected by `mask` from the run's project; 1 on
// success, 0 without a project or when the collection failed.
int32_t CollectRefParams(int32_t mask);
// The project the collection asks; unset, the host channel's project.
void refparams_set_project(IQVProject* project);
// The results library's form of the collection: it answers 0 without
// asking the project while `has_results` answers 0 (no results loaded), and
// it moves no arrays to swap files around the collection. Null restores
// the solver's form.
using refparams_results_fn = int32_t (*)();
void refparams_set_results_gate(refparams_results_fn has_results);
