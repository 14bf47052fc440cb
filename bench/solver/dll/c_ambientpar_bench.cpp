// Indata over every cell of a box mesh with constant initial parameters
// (pressure and temperature, a velocity, turbulence by intensity and
// length) in one region of ideal-gas air, beside a plain loop that copies
// one precomputed state into every cell. "checksum" sums the cells'
// pressures, so that a fast but wrong change shows.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/substance.h"
#include "common/runtime/m_alloc.h"
#include "hostapi/IQVDependency.h"
#include "solver/core/box_cells.h"
#include "solver/dll/c_ambientpar.h"
#include "solver/fakes/fake_items.h"

namespace {

constexpr int32_t kSide = 32;  // cells per axis

// The mesh, the air and the project data of the run; kept for the whole
// program, as a run keeps them.
struct SIndataSetup {
  std::unique_ptr<coretest::BoxCells> cells;
  std::vector<CV*> list;

  SIndataSetup() {
    substance_reset();
    FSubst = alloc_fluid_substances(1);
    nFSubst = nSpecies = 1;
    FSubst[0].gamma = 1.4;
    FSubst[0].M = 0.028964;
    FSubst[0].c0 = 1.4 * R_GAS / (0.4 * 0.028964);
    coretest::SBoxCellsSetup box;
    box.n[0] = box.n[1] = box.n[2] = kSide;
    cells = std::make_unique<coretest::BoxCells>(box);
    SUBDOMAIN& sd = cells->record(0);
    sd.NC = 1;
    sd.first_species = 8;
    sd.first_turb = 6;
    sd.turb_model = 0;
    sd.n_active = 9;
    FSubdomainSubst = static_cast<FLUID_SUBST***>(m_calloc(1, sizeof(FLUID_SUBST**), mem__substance__FSubdomainSubst));
    FSubdomainSubst[0] = static_cast<FLUID_SUBST**>(m_calloc(1, sizeof(FLUID_SUBST*), mem__substance__FSubdomainSubst));
    FSubdomainSubst[0][0] = &FSubst[0];
    g_pProjectData = new ProjectData();
    g_pProjectData->initialData = std::make_unique<CInitialData>();
    CInitialData& d = *g_pProjectData->initialData;
    d.thermoChoice = kGivenPressureTemperature;
    d.velocityChoice = kGivenVelocity;
    d.turbulenceChoice = kTurbulenceIntensityLength;
    const std::pair<int32_t, double> values[] = {{0, 101325.0}, {1, 293.2}, {100, 1.5}, {201, 2.0}, {202, 0.001}};
    for (const auto& [id, value] : values) d.AddParam(new intaketest::Param(id, 0, value));
    for (int32_t k = 0; k < kSide; ++k)
      for (int32_t j = 0; j < kSide; ++j)
        for (int32_t i = 0; i < kSide; ++i) list.push_back(cells->cell(i, j, k));
  }
};

SIndataSetup& setup() {
  static SIndataSetup s;
  return s;
}

void BM_Indata(benchmark::State& state) {
  SIndataSetup& s = setup();
  double checksum = 0.0;
  for (auto _ : state) {
    checksum = 0.0;
    for (CV* cv : s.list) {
      double dst[kStateSize] = {};
      Indata(cv, dst);
      checksum += dst[0];
    }
    benchmark::DoNotOptimize(checksum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.list.size()));
  state.counters["checksum"] = checksum;
}
BENCHMARK(BM_Indata)->Unit(benchmark::kMillisecond);

void BM_PlainCopy(benchmark::State& state) {
  SIndataSetup& s = setup();
  double one[kStateSize] = {};
  Indata(s.list[0], one);
  double checksum = 0.0;
  for (auto _ : state) {
    checksum = 0.0;
    for (CV* cv : s.list) {
      double dst[kStateSize] = {};
      for (int i = 0; i < cv->subdomain->n_active; ++i) dst[i] = one[i];
      benchmark::DoNotOptimize(dst);
      checksum += dst[0];
    }
    benchmark::DoNotOptimize(checksum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.list.size()));
  state.counters["checksum"] = checksum;
}
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
