// The mesh lines of section plots: a chain of line segments sorted into
// 98 buckets by the axis line or plane they lie on, so that the segments
// of one line can be merged into one; moved into the plot's list with
// offset copies on both sides of the section. Also the per-cell surface
// records of the polygon probe (VCMList), one per leaf cell.
//
// A list's lines live in blocks the list owns (tracked allocator, the
// mesh-line tag): a line stays where it is until it is merged away, its
// list is cleared, or its list is moved into another; a line merged away
// leaves its slot to the list's next line.
#pragma once

#include <cstdint>

#include "viewer/section_records.h"

// Adds the segment P-Q (zero-length segments are dropped); code -1: the
// bucket code is computed over the domain box (xmin, xmax, ymin, ...), -2:
// a line that takes part in no merge. 1, or 0 when nothing was added.
int32_t mesh_line_add(MESH_LINE_LIST* list, const double p[3], const double q[3], int32_t code,
                      const double domain[6]);
// A line at the end of the chain, outside the buckets. 1 or 0.
int32_t mesh_line_append(MESH_LINE_LIST* list, const float p[3], const float q[3]);
// Joins the collinear segments of bucket k and drops duplicates.
void mesh_line_merge_bucket(MESH_LINE_LIST* list, int32_t k);
// The same as merging buckets 0 to 97 in turn, with the same lines left in
// the same order, without comparing every line with every later one.
void mesh_line_merge_all(MESH_LINE_LIST* list);
// Moves every line of `source` behind this list's lines; with an offset,
// each line is kept twice, moved by +offset and by -offset. The lines are
// copied into this list's blocks and the source's blocks freed; when the
// room for them cannot be had, the source's blocks join this list's.
void mesh_line_move_from(MESH_LINE_LIST* list, MESH_LINE_LIST* source, const float* offset);
// Frees every line; the list object stays, empty.
void mesh_line_clear(MESH_LINE_LIST* list);
// The bucket code of a segment over the domain box.
int32_t mesh_line_code(const double p[3], const double q[3], const double domain[6]);

struct BRICK;

// Where a surface crosses one leaf cell, summed over the surface's pieces
// in the cell: the area-weighted centroid, the doubled area and the
// area-weighted sum of the pieces' normals.
struct SVcmRecord {
  BRICK* cell;
  float centroid[3];
  double area2;
  double normal[3];
};

// The record of a leaf cell, made (zero-filled) on first use, the table
// with it; null for a cell number outside the loaded field's cells or when
// an allocation failed.
SVcmRecord* get_vcm_record(const BRICK* cell);
// The record of a leaf cell when one was made, else null.
SVcmRecord* find_vcm_record(const BRICK* cell);
// True while the table exists.
bool vcm_table_exists();
// Frees every record and the table (Free_List flag 8, and every load).
void vcm_release();
