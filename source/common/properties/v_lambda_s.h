// Thermal conductivity of solids: per solid cell at its temperature, with
// up to three principal conductivities and their directions for
// anisotropic materials, and the effective conductivity across a face.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

struct CV;
struct FACE_W;

// A cell's record in a body's per-cell direction data; the fifth value is
// the cell's position in the body's direction array.
struct SCvDirsPos {
  int32_t values[5];
};

// The anisotropic-material data of one body, as the model intake holds it.
struct SAnisotropicSolidProp {
  int32_t perCellDirections = 0;
  std::map<int32_t, SCvDirsPos> m_mapCVsDirspos;  // cell id -> record
  // Per position: one 3-vector for kinds 1 and 2, two for kinds 3 and 4.
  std::vector<double> directions;
  double bodyDirections[3][3] = {};  // the body's own, one per component
};

// The model intake's look-up of the anisotropic-material data of a cell's
// body; null when the data are missing. Unbound, every look-up fails.
using anisotropic_prop_fn = const SAnisotropicSolidProp* (*)(const CV* cv);
void set_anisotropic_solid_source(anisotropic_prop_fn source);

// 1 when the material is anisotropic and a component is non-zero, else 0.
// The non-zero components come first in `lambda` (and `dirs` when given).
int32_t calc_cv_lambda_s(const CV* cv, double lambda[3], int32_t* count, double (*dirs)[3]);
// The conductivities across a face, component by component from its two
// cells' distances; the first cell's anisotropy flag.
int32_t calc_face_lambda_s(const FACE_W* face, double lambda[3], int32_t* count, double (*dirs)[3]);
// calc_cv_lambda_s for the face's first (side 0) or second (side 1) cell.
int32_t calc_side_lambda_s(const FACE_W* face, int32_t side, double lambda[3], int32_t* count,
                           double (*dirs)[3]);
