// Boundary values of the fluid's solid walls and openings.
//
// The boundary state of a fluid-solid w-face is a full state vector in the
// layout of its fluid cell's region, holding the flow values on the face
// itself; the main loop recomputes all of them before each step
// (calc_Ub_all) and the query point reads them for wall values. The wall
// temperatures (CUbData) hold, for every wall face and every two-cell
// interface face, the temperature on the fluid side and on the solid side;
// they are written to the results file as block 140.
//
// With the environment variable QVTEST_UB set (any value) the boundary
// states are neither allocated nor computed.
#pragma once

#include <cstdint>

class CFldFile;
struct CV;
struct FACE_W;

// ---- boundary states, one record per entry of Face_fs ----
extern double** Ub;   // record per Face_fs entry, or null
extern int32_t nUb;   // entries of Ub

void alloc_Ub_table(int32_t n);
void free_Ub_table();
double* get_cv_Ub(int32_t fid);
double* get_cell_Ub(const CV* cell);
void set_cell_Ub(const CV* cell, double* record);
void calc_Ub_all();
int32_t calc_Ub(const FACE_W* face, double* record);
// Fills the derived slots of a state: T is a temperature or null; level 0
// fills everything, 1 only the sound speed, 2 nothing.
void calc_cv_secondary_params(double* state, const CV* cell, const double* T, int32_t level);

// The wall temperature used where no better value exists, K.
inline constexpr double UB_DEFAULT_WALL_T = 293.2;
// Version of the block-140 payload.
inline constexpr int32_t UB_BLOCK_VERSION = 2;
inline constexpr int32_t UB_BLOCK_ID = 140;

class CUbData {
 public:
  CUbData() = default;
  ~CUbData() { Free(); }
  CUbData(const CUbData&) = delete;
  CUbData& operator=(const CUbData&) = delete;

  bool Update();
  void Free();
  bool GetWallT(const FACE_W* face, int side, double* T) const;
  bool Write(CFldFile* file) const;

  uint8_t stale = 1;      // the arrays must be rebuilt before use
  int32_t nf = 0;         // wall faces: first part of the index range
  int32_t ns = 0;         // two-cell interface faces: second part
  double* arr_f = nullptr;  // fluid-side temperature (cell 1) per index
  double* arr_s = nullptr;  // solid-side temperature (cell 0) per index

 private:
  int32_t index_of(const FACE_W* face) const;
  void fill_face(const FACE_W* face, int32_t index);
};
extern CUbData UbData;

// Frees the boundary states and the wall temperatures (tests, module exit).
void ub_reset();
