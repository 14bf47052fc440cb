// Boundary states of the fluid-solid faces (calc_Ub_all) against the
// derived-slot update alone (calc_cv_secondary_params) on the same states,
// per face. The faces are real walls with a wall temperature and
// prescribed-flow openings, half each, on one region of ideal-gas air.
// "checksum" sums the records' temperature and momentum; "bytes_grown"
// is the tracked memory that the timed steps added (0: no allocation after
// the first step).
#include <benchmark/benchmark.h>

#include <vector>

#include "common/flowpar/v_flow_data.h"
#include "common/flowpar/v_ub.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/substance.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/runtime/m_alloc.h"

namespace {

constexpr int kFaces = 4096;
constexpr int kState = 16;

struct SUbSetup {
  SUBDOMAIN region{};
  std::vector<CV> cells;
  std::vector<FACE_W> faces;
  std::vector<FACE_W*> face_ptrs;
  std::vector<int32_t> fid_map;
  std::vector<int8_t> kinds;
  std::vector<double> states, prescribed, bl;
  std::vector<double*> B;
  std::vector<int32_t> wall_map;

  SUbSetup() {
    substance_reset();
    gaspar_reset();
    flow_data_reset();
    FSubst = alloc_fluid_substances(1);
    nFSubst = nSpecies = 1;
    FSubst[0].gamma = 1.4;
    FSubst[0].M = 0.02896;
    FSubst[0].mju0 = 1.8e-5;
    FSubst[0].ltf0 = 0.026;
    FSubst[0].c0 = 1.4 * R_GAS / (0.4 * 0.02896);
    region.NC = 1;
    region.first_species = 8;
    region.slot_energy = 5;
    region.slot_T = 9;
    region.slot_Cp = 10;
    region.slot_visc = 11;
    region.slot_Pr = 12;
    region.slot_sound = 13;
    region.slot_fmu = 14;
    region.slot_extra = -1;
    region.n_active = 9;
    region.n_total = 15;
    region.state_size = 15;
    region.P_ref = 101325.0;
    nSubdom = 1;
    Subdom = &region;
    FSubdomainSubst = static_cast<FLUID_SUBST***>(m_calloc(1, sizeof(FLUID_SUBST**), mem__substance__FSubdomainSubst));
    FSubdomainSubst[0] = static_cast<FLUID_SUBST**>(m_calloc(1, sizeof(FLUID_SUBST*), mem__substance__FSubdomainSubst));
    FSubdomainSubst[0][0] = &FSubst[0];
    set_subdom_cp_const(this);
    build_faces();
  }

  void build_faces() {
    cells.assign(kFaces, CV{});
    faces.assign(kFaces, FACE_W{});
    states.assign(kFaces * kState, 0.0);
    prescribed.assign(kFaces * kState, 0.0);
    bl.assign(kFaces * BL_MIN_STRIDE, 0.0);
    kinds.assign(kFaces, 0);
    wall_map.assign(kFaces, -1);
    B.assign(kFaces, nullptr);
    for (int i = 0; i < kFaces; ++i) {
      double* U = &states[i * kState];
      U[0] = 100.0 * (i % 17);
      U[1] = 1.2 * (i % 13);
      U[4] = 1.2;
      U[8] = 1.2;
      U[9] = 290.0 + i % 31;
      cells[i].id = i;
      cells[i].partial = -1;
      cells[i].subdomain = &region;
      cells[i].U = U;
      double* b = &prescribed[i * kState];
      b[3] = 2.4;
      b[4] = 1.2;
      b[8] = 1.2;
      B[i] = b;
      FACE_W& f = faces[i];
      f.fid = i;
      f.r_cv = &cells[i];
      f.normal[2] = 1.0;
      kinds[i] = i % 2 == 0 ? -1 : 3;
      if (kinds[i] < 0) wall_map[i] = i;
      bl[i * BL_MIN_STRIDE + BL_TW] = 330.0;
      face_ptrs.push_back(&f);
      fid_map.push_back(i);
    }
    Fw_total = faces.data();
    nFw_total = kFaces;
    fw_WType = kinds.data();
    Face_fs = {face_ptrs.data(), kFaces, fid_map.data()};
    FaceFlow.B = B.data();
    FaceFlow.wall_map = wall_map.data();
    FaceFlow.bl = bl.data();
    FaceFlow.bl_stride = BL_MIN_STRIDE;
    FaceFlow.n_walls = kFaces;
    FlowServices.wall_velocity = [](const FACE_W*, double out[3]) { out[0] = out[1] = out[2] = 0.0; };
  }

  ~SUbSetup() {
    free_Ub_table();
    Face_fs = {};
    Fw_total = nullptr;
    nFw_total = 0;
    fw_WType = nullptr;
    flow_data_reset();
    substance_reset();
    Subdom = nullptr;
    nSubdom = 0;
  }
};

double record_checksum() {
  double sum = 0.0;
  for (int i = 0; i < nUb; ++i) sum += Ub[i][9] + Ub[i][1] + Ub[i][3];
  return sum;
}

void BM_CalcUbAll(benchmark::State& st) {
  SUbSetup setup;
  MemTrackingSwitch = 1;
  calc_Ub_all();  // the first step allocates the records
  const uint32_t held = Count_mem;
  for (auto _ : st) calc_Ub_all();
  st.counters["bytes_grown"] = static_cast<double>(Count_mem - held);
  MemTrackingSwitch = 0;
  st.counters["checksum"] = record_checksum();
  st.SetItemsProcessed(st.iterations() * kFaces);
}
BENCHMARK(BM_CalcUbAll);

// The plain loop: each face's cell state copied into a record and its
// derived slots filled, with the wall temperature where the face has one.
void BM_SecondaryParamsOnly(benchmark::State& st) {
  SUbSetup setup;
  std::vector<double> records(kFaces * kState, 0.0);
  const double Tw = 330.0;
  auto step = [&] {
    for (int i = 0; i < kFaces; ++i) {
      double* r = &records[i * kState];
      const double* U = setup.cells[i].U;
      for (int k = 0; k < setup.region.n_total; ++k) r[k] = U[k];
      calc_cv_secondary_params(r, &setup.cells[i], setup.kinds[i] < 0 ? &Tw : nullptr, 0);
    }
  };
  for (auto _ : st) step();
  double sum = 0.0;
  for (int i = 0; i < kFaces; ++i) sum += records[i * kState + 9];
  st.counters["checksum"] = sum;
  st.SetItemsProcessed(st.iterations() * kFaces);
}
BENCHMARK(BM_SecondaryParamsOnly);

}  // namespace

BENCHMARK_MAIN();
