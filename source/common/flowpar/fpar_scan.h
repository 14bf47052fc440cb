// The field scan: every place of the solver's field where parameters can be
// wanted (solid cells, fluid cells, wall, interface and opening faces with
// the cells on both sides) gets one query point, the query list evaluates
// its entries there and the place is handed to a callback. Goals, the
// preview's minimum-maximum pass and the integrals are built on it.
#pragma once

#include <cstdint>

#include "common/flowpar/fpar_query_list.h"

// Called per place with the side (0 or 1); the result matters only where
// the scan passes it on (a solid cell seen from a face).
using fpar_scan_fn = int32_t (*)(SFpInfo* p, int32_t side, void* user);
// Whether the cells beside a face are visited: a caller that reads
// nothing at some faces' cells spares their evaluation.
using fpar_face_cells_fn = bool (*)(const FACE_W* face, void* user);

struct SFparScan {
  CFparQueryList* list;
  fpar_scan_fn callback;
  fpar_scan_fn faceDone;  // once per face after its cells, or null
  void* user;
  fpar_face_cells_fn faceCells = nullptr;  // null: the cells of every face
};

inline constexpr int32_t SCAN_FACES = 0x1;
inline constexpr int32_t SCAN_CELLS = 0x2;

// 0 without a list or callback or with no flags, else 1 after the scan.
int32_t ScanField(CFparQueryList* list, fpar_scan_fn callback, int32_t flags,
                  fpar_scan_fn faceDone = nullptr, void* user = nullptr,
                  fpar_face_cells_fn faceCells = nullptr);
// The face values of the query point's face seen from `side`.
void set_Usurf(SFpInfo* p, int32_t side);
// One cell of a face (p->cv); returns the cell's subdomain type, or the
// callback's result after a solid cell.
int32_t ScanFaceCell(const SFparScan* scan, SFpInfo* p, const double S[3], int32_t side);
// The pressure of a partial cell: its own, or that of the first neighbour
// without a fraction on the side its direction vector points to.
double cell_pressure_across(const CV* cv);

// A point of a surface that is not a mesh face (a goal's plane or surface).
struct SFparPointRecord {
  CFparQueryList* list;
  BRICK* brick;
  CV* cv;
  const double* S;      // area vector
  const double* point;  // or null
  int32_t kind;         // 0 fluid cell, 1 solid cell, 2 fluid cell in a partial brick
  // A solid cell's wall face that the point's surface stands on, or null:
  // the point then takes the face's own values (its heat flux as the solver
  // stored it) in place of the cell's heat-flux vector.
  FACE_W* face = nullptr;
};
// Fills the query point for the surface point and applies the list; 1 when
// it did, 0 otherwise.
int32_t init_fpinfo_for_point(const SFparPointRecord* rec, SFpInfo* p);
