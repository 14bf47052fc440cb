// The records of the section plots (SetCoordinates, GetPortion,
// FreeCoordinates) as the library and its clients compile them: the
// request, its triangles, the band and isoline records of a portion and
// the mesh lines. Every field that holds an address is pointer-sized;
// counts stay 32-bit signed; natural alignment.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// A growable array: `allocated` counts elements or floats as each record
// says.
struct c_array {
  int32_t count;
  void* items;
  int32_t allocated;
};

// A list kept in blocks of elements (1000 each, later count / 64).
struct block_list {
  int32_t count;
  int32_t* block_ends;  // cumulative element count at the end of each block
  void** blocks;
  int32_t last_block;   // -1 when empty
  int32_t walk_block;   // readers' position while walking
  int32_t walk_index;
};

// One triangle of the request, owned by the caller.
struct PLOT_TRIANGLE {
  float corners[9];
  float vertex_normals[9];  // a cut plane: one normal in the first three
  c_array face_ids;         // int32 model-face ids; empty for a cut plane
  float bary_rows[9];       // written by the builder
  int8_t drop_axis;         // written by the builder
  int8_t normal_mode;       // 1 one normal, 0 three, -1 not known yet
  uint8_t visited;          // written by the builder

  // The triangle's normal at the centroid of a piece cut from it (3, 4 or
  // n points of 3 floats): its one normal, or the corner normals weighted
  // by `bary_rows` at the centroid and made unit length. Decides
  // `normal_mode` on first use. Built into the results library only.
  void NormalAtTriangle(const float* points, float normal[3]);
  void NormalAtQuad(const float* points, float normal[3]);
  void NormalAtPolygon(const float* points, int32_t n, float normal[3]);
  // `normal_mode` := 1 when the three corner normals agree, else 0.
  void DecideNormalMode();
};

struct MESH_LINE {
  MESH_LINE* next;
  float p1[3];
  float p2[3];
  float length;
  int8_t bucket_code;
};

struct MESH_LINE_LIST {
  MESH_LINE* first;
  MESH_LINE* last;
  MESH_LINE* heads[98];
  MESH_LINE* tails[98];
};

// A polygon of five or more vertices stored whole.
struct WHOLE_POLYGON {
  float* poly;  // 3 floats per vertex
  int32_t vertex_count;
};

// One colour band's share of the plot.
struct SECTION_PORTION {
  double level;
  c_array triangles;         // 9 floats each, allocated in triangles
  c_array triangle_normals;  // 3 floats each; count not kept
  c_array quads;             // 12 floats each, allocated in quads
  c_array quad_normals;
  block_list whole_triangles;
  block_list whole_triangle_normals;
  block_list whole_quads;
  block_list whole_quad_normals;
  block_list whole_polygons;  // WHOLE_POLYGON
  block_list whole_polygon_normals;
};

// One isoline's share of the portion.
struct ISOLINE_PORTION {
  double level;
  c_array points;           // floats, 6 per segment; allocated in floats
  c_array segment_normals;  // floats, 3 per segment
  int32_t point_count;      // floats in points / 3
  c_array label_positions;  // 3 floats per label
  c_array label_segments;   // int32 per label
  int32_t label_count;
};

// One vector of a probe: where, what and the colour parameter's value.
struct VECT_U {
  VECT_U* next;
  float point[3];
  double vector[3];
  double length;
  double value;
};

// The vectors of one get_from_triangle call; released by Free_List, flag 4.
struct LINE_LIST {
  VECT_U* first;
  VECT_U* last;
};

// The request. Fields marked state are the library's own (callers leave
// them 0); out fields are written back by SetCoordinates.
struct SECTION_COORDINATES {
  int32_t section_kind;  // 0 triangles carry values, 1 cut plane, 2 chosen model faces, 3 all walls
  int32_t body_filter;
  int32_t triangle_count;
  PLOT_TRIANGLE* plot_triangles;
  c_array face_ids;  // int32 ids of the model faces (kind 2)
  int32_t keep_normals;
  int32_t cell_domain;  // 1 solid, 0 or 2 fluid
  int32_t interpolate;
  int32_t near_wall_profile;
  int32_t profile_mode;
  double profile_scale;
  int32_t fill_on;
  int32_t fill_levels;
  const char16_t* fill_param;  // GUID text without braces
  double fill_min, fill_max;
  double fill_found_min, fill_found_max;  // out
  int32_t iso_on;
  int32_t iso_levels;
  const char16_t* iso_param;
  double iso_min, iso_max;
  double iso_found_min, iso_found_max;  // out
  int32_t iso_labels;
  int32_t mesh_lines;
  int32_t cut_outlines;
  float line_offset;
  float grid_step;
  MESH_LINE_LIST* mesh_line_list;  // out
  SECTION_PORTION* band_records;   // out: fill_levels + 1 records, or null
  uint8_t clip_to_box;
  double box[6];
  uint8_t has_direction;
  double direction[3];
  int32_t geometry_only;
  int32_t offset_lines;
  uint8_t fill_degenerate;            // state
  MESH_LINE_LIST* line_scratch_list;  // out
  double fill_density;                // state
  double iso_density;                 // state
  int32_t box_cells[6];               // state
};

}  // extern "C"

static_assert(sizeof(c_array) == 3 * sizeof(void*));
static_assert(offsetof(block_list, last_block) == 3 * sizeof(void*));
static_assert(offsetof(PLOT_TRIANGLE, face_ids) == 72);
static_assert(offsetof(PLOT_TRIANGLE, bary_rows) == 72 + sizeof(c_array));
static_assert(offsetof(MESH_LINE, p1) == sizeof(void*));
static_assert(offsetof(MESH_LINE_LIST, tails) == 100 * sizeof(void*));
static_assert(offsetof(SECTION_PORTION, triangles) == 8);
static_assert(offsetof(SECTION_PORTION, whole_triangles) == 8 + 4 * sizeof(c_array));
static_assert(offsetof(SECTION_COORDINATES, plot_triangles) == 16);
static_assert(offsetof(ISOLINE_PORTION, points) == 8);
static_assert(offsetof(VECT_U, vector) == 2 * sizeof(void*) + 8);
static_assert(sizeof(LINE_LIST) == 2 * sizeof(void*));
