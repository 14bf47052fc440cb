// Sets the mesh-core state that the geometry tools read (base grid, 2D
// setting, current geometry, run flag) for one test and restores it after.
#pragma once

#include <vector>

#include "common/geometry/geom_mesh_link.h"
#include "common/mesh/3d_mesh.h"

namespace geomtest {

class MeshState {
 public:
  MeshState() {
    for (int k = 0; k < 3; ++k) {
      savedBase[k] = nBase[k];
      savedPlanes[k] = BasePlanes[k];
    }
    savedSymmetry = symmetry_2d_setting;
    savedCurrent = Geometries.current;
    savedRunFlag = GeometryRunFlag;
    Geometries.current = 0;
    GeometryRunFlag = 0;
    symmetry_2d_setting = 0;
  }
  MeshState(const MeshState&) = delete;
  MeshState& operator=(const MeshState&) = delete;
  ~MeshState() {
    for (int k = 0; k < 3; ++k) {
      nBase[k] = savedBase[k];
      BasePlanes[k] = savedPlanes[k];
    }
    symmetry_2d_setting = savedSymmetry;
    Geometries.current = savedCurrent;
    GeometryRunFlag = savedRunFlag;
  }

  // n equal base cells from lo to hi along the axis.
  void base(int axis, int32_t n, double lo, double hi) {
    planes[axis].resize(size_t(n) + 1);
    for (int32_t i = 0; i <= n; ++i) planes[axis][i] = lo + (hi - lo) * i / n;
    nBase[axis] = n;
    BasePlanes[axis] = planes[axis].data();
  }
  // Explicit lines along the axis (n + 1 values for n cells).
  void lines(int axis, std::vector<double> values) {
    planes[axis] = std::move(values);
    nBase[axis] = int32_t(planes[axis].size()) - 1;
    BasePlanes[axis] = planes[axis].data();
  }
  void cells(int32_t n) {
    for (int k = 0; k < 3; ++k) base(k, n, -10, 10);
  }

 private:
  std::vector<double> planes[3];
  int32_t savedBase[3];
  double* savedPlanes[3];
  int32_t savedSymmetry, savedCurrent, savedRunFlag;
};

}  // namespace geomtest
