// Evaluations per second of the equation of state and the property
// functions that the solver calls per cell. Each benchmark sums its results
// into the "checksum" counter so that a fast but wrong change shows.
#include <benchmark/benchmark.h>

#include <cmath>

#include "common/mesh/3d_brick.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/b_pgv.h"
#include "common/properties/substance.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/runtime/m_alloc.h"

namespace {

// One gas region of two species (air and carbon dioxide) with one cell,
// a viscosity table on the first species.
struct SGasSetup {
  SUBDOMAIN region{};
  CV cell{};
  double state[32] = {};
  double centre[4] = {1.0, 0.0, 0.0, 0.0};

  SGasSetup() {
    substance_reset();
    gaspar_reset();
    FSubst = alloc_fluid_substances(2);
    nFSubst = 2;
    nSpecies = 2;
    const double gamma[2] = {1.4, 1.3}, M[2] = {0.028966, 0.044}, mu[2] = {1.8e-5, 1.5e-5};
    for (int i = 0; i < 2; ++i) {
      FSubst[i].gamma = gamma[i];
      FSubst[i].M = M[i];
      FSubst[i].mju0 = mu[i];
      FSubst[i].ltf0 = 0.025;
      FSubst[i].c0 = gamma[i] * R_GAS / ((gamma[i] - 1.0) * M[i]);
    }
    // Sutherland viscosity of air tabulated every 10 K from 200 to 2000 K.
    const int n = 181;
    m_alloc_array_8(n, &FSubst[0].t_arr_mju, mem__w_input2__FSubst_t_arr_mju);
    m_alloc_array_8(n, &FSubst[0].mju_arr, mem__w_input2__FSubst_mju_arr);
    for (int k = 0; k < n; ++k) {
      FSubst[0].t_arr_mju[k] = 200.0 + 10.0 * k;
      FSubst[0].mju_arr[k] = pgv_sutherland(200.0 + 10.0 * k);
    }
    FSubst[0].n_mju = n;
    region.NC = 2;
    region.first_species = 8;
    region.slot_T = 10;
    nSubdom = 1;
    Subdom = &region;
    FSubdomainSubst = static_cast<FLUID_SUBST***>(m_calloc(1, sizeof(FLUID_SUBST**), mem__substance__FSubdomainSubst));
    FSubdomainSubst[0] = static_cast<FLUID_SUBST**>(m_calloc(2, sizeof(FLUID_SUBST*), mem__substance__FSubdomainSubst));
    FSubdomainSubst[0][0] = &FSubst[0];
    FSubdomainSubst[0][1] = &FSubst[1];
    set_subdom_cp_const(this);
    cell.subdomain = &region;
    cell.U = state;
    cell.partial = -1;
  }
  ~SGasSetup() {
    substance_reset();
    Subdom = nullptr;
    nSubdom = 0;
  }
};

// Inputs cycled by every benchmark: 1024 temperatures from 300 K to 1500 K
// and the matching energies per volume of air at 1.2 kg/m3.
constexpr int kInputs = 1024;
double input_T(int i) { return 300.0 + 1200.0 * i / (kInputs - 1); }

// Times f over the cycled inputs and reports the checksum of one full
// cycle, computed apart from the timing so that it does not depend on the
// iteration count.
template <class F>
void run(benchmark::State& st, F f) {
  int i = 0;
  for (auto _ : st) {
    benchmark::DoNotOptimize(f(i));
    i = (i + 1) & (kInputs - 1);
  }
  double sum = 0.0;
  for (int k = 0; k < kInputs; ++k) sum += f(k);
  st.SetItemsProcessed(st.iterations());
  st.counters["checksum"] = sum;
}

void BM_EosTemperature(benchmark::State& st) {
  SGasSetup setup;
  const double species[2] = {0.84, 0.36};
  run(st, [&](int i) { return calc_T_comp(2.0e5 + 100.0 * i, 1.2, species, nullptr); });
}
BENCHMARK(BM_EosTemperature);

void BM_EosPressure(benchmark::State& st) {
  SGasSetup setup;
  const double species[2] = {0.84, 0.36};
  run(st, [&](int i) { return calc_P_comp(2.0e5 + 100.0 * i, 1.2, species, nullptr); });
}
BENCHMARK(BM_EosPressure);

void BM_EosSoundSpeed(benchmark::State& st) {
  SGasSetup setup;
  const double species[2] = {0.84, 0.36};
  run(st, [&](int i) { return calc_Csound_comp(8.0e4 + 100.0 * i, 1.2, species, nullptr); });
}
BENCHMARK(BM_EosSoundSpeed);

void BM_GasDensity(benchmark::State& st) {
  SGasSetup setup;
  const double y[2] = {0.7, 0.3};
  run(st, [&](int i) { return calc_density(&setup.cell, 101325.0, input_T(i), y); });
}
BENCHMARK(BM_GasDensity);

void BM_DynViscMixture(benchmark::State& st) {
  SGasSetup setup;
  const double y[2] = {0.7, 0.3};
  run(st, [&](int i) { return 1e5 * calc_DynVisc(&setup.cell, 101325.0, input_T(i), y); });
}
BENCHMARK(BM_DynViscMixture);

void BM_SutherlandViscosity(benchmark::State& st) {
  run(st, [&](int i) { return 1e5 * pgv_sutherland(input_T(i)); });
}
BENCHMARK(BM_SutherlandViscosity);

}  // namespace

BENCHMARK_MAIN();
