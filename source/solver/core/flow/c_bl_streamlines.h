// The streamline structure of the boundary layer on real walls. Every real
// wall face (RWF: a face of Face_fw with a valid fluid cell and a negative
// code) finds its upstream neighbour along the wall flow (slots 6-8 of its
// wall-layer row p_frw); the faces are then ordered into levels from the
// streamline starts, closed streamlines (cycles) are separated out, and the
// faces are grouped into streamline trees whose parameter records the
// integration kernel carries. Built afresh every step by the boundary
// layer (c_bl) and freed at its end.
#pragma once

#include <cstdint>

struct CV;
struct FACE_W;

// FlagRWF values.
inline constexpr uint8_t RWF_INTERIOR = 0;     // interior face of a streamline
inline constexpr uint8_t RWF_START = 1;        // start of a streamline
inline constexpr uint8_t RWF_START_OTHER = 2;  // start behind an in-plane plain wall or a non-wall face
inline constexpr uint8_t RWF_CYCLIC = 3;       // face on a closed streamline

// Doubles in a tree's parameter record, and records in one page of them
// (a page stays below 1 MB).
inline constexpr int32_t TR_PAR_SIZE = 7;
inline constexpr int32_t TR_PAR_PAGE = 18724;

// The step's structure; every array has one entry per RWF unless said.
struct SWallStreamlines {
  int32_t n = 0;                  // RWFs
  int32_t* nRWF = nullptr;        // per Face_fw position: RWF number, -1 when not one
  FACE_W** pRWF = nullptr;        // the faces
  double** row = nullptr;         // their wall-layer rows (p_frw)
  int32_t* nUpRWF = nullptr;      // upstream: RWF number (Type 0) or Face_fw position (Type 1)
  uint8_t* Type_nUpRWF = nullptr;
  double* dxStrmLine = nullptr;   // streamline step
  uint8_t* FlagRWF = nullptr;
  uint8_t* symm_RWF = nullptr;    // 1: the upstream is the mirror image in a plain wall
  int32_t* level = nullptr;       // level from the streamline start; n for faces on or behind cycles
  int32_t groups = 0;             // leading non-empty levels
  int32_t faces_in_groups = 0;
  int32_t* numb_of_faces_in_groups = nullptr;  // per level
  int32_t* group_index = nullptr;              // per level + 1: running start
  int32_t* nRWF_on_j = nullptr;   // the faces in level order
  int32_t* j_on_nRWF = nullptr;   // position in level order, -1 for cyclic faces
  int32_t cycles = 0;
  int32_t* cycle_index = nullptr; // per cycle + 1: start in nRWFCyclic
  int32_t* nRWFCyclic = nullptr;  // the faces of all cycles
  int32_t trees = 0;
  int32_t* n_tree_of_RWF = nullptr;  // -1 for faces in no tree
  double** TR_PAR_pages = nullptr;   // tree records: one block, or pages of TR_PAR_PAGE records
  int32_t TR_PAR_page_count = 0;
  char* tables = nullptr;            // the one block of the per-RWF tables above
};

// The tangential momentum of `state` (the face's fluid cell when null)
// relative to the wall of `face` into out; its speed (over the density).
double relative_tangential_velocity(const FACE_W* face, const double* state, double out[3]);
// A difference vector taken the short way across the periodic bounds.
void periodic_shortest(double v[3]);
// The fluid cell of a wall face and the face's unit normal into it.
const CV* wall_fluid_cell(const FACE_W* face, double n[3]);

// Numbers the RWFs of Face_fw and takes the per-RWF arrays; 1, or 0 when
// memory runs out (nothing then kept).
int alloc_wall_streamlines(SWallStreamlines* s);
void free_wall_streamlines(SWallStreamlines* s);

// The edge speeds of the RWFs (slot 0 of their rows) side by side, and
// their smoothed values; n entries each.
struct SEdgeSpeeds {
  const double* old = nullptr;
  double* smoothed = nullptr;
};

// The upstream neighbour, step, start flag and mirror flag of every RWF
// from its connection table. 0 after "Error 1009" for a face without any
// fluid-to-solid neighbour: no face is then fit to be integrated. With
// `speed`, also every RWF's smoothed edge speed, as smoothed_edge_speed
// gives it, from the neighbours the search visits (the rows are not read
// for it nor changed).
int define_wall_streamlines(SWallStreamlines* s, const SEdgeSpeeds* speed = nullptr);
// The edge speed of RWF i (slot 0 of its row) smoothed with its neighbours:
// the mean of its own and its fluid-to-solid RWF neighbours' mean; its own
// without such neighbours.
double smoothed_edge_speed(const SWallStreamlines& s, int32_t i);
// True when the flow of face f does not carry on into face g.
bool is_streamline_break(const SWallStreamlines& s, int32_t f, int32_t g);
// Twin faces and breaks become starts; levels, cycles and the level order.
// 1, or 0 when memory runs out.
int build_streamline_graph(SWallStreamlines* s);
// The streamline trees and their parameter records; 1, or 0 when memory
// runs out.
int number_streamline_trees(SWallStreamlines* s);
void init_streamline_trees(SWallStreamlines* s);
// The parameter record of tree k.
double* TR_PAR_at(const SWallStreamlines& s, int32_t k);
