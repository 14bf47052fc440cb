// Face-averaged momentum: every cell gets, per axis, the area-weighted mean
// of the momentum that the flux assembly interpolates at its a-faces along
// that axis, with a wall face of the cell adding the tangential part of
// that mean. Cells are taken by position in CellTable; the result belongs to
// the caller (three arrays of nCellTable doubles).
#pragma once

#include <cstdint>

struct CV;
struct FACE_A;

// The interpolation stencil of the flux assembly at an a-face for one axis:
// contributing cells (positions in CellTable) with coefficients, and the
// weights of the face's own two cells.
struct SFaceStencil {
  int32_t count;
  const int32_t* cells;
  const double* coefs;
  double w_i;
  double w_j;
};

// Bound by the flow numerics: the stencil of a face (false: none), and the
// wall-face record of a cell (false: the cell has none).
using face_stencil_fn = bool (*)(const FACE_A* face, int axis, const CV* ci, const CV* cj, double area,
                                 SFaceStencil* out);
using cell_wall_record_fn = bool (*)(const CV* cell, double* area, double normal[3]);
extern face_stencil_fn FaceMomentumStencil;
extern cell_wall_record_fn CellWallRecord;

// Fills out[a][i]. With regionTest, cells whose region's face-averaging
// setting is 1 (the region is excluded; any other value takes part) keep
// their own momentum, as the results library reads the same setting. Before the first step and while re-meshing is
// pending every cell keeps its own momentum. 1; 0 (out untouched) when the
// stencil is not bound or the weights cannot be allocated.
int calc_U_face_aver(int regionTest, double* out[3]);

// Binds the flow numerics' stencil and wall record, and binds
// face_average_cells into the results library.
void bind_face_averaging(face_stencil_fn stencil, cell_wall_record_fn wall_record);
// The results library's averaging (mode 0): the face-averaged momentum,
// without the region test, into arrays of nCV doubles per axis. A cell
// table longer than the arrays leaves the cells' own momentum there.
void face_average_cells(int32_t mode, double* arrays[3]);
