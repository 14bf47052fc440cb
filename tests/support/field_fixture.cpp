// The results-file fixture of the results-library tests.
#include "support/field_fixture.h"

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_msh_rfd_bcf.h"
#include "common/mesh/sparse_x_stack.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "common/services/v_model_constants.h"
#include "support/box_mesh.h"

namespace testsupport {

namespace {

// Turns a field setup into a results file by filling the solver's global mesh, cv and settings
// data and calling the results writer on them. write_field_file runs the steps in a fixed order:
// the mesh with its fluid and solid cells, the values at the cv centres, the wall markers, then
// the settings, which need the fluid cv count. A step that fails skips the later ones, and the
// globals are released either way. The field functions serve both as the source of the stored
// values and as the exact answer tests can compare with.
constexpr int32_t kSolidGeometry = 0;  // the one table entry: a solid
constexpr int32_t kFluidGeometry = 1;  // beyond the geometry table: the default (fluid) medium
constexpr int32_t kSolidValues = 1;    // a solid cv stores its temperature only

bool in_box(const SFieldSetup& setup, const std::array<int32_t, 3>& b) {
  for (int a = 0; a < 3; ++a)
    if (b[a] < 0 || b[a] >= setup.cells[a]) return false;
  return true;
}

bool build_fluid_box(const SFieldSetup& setup) {
  SBoxMeshSetup mesh;
  for (int a = 0; a < 3; ++a) mesh.n[a] = setup.cells[a];
  for (int i = 0; i < 6; ++i) mesh.box[i] = setup.box[i];
  // Splitting a base brick needs one level of room in the coordinate stack.
  mesh.level = setup.refined.empty() ? 0 : 1;
  if (!build_box_mesh(mesh)) return false;
  Geometries.pGeom[0].type = 1;
  Geometries.default_type = 0;
  for (int64_t b = 0; b < base_brick_count(); ++b) {
    BaseBricks[b].state = BRICK_FLUID;
    BaseBricks[b].mb.set_index(kFluidGeometry);
  }
  // Solids are marked before the refinement, so the state check below rejects a brick listed as
  // both solid and refined. A brick listed twice in `refined` fails too, as it is no longer a
  // leaf.
  for (const auto& s : setup.solid) {
    if (!in_box(setup, s)) return false;
    BRICK* b = box_brick(s[0], s[1], s[2]);
    b->state = BRICK_SOLID;
    b->mb.set_index(kSolidGeometry);
  }
  for (const auto& r : setup.refined) {
    BRICK* base = box_brick(r[0], r[1], r[2]);
    if (!in_box(setup, r) || base->state != BRICK_FLUID || !base->is_leaf() || !refine(base)) return false;
    // The children are given state and geometry explicitly, like the base bricks above.
    for (int c = 0; c < 8; ++c) {
      base->next[c].state = BRICK_FLUID;
      base->next[c].mb.set_index(kFluidGeometry);
    }
  }
  // A split replaces one leaf by eight, a gain of 7: 64 cells with one refined make 71 leaves. The
  // counts from mesh_to_bcf must match exactly, so a solid listed twice makes the build fail.
  const int32_t leaves = setup.cells[0] * setup.cells[1] * setup.cells[2] + 7 * int32_t(setup.refined.size());
  const int32_t solids = int32_t(setup.solid.size());
  return mesh_to_bcf() == 1 && nCV_fluid == leaves - solids && nCV_solid == solids;
}

bool fill_values(const SFieldSetup& setup) {
  if (alloc_subdomain_records(1, nCV_solid > 0 ? 1 : 0) != 1) return false;
  Subdomains.fluid_size[0] = setup.values_per_cv;
  if (nCV_solid > 0) Subdomains.solid_size[0] = kSolidValues;
  // Solid cvs follow the fluid ones in CV_arr, so their own numbering from 0 subtracts nCV_fluid.
  for (int32_t i = nCV_fluid; i < nCV_fluid + nCV_solid; ++i) {
    CV* cv = CV_arr[i];
    cv->id = i - nCV_fluid;  // the solver numbers the conducting solid cvs apart
    if (!m_alloc_array_8(kSolidValues, &cv->U, mem__Unknown)) return false;
    double c[3];
    get_brick_center_vec(cv->brick, c);
    cv->U[0] = setup.solid_temperature(c);
  }
  const auto n = static_cast<uint32_t>(setup.values_per_cv);
  for (int32_t i = 0; i < nCV_fluid; ++i) {
    CV* cv = CV_arr[i];
    // With 64 fluid cvs, cv 0 gets id 63 and cv 63 gets id 0.
    if (setup.reverse_ids) cv->id = nCV_fluid - 1 - i;
    if (!m_alloc_array_8(n, &cv->U, mem__Unknown) || !m_alloc_array_8(n, &cv->Us, mem__Unknown)) return false;
    double c[3];
    get_brick_center_vec(cv->brick, c);
    // Slots outside the stored vector are skipped, so a setup may lower values_per_cv without
    // trimming its slot table. U and Us receive the same value.
    for (const SFieldSlot& s : setup.slots)
      if (s.slot >= 0 && s.slot < setup.values_per_cv) cv->U[s.slot] = cv->Us[s.slot] = s.value(c);
  }
  return true;
}

// The side faces' wall-type markers, written with the mesh (block 316).
bool mark_side_walls(const SFieldSetup& setup) {
  bool any = false;
  for (int8_t m : setup.side_wall_marker) any = any || m != 0;
  if (!any) return true;
  if (fw_WType == nullptr)
    fw_WType = static_cast<int8_t*>(m_calloc(static_cast<uint32_t>(nFw_total), 1, mem__3d_brick__FACE_W_Fw_total));
  if (fw_WType == nullptr) return false;
  for (int32_t i = 0; i < nFw_total; ++i) {
    // The face type counted from FW_FE gives the side index; faces of other types fall outside 0
    // to 5 and keep their marker.
    const int8_t side = static_cast<int8_t>(Fw_total[i].type - FW_FE);
    if (side >= 0 && side < 6) fw_WType[i] = setup.side_wall_marker[side];
  }
  return true;
}

void set_settings(const SFieldSetup& setup) {
  for (int a = 0; a < 3; ++a) {
    a_arr[2 * a] = setup.box[2 * a];
    a_arr[2 * a + 1] = setup.box[2 * a + 1];
  }
  a_arr[253] = RELEASE_ID;
  // Heat conducted in solids, with the values a solid cv stores.
  a_arr[117] = a_arr[119] = setup.solid.empty() ? 0.0 : double(kSolidValues);
  // Runs after the entries above are set, since it takes its input from a_arr.
  init_model_constants(a_arr);
  for (int i = 0; i < 16; ++i) {
    solution_identity[i] = setup.results_identity[i];
    mesh_identity[i] = setup.mesh_identity[i];
  }
  RunState.iteration = setup.iteration;
  RunState.run_counter = 1;
  RunState.ints[3] = nCV_fluid;
  RunState.radiation = setup.radiation ? 1 : 0;
}

}  // namespace

SFieldSetup rigid_rotation_field() {
  SFieldSetup setup = default_field();
  // The cells are cubes: 2 / 16 and 0.25 / 2 are both 0.125. The rotation axis, x = y = 0, runs
  // through the middle of the box.
  setup.cells[0] = setup.cells[1] = 16;
  setup.cells[2] = 2;
  const double box[6] = {-1.0, 1.0, -1.0, 1.0, 0.0, 0.25};
  for (int i = 0; i < 6; ++i) setup.box[i] = box[i];
  return setup;
}

double field_rho(const double*) { return 1.2; }
double field_u(const double c[3]) { return -3.0 * c[1]; }
double field_v(const double c[3]) { return 3.0 * c[0]; }
// At the first cell centre of the default cube, (0.125, 0.125, 0.125), this is 300 + 1.25 + 2.5 +
// 3.75 = 307.5.
double field_T(const double c[3]) { return 300.0 + 10.0 * c[0] + 20.0 * c[1] + 30.0 * c[2]; }

SFieldSetup default_field() {
  SFieldSetup setup;
  // The momentum slots hold density times velocity, not velocity: at y = 0.5, u is -1.5 and the
  // stored value -1.8.
  setup.slots = {
      {FIELD_SLOT_P, [](const double*) { return 101325.0; }},
      {FIELD_SLOT_MOMENTUM + 0, [](const double* c) { return field_rho(c) * field_u(c); }},
      {FIELD_SLOT_MOMENTUM + 1, [](const double* c) { return field_rho(c) * field_v(c); }},
      {FIELD_SLOT_MOMENTUM + 2, [](const double*) { return 0.0; }},
      {FIELD_SLOT_RHO, field_rho},
      {FIELD_SLOT_T, field_T},
  };
  for (int i = 0; i < 16; ++i) {
    // The two identities differ in every byte, so a test can tell one from the other.
    setup.results_identity[i] = static_cast<uint8_t>(0x24 + i);
    setup.mesh_identity[i] = static_cast<uint8_t>(0xA0 + i);
  }
  return setup;
}

std::string write_field_file(const std::string& path, const SFieldSetup& setup) {
  // Clears what an earlier read or write left in the results module before the new mesh is built.
  b_io_2005_reset();
  bool ok = build_fluid_box(setup) && fill_values(setup) && mark_side_walls(setup);
  if (ok) {
    set_settings(setup);
    ok = write_results_file(path, 2, 2) == 1;
  }
  // Cleanup is outside the success branch, so a half-built mesh is released as well.
  free_bcf();
  b_io_2005_reset();
  return ok ? path : std::string();
}

}  // namespace testsupport
