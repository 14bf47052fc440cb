// The project data of a run on plain water: a fresh project with its
// initial-condition record and one predefined fluid substance, "Water".
// The caller owns and frees both, as the run's own release would.
#pragma once

#include <memory>

#include "common/properties/substance.h"
#include "solver/dll/c_ProjectStructFunc.h"
#include "solver/dll/c_ambientpar.h"
#include "solver/dll/s_global.h"

namespace coretest {

inline void start_water_project() {
  g_pProjectData = new ProjectData();
  g_pProjectData->initialData = std::make_unique<CInitialData>();
  FSubst = alloc_fluid_substances(1);
  nFSubst = 1;
  *FSubst[0].name = L"Water";
  FSubst[0].kind = 100;
  FSubst[0].predefined = 1;
  nSpecies = 1;
}

}  // namespace coretest
