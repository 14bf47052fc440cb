#include "viewer/pictures/force_table.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "common/mesh/3d_mesh.h"
#include "common/results/b_io_field_tables.h"
#include "common/services/c_solver_log.h"
#include "viewer/pictures/plot_values.h"

// Made at the library's start and freed at the very end of its unload:
// the library's detach, which at process exit runs after the static
// objects are gone, still drops the distribution.
SForceDistribution& FieldForces = *new SForceDistribution();

namespace {
constexpr const char* kSource = "source/viewer/force_table";

// The lowest priority runs after the rest of the module's end, at an
// unload and at process exit alike.
__attribute__((destructor(101))) void free_field_forces() { delete &FieldForces; }
}  // namespace

void TakeForceDistribution(const double* totals, const double* layers, const double* squares) {
  DropForceDistribution();
  const int32_t nx = nBase[0];
  if (totals == nullptr || layers == nullptr || squares == nullptr || nx <= 0) return;
  SForceDistribution& f = FieldForces;
  std::copy(totals, totals + 3, f.force);
  std::copy(totals + 3, totals + 6, f.moment);
  f.layers.assign(layers, layers + 3 * static_cast<size_t>(nx));
  f.square.assign(squares, squares + static_cast<size_t>(nx) + 1);
  f.present = true;
}

void TakeFileForceDistribution() {
  const SSectionHistory& h = SectionHistory;
  TakeForceDistribution(h.flow_centres != nullptr ? h.totals : nullptr, h.flow_centres, h.flow_areas);
}

void DropForceDistribution() { FieldForces = SForceDistribution{}; }

int32_t WriteForceDistribution() {
  const SForceDistribution& f = FieldForces;
  const size_t nx = nBase[0] > 0 ? static_cast<size_t>(nBase[0]) : 0;
  if (!f.present || BasePlanes[0] == nullptr || f.square.size() != nx + 1 || f.layers.size() != 3 * nx) {
    slv_printf("ERROR: %s(%d): the loaded field carries no force distribution\n", kSource, __LINE__);
    return 0;
  }
  const std::string path = text_output_path();
  FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) {
    std::printf("Can't open file %s\n", path.c_str());
    return 0;
  }
  std::fprintf(file, "Fx=%-12g  Fy=%-12g  Fz=%-12g\n", f.force[0], f.force[1], f.force[2]);
  std::fprintf(file, "Mx=%-12g  My=%-12g  Mz=%-12g\n", f.moment[0], f.moment[1], f.moment[2]);
  std::fprintf(file, "\n\n%-5s%-15s%-15s%-15s%-15s%-15s\n", "N", "X", "Square", "Fx", "Fy", "Fz");
  std::fprintf(file, "\n%-5d%-15g%-15g%-15g%-15g%-15g", 0, BasePlanes[0][0], f.square[0], 0.0, 0.0, 0.0);
  for (size_t i = 1; i <= nx; ++i) {
    const double* layer = &f.layers[3 * (i - 1)];
    std::fprintf(file, "\n%-5d%-15g%-15g%-15g%-15g%-15g", static_cast<int>(i), BasePlanes[0][i], f.square[i], layer[0],
                 layer[1], layer[2]);
  }
  std::fprintf(file, "\n");
  return std::fclose(file) == 0 ? 1 : 0;
}
