// The wall distribution tables. See wall_tables.h.
//
// The loaded field keeps no wall-mesh flag, so every table takes the form
// of a field computed without the wall-mesh mode.
#include "viewer/pictures/wall_tables.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_mesh_iterators.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/services/c_solver_log.h"
#include "common/services/slv_run_state.h"
#include "platform/export.h"
#include "platform/win/wtext.h"
#include "viewer/load/VisualizationParameter.h"
#include "viewer/load/point_evaluator.h"
#include "viewer/load/point_queries.h"
#include "viewer/load/visualizationparameters.h"
#include "viewer/load/w_main.h"
#include "viewer/pictures/plot_values.h"

namespace {

// Writes three text tables about the walls of the loaded field: one parameter at a wall face of
// each qualifying leaf brick, area and force vectors per wall face with their sums, and an SSM
// table. Each writer first puts its parameter into the shared DistributionParameter through hold,
// resets DistributionRows, then opens the text file, so a missing parameter returns 0 before the
// file is touched. The parameter stays referenced after the call until the next writer replaces it
// or release_distribution_parameter drops it.
constexpr const char* kSource = "source/viewer/wall_tables";
// Index of the density in a cell's U; entries 1 to 3 are divided by it to get the velocity.
constexpr int32_t kRhoSlot = 4;

CVisualizationParameter* DistributionParameter = nullptr;  // counted reference
// Serves as both the printed row number and the row count; numbering starts at 0.
int32_t DistributionRows = 0;
// At 0 the row loops run and the extra Tau and q columns and the friction and heat totals are left
// out.
const double WallMeshFlag = 0.0;  // not kept by the loaded field

// Holds the new parameter (or none) in place of the old one.
bool hold(CVisualizationParameter* p) {
  // The new reference is taken before the old one is dropped, so holding the same object again
  // cannot release its last reference.
  if (p != nullptr) p->AddRef();
  if (DistributionParameter != nullptr) DistributionParameter->Release();
  DistributionParameter = p;
  return p != nullptr;
}

bool hold_shear_stress() { return hold(VisParams != nullptr ? VisParams->Special(SP_SHEAR_STRESS) : nullptr); }

// The zoom region of the view; the whole base grid while no view has set one.
void distribution_box(double box[6]) {
  // One axis with a positive extent is enough to use the view's planes for all three axes. With
  // every pair at 0 to 0, the box runs from the first to the last base plane of each axis.
  bool set = false;
  for (int a = 0; a < 3; ++a) {
    box[2 * a] = ViewerState.window_planes[2 * a];
    box[2 * a + 1] = ViewerState.window_planes[2 * a + 1];
    set = set || box[2 * a + 1] > box[2 * a];
  }
  if (set || BasePlanes[0] == nullptr) return;
  for (int a = 0; a < 3; ++a) {
    box[2 * a] = BasePlanes[a][0];
    box[2 * a + 1] = BasePlanes[a][nBase[a]];
  }
}

bool inside(const double box[6], const double p[3]) {
  // The bounds are inclusive, so a point exactly on a box plane counts as inside.
  for (int a = 0; a < 3; ++a)
    if (p[a] < box[2 * a] || p[a] > box[2 * a + 1]) return false;
  return true;
}

FACE_W* first_w_face(const BRICK* b) {
  // Stops at the first non-null face in cell order, which limits the parameter table to one row
  // per brick.
  for (int i = 0; b->cv != nullptr && i < b->n_cv; ++i)
    for (int k = 0; k < b->cv[i].n_fw; ++k)
      if (b->cv[i].fw[k] != nullptr) return b->cv[i].fw[k];
  return nullptr;
}

std::string parameter_name(const CVisualizationParameter* p) { return qv::to_utf8(p->m_name); }

CV* fluid_cell_of(const FACE_W* f) {
  // The right cell wins when both sides are fluid; a side without U is passed over because the
  // callers read U directly.
  if (f->r_cv != nullptr && !f->r_cv->is_solid() && f->r_cv->U != nullptr) return f->r_cv;
  if (f->l_cv != nullptr && !f->l_cv->is_solid() && f->l_cv->U != nullptr) return f->l_cv;
  return nullptr;
}

double static_pressure(const CV* cv) {
  const double* U = cv->U;
  // Without the energy equation U[0] is already the pressure; otherwise it is computed from U[0],
  // the density and the species, which are null when the subdomain has none.
  if (!SolverCells.energy) return U[0];
  const SUBDOMAIN* sd = cv->subdomain;
  const double* species = (sd != nullptr && sd->NC > 0) ? U + sd->first_species : nullptr;
  return calc_P_comp(U[0], U[kRhoSlot], species, real_air_block(U, sd));
}

FILE* open_table() {
  const std::string path = text_output_path();
  FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) std::printf("Can not open file %s\n", path.c_str());
  return file;
}

}  // namespace

// Also clears the pointer, so a repeated call does nothing.
void release_distribution_parameter() { hold(nullptr); }

QV_EXPORT int32_t SurfaceParamDistribution(const char16_t* identifier) {
  try {
    CVisualizationParameter* p = nullptr;
    if (identifier != nullptr && VisParams != nullptr) p = VisParams->Lookup(qv::from_utf16(identifier), false);
    // A failed lookup still releases the parameter held before.
    if (!hold(p)) return 0;
    DistributionRows = 0;
    const std::string path = text_output_path();
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
      slv_printf("Can not open file %s\n", path.c_str());
      return 0;
    }
    std::fprintf(file, "Wall Parameter Distribution\n%s\n\n", picture_file_title().c_str());
    std::fprintf(file, "%-5s%-15s%-15s%-15s%-15s\n\n", "N", "Xs", "Ys", "Zs", parameter_name(p).c_str());
    double box[6];
    distribution_box(box);
    CBrickIterator it;
    it.InitWholeMesh();
    for (BRICK* b = it.NextLeaf(); b != nullptr && WallMeshFlag == 0.0; b = it.NextLeaf()) {
      FACE_W* f = first_w_face(b);
      if (f == nullptr || f->r_cv == nullptr || f->r_cv->is_solid()) continue;
      double c[3];
      b->get_center(c);
      // The brick's centre is tested here, while the force table tests the face's own centre.
      if (!inside(box, c)) continue;
      double U[kPointValues] = {};
      // A skipped face does not advance the counter, so row numbers have no gaps.
      if (interpolate_at_point(f->crd, U, EVAL_FLOW, nullptr, REGION_FLUID, 0) != 1) continue;
      const double value = p->Evaluate(U, b, f->crd, f->r_cv, f);
      std::fprintf(file, "%-5d%-15g%-15g%-15g%-15g\n", DistributionRows, f->crd[0], f->crd[1], f->crd[2], value);
      ++DistributionRows;
    }
    // Buffered text may reach the disk only at the close, so a failed close is reported as 0.
    return std::fclose(file) == 0 ? 1 : 0;
  } catch (...) {
    slv_printf("Error in SurfaceParamDistribution() %s(%d)\n", kSource, __LINE__);
    return 0;
  }
}

QV_EXPORT int32_t SurfaceForceDistribution() {
  try {
    if (!hold_shear_stress()) return 0;
    DistributionRows = 0;
    FILE* file = open_table();
    if (file == nullptr) return 0;
    std::fprintf(file, "Wall Loads Distribution\n%s\n\n", picture_file_title().c_str());
    double sums[6] = {0, 0, 0, 0, 0, 0};
    const double friction[3] = {0, 0, 0}, heat = 0.0;
    const bool wall_mesh = static_cast<int32_t>(WallMeshFlag) != 0;
    if (wall_mesh)
      std::fprintf(file, "%-10s%-15s%-15s%-15s%-15s%-15s%-15s%-15s%-15s%-15s%-15s%-15s\n\n", "N", "Xs", "Ys", "Zs",
                   "d_Sx", "d_Sy", "d_Sz", "Fx", "Fy", "Fz", "Tau", "q");
    else
      std::fprintf(file, "%-10s%-15s%-15s%-15s%-15s%-15s%-15s%-15s%-15s%-15s\n\n", "N", "Xs", "Ys", "Zs", "d_Sx",
                   "d_Sy", "d_Sz", "Fx", "Fy", "Fz");
    double box[6];
    distribution_box(box);
    for (int32_t i = 0; !wall_mesh && i < Face_frw.count && Face_frw.faces != nullptr; ++i) {
      FACE_W* f = Face_frw.faces[i];
      if (f == nullptr || !inside(box, f->crd)) continue;
      CV* cv = fluid_cell_of(f);
      const double S = f->area;
      const double* n = f->normal;
      double dS[3], F[3];
      for (int a = 0; a < 3; ++a) dS[a] = S * n[a];
      double p = 0.0, u[3] = {0, 0, 0}, tau = 0.0;
      // A face with no fluid cell keeps zero pressure and friction: its row shows zero force, but
      // its area still enters the sums.
      if (cv != nullptr) {
        p = static_pressure(cv);
        const double rho = cv->U[kRhoSlot];
        // Zero density gives zero velocity instead of a division by zero.
        for (int a = 0; a < 3; ++a) u[a] = rho != 0.0 ? cv->U[1 + a] / rho : 0.0;
        // A face without a wall record has no friction.
        if (face_wall_number(f) >= 0)
          tau = DistributionParameter->Evaluate(nullptr, f->get_brick(), f->crd, cv, f);
      }
      const double speed = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
      for (int a = 0; a < 3; ++a) {
        // Friction acts along the cell's velocity; at zero speed there is no direction and the
        // term is dropped.
        const double t = speed > 0.0 ? tau * u[a] / speed : 0.0;
        // Pressure pushes against the normal and friction adds along the flow. With p = 100, n =
        // (1, 0, 0), S = 2, u = (0, 3, 4) and tau = 5, t is (0, 3, 4) and F is (-200, 6, 8).
        F[a] = -(p * n[a] - t) * S;
      }
      std::fprintf(file, "%-10d%-15g%-15g%-15g%-15g%-15g%-15g%-15g%-15g%-15g\n", DistributionRows, f->crd[0],
                   f->crd[1], f->crd[2], dS[0], dS[1], dS[2], F[0], F[1], F[2]);
      for (int a = 0; a < 3; ++a) {
        sums[a] += dS[a];
        sums[3 + a] += F[a];
      }
      ++DistributionRows;
    }
    // The label's width of 55 is the 10 of N plus three columns of 15, which puts the sums under
    // d_Sx to Fz.
    std::fprintf(file, "\n%-55s%-15g%-15g%-15g%-15g%-15g%-15g\n\n", "  SUM =", sums[0], sums[1], sums[2], sums[3],
                 sums[4], sums[5]);
    if (wall_mesh) {
      std::fprintf(file, "\n%-100s%-15g%-15g%-15g\n", "TOTAL FRICTION FORCE:", friction[0], friction[1], friction[2]);
      std::fprintf(file, "\n%-160s%-15g\n", "TOTAL HEAT FLUX:", heat);
    }
    return std::fclose(file) == 0 ? 1 : 0;
  } catch (...) {
    slv_printf("Error in SurfaceForceDistribution() %s(%d)\n", kSource, __LINE__);
    return 0;
  }
}

int32_t WriteSsmDistribution(PictureSettings&) {
  // No value is evaluated here, yet without the shear stress parameter the table is not written.
  if (!hold_shear_stress()) return 0;
  DistributionRows = 0;
  FILE* file = open_table();
  if (file == nullptr) return 0;
  std::fprintf(file, "SSM Parameters Distribution\n%s\n", picture_file_title().c_str());
  if (static_cast<int32_t>(WallMeshFlag) == 0)
    std::fprintf(file, "This Option is valid only in case of the Wall Mesh calculation\n\n");
  return std::fclose(file) == 0 ? 1 : 0;
}
