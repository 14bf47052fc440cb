// The view of a brick's packed cut record (`ctd`): its layers with their
// fluid flags and statuses, the start corner, the crossings left on each
// edge and the layer records (6 side fractions, the unit normal and the
// plane distance per layer). Two record forms exist: the packed form (first
// byte 0) and the older records-only form (first byte 1).
#pragma once

#include <cstdint>

struct BRICK;

inline constexpr int CELL_TOPOL_MAX_LAYERS = 3;
inline constexpr int CELL_TOPOL_RECORD = 10;  // doubles per layer record

struct CELL_TOPOL_DATA {
  int8_t format;                          // 0, 1, or -1 without a record
  int32_t nel;                            // layers, 1..3
  uint8_t flags[CELL_TOPOL_MAX_LAYERS];   // 1 fluid, 0 solid
  uint8_t statuses[CELL_TOPOL_MAX_LAYERS];
  uint8_t start_corner;
  bool has_crossings;                     // the two arrays below were stored
  uint8_t remaining[12];
  int16_t first[12];
  int32_t n_records;                      // layer records available
  double records[CELL_TOPOL_MAX_LAYERS][CELL_TOPOL_RECORD];
};

// Fills the view; 0 (with a logged error) when the record is damaged: a
// layer count outside 1..3 or a record shorter than its own counts say.
int get_cell_topology(const BRICK* brick, CELL_TOPOL_DATA* out);

// Edge fractions (the open part of each edge) and types (1 + low end in the
// layer + 2 x high end in the layer) of one layer of a cut brick, from its
// record and the rays along its edges. 0 when nothing could be computed.
// A fraction outside [0, 1] makes the edge's first crossing be looked up
// again in the ray, which changes the brick's record.
int calc_cell_edge_data(BRICK* brick, int layer, double fractions[12], int types[12]);
// Layer 0 expressed for the solid set; all open (1.0, type 1) on failure.
int calc_brick_edge_data(BRICK* brick, double fractions[12], int types[12]);
// The edge data of every cut brick's first item, geometry by geometry.
void fill_mr_edge_data();
