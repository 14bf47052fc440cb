// A small results file written by the system's own writer, for the tests
// of the results library: a box of whole fluid cells (some of them whole
// cells of a conducting solid when asked), one control volume each, whose
// stored values are functions of the cv centre.
//
// The default is the unit cube in 4 x 4 x 4 cells with rho = 1.2,
// u = -3y, v = 3x, w = 0 and T = 300 + 10x + 20y + 30z at the cv centres
// (pressure 101325). Tests vary the field by changing the slot table or
// the grid before writing.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// Positions in a fluid cv's stored value vector.
inline constexpr int32_t FIELD_SLOT_P = 0;
inline constexpr int32_t FIELD_SLOT_MOMENTUM = 1;  // rho u, rho v, rho w at 1, 2, 3
inline constexpr int32_t FIELD_SLOT_RHO = 4;
inline constexpr int32_t FIELD_SLOT_T = 8;
inline constexpr int32_t FIELD_VALUES_PER_CV = 14;

// The value a slot holds at a cv centre.
using SFieldFn = std::function<double(const double centre[3])>;

struct SFieldSlot {
  int32_t slot;
  SFieldFn value;
};

struct SFieldSetup {
  int32_t cells[3] = {4, 4, 4};
  double box[6] = {0.0, 1.0, 0.0, 1.0, 0.0, 1.0};  // xmin, xmax, ymin, ymax, zmin, zmax
  int32_t values_per_cv = FIELD_VALUES_PER_CV;
  std::vector<SFieldSlot> slots;  // slots not listed hold 0
  uint8_t results_identity[16];
  uint8_t mesh_identity[16];
  int32_t iteration = 100;
  // Base bricks (i, j, k) split once into eight children (the mesh then
  // has one level of refinement).
  std::vector<std::array<int32_t, 3>> refined;
  // The fluid cvs' unknown ids in reverse order of their numbers, as a
  // solver may number its unknowns otherwise than the mesh its cvs.
  bool reverse_ids = false;
  // The wall-type marker of the w-faces on each domain side (x min, x max,
  // y min, y max, z min, z max); a negative marker makes them real walls.
  int8_t side_wall_marker[6] = {0, 0, 0, 0, 0, 0};
  // Base bricks (i, j, k) that are whole cells of a conducting solid (the
  // mesh's solid geometry); the file then says heat was conducted in
  // solids, and each solid cv stores one value, its temperature.
  std::vector<std::array<int32_t, 3>> solid;
  SFieldFn solid_temperature = [](const double*) { return 400.0; };
  // The results of a run with radiation. Whole cells leave no radiating
  // face, so the file holds no radiation data.
  bool radiation = false;
};

// The cube of the brief above (slots P, momentum, rho and T; fixed identities).
SFieldSetup default_field();
// The default field's rigid rotation over a flat box for the trajectory
// tests: [-1,1] x [-1,1] x [0,0.25] in 16 x 16 x 2 cells.
SFieldSetup rigid_rotation_field();
// The default field's velocity and temperature at a point.
double field_rho(const double c[3]);
double field_u(const double c[3]);
double field_v(const double c[3]);
double field_T(const double c[3]);

// Writes `setup` as a results file at `path` and returns the path, or an
// empty text when the mesh could not be built or the writer failed. The
// mesh and settings of the writing process are released afterwards.
std::string write_field_file(const std::string& path, const SFieldSetup& setup = default_field());

}  // namespace testsupport
