// The records of the rectangular adaptive mesh: bricks (base and child
// cells of the octree), their partial-brick data, control volumes and the
// two kinds of faces between control volumes.
//
// Bricks hold no coordinates: a brick knows its integer position at the
// finest level of the mesh and its level, and every length comes from the
// coordinate stack `xsl` (sparse_x_stack.h). A base grid holds nx*ny*nz
// bricks; a brick may be split into eight children (child c = x + 2y + 4z)
// down to the mesh's maximum level. Only leaves carry control volumes.
//
// Fields that were "an index or a pointer" in the 32-bit layout (`mb`) are
// 64-bit tagged values here; the files keep their 32-bit index form.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/mesh/sparse_x_stack.h"

extern int32_t MaxLevel;  // the finest level of the mesh (3d_mesh.h)

struct BRICK;
struct CV;
struct FACE_A;
struct FACE_W;
struct SUBDOMAIN;  // a subdomain record of the solver (fluid or solid)
struct CBrickStruct;  // the anatomizer's cut structure of a brick

// A packed cell-topology record of a cut brick: `size` bytes at `data`.
struct CTD {
  int32_t size;
  uint8_t* data;
};

struct MFW;  // one geometry's cut of a brick (3d_msh_rfd.h)

// The list of cut items of a brick, one per geometry in key order.
struct MR_LIST {
  int32_t count;
  MFW* items;
};

// One geometry's copy of a brick's cut data, kept while the mesh switches
// from one geometry to another.
struct MD_COPY {
  int8_t state;
  CTD* ctd;
  MR_LIST* mr;
};

// Partial-brick data of a brick (all fields zero when new).
// Pointers first: 32 bytes instead of 40, and every leaf of a captured
// mesh has one.
struct MD {
  MR_LIST* mr;     // reference-face items, made on first use
  CTD* ctd;        // packed cut record
  MD_COPY* cp;     // per-geometry copies, cp_count entries
  int32_t gi;      // geometry index of the brick
  uint8_t cp_count;
};

// `BRICK::mb`: the geometry index when the brick lies wholly in one
// geometry, -2 when none was set, else the brick's anatomizer structure.
// In memory an index is stored shifted left by one with the low bit set, a
// structure pointer (always even) as it is.
struct SBrickGeom {
  uint64_t bits = kUnset;

  static constexpr uint64_t kUnset = (static_cast<uint64_t>(-2) << 1) | 1;

  bool is_index() const { return (bits & 1) != 0; }
  int32_t index() const { return static_cast<int32_t>(static_cast<int64_t>(bits) >> 1); }
  CBrickStruct* structure() const {
    return is_index() ? nullptr : reinterpret_cast<CBrickStruct*>(bits);
  }
  void set_index(int32_t value) {
    bits = (static_cast<uint64_t>(static_cast<int64_t>(value)) << 1) | 1;
  }
  void set_structure(CBrickStruct* s) { bits = reinterpret_cast<uint64_t>(s); }
};

// Brick cut kinds (`BRICK::state`).
inline constexpr int8_t BRICK_SOLID = -1;
inline constexpr int8_t BRICK_FLUID = 0;
inline constexpr int8_t BRICK_PARTIAL = 1;
inline constexpr int8_t BRICK_IRREGULAR = 2;
inline constexpr int8_t BRICK_TO_COMPUTE = -100;

struct BRICK {
  int8_t level;         // level of a leaf; -1 for a brick with children
  int8_t state;         // cut kind (above)
  int32_t cell;         // cell number of a leaf
  int32_t ix, iy, iz;   // low corner at the finest level
  int16_t n_fluid;      // fluid cvs, first in `cv`
  int16_t n_cv;         // all cvs of the brick
  CV* cv;               // n_cv control volumes
  BRICK* next;          // eight children, or null for a leaf
  MD* md;               // partial-brick data, or null
  SBrickGeom mb;        // geometry index or anatomizer structure
  int8_t refinements;   // adaptive refinement count
  int8_t mark;          // '2' refine, '3' merge children
  int8_t ref_level;     // refinement-level byte of the cell
  double criterion;     // refinement criterion, -1.0 when not applicable

  int32_t position(int axis) const { return axis == 0 ? ix : (axis == 1 ? iy : iz); }
  void set_position(int axis, int32_t value) {
    (axis == 0 ? ix : (axis == 1 ? iy : iz)) = value;
  }
  bool is_leaf() const { return next == nullptr; }

  // The brick's extent in finest-level units: 2^(L - level).
  int32_t extent() const { return extent(MaxLevel); }
  int32_t extent(int32_t max_level) const {
    const int lvl = level < 0 ? 0 : level;
    return int32_t{1} << (max_level - lvl);
  }

  // Sizes, areas, volume and centre from the grid lines at the brick's
  // position; the solver reads them per face and per step, so they are
  // defined here to be inlined at the readers.
  double get_size(int axis) const { return size_on(axis, xsl.H[axis], MaxLevel); }
  // get_size with the axis's grid lines `h` and the finest level read once
  // by a loop over many bricks.
  double size_on(int axis, const double* h, int32_t max_level) const {
    const int32_t p = position(axis);
    return h[p + extent(max_level)] - h[p];
  }
  void get_sizes(double out[3]) const {
    for (int a = 0; a < 3; ++a) out[a] = get_size(a);
  }
  double get_side_area(int axis) const { return get_size((axis + 1) % 3) * get_size((axis + 2) % 3); }
  double get_volume() const { return get_size(0) * get_size(1) * get_size(2); }
  // The position read per axis without position(a)'s choice: the goal
  // scan asks the centre of every fluid cell.
  void get_center(double out[3]) const {
    const int32_t e = extent();
    out[0] = 0.5 * (xsl.H[0][ix] + xsl.H[0][ix + e]);
    out[1] = 0.5 * (xsl.H[1][iy] + xsl.H[1][iy + e]);
    out[2] = 0.5 * (xsl.H[2][iz] + xsl.H[2][iz + e]);
  }
  void get_bounds(double out[6]) const;
  void get_side_center(int side, double out[3]) const;
  MD* new_md();
  void free_md();
  void free_md_mr();
  BRICK* get_neighbour_periodic(int side) const;
  BRICK* get_neighbour(int side) const;
  uint32_t get_mem_size() const;
  int32_t get_subdom_index() const;
};

// Control-volume flag bits.
inline constexpr uint8_t CV_SOLID = 0x80;

// The byte fields come before the pointers so that they share one 8-byte
// word instead of each padding one (72 bytes instead of 80: every leaf has
// at least one cv).
struct CV {
  int32_t number;          // index in CV_arr / CV_geom
  int32_t id;              // index among the unknowns; negative: dummy
  int32_t partial;         // index in the partial-cv arrays, -1 for a whole brick
  uint8_t flags;           // bit 7: solid
  uint8_t n_fw;            // number of w-faces
  uint8_t side_start[7];   // a-faces of side s: fa[start[s]] .. fa[start[s+1]-1]
  SUBDOMAIN* subdomain;    // the cv's subdomain record
  BRICK* brick;            // the brick that holds the cv
  FACE_A** fa;             // a-faces grouped by side 0..5
  FACE_W** fw;             // w-faces
  double* U;               // value array
  double* Us;              // second value array

  bool is_solid() const { return (flags & CV_SOLID) != 0; }
  int n_fa() const { return side_start[6]; }

  int32_t get_subdom_type() const;
  void get_subdom_key(int32_t out[4]) const;
  int32_t get_subdom_value93() const;
  double get_volume() const;
  void get_center(double out[3]) const;
  double get_center_crd(int axis) const;
  bool has_fw_type_a() const;
  bool has_marked_fw() const;
  bool count_shared_fw() const;
  int32_t get_solid_material() const;
};

// A face in a brick side plane between two cvs of neighbouring bricks, or one kept side (3d_brick.cpp).
struct FACE_A {
  CV* cv0;  // low side
  CV* cv1;  // high side

  int32_t get_index() const;
  int get_axis() const;
  double get_full_area() const;
  double get_area() const;
  bool is_on_periodic_bound() const;
  double get_cv_distance() const;
  double get_brick_distance() const;
  double get_dist_cv0() const;
  double get_dist_cv1() const;
  static int get_record_size() { return 8; }
};

// Any other face: a cut surface inside a brick, a face between partial
// cvs of two bricks, or a face on the domain boundary.
// The byte fields share the index's 8-byte word (96 bytes instead of 104).
struct FACE_W {
  int32_t fid;        // index in Fw_total
  int8_t type;        // type code (w_face_type_*)
  int8_t n_nb;        // number of neighbour w-faces
  CV* l_cv;           // cv0, may be null
  CV* r_cv;           // cv1, may be null
  double area;
  double normal[3];   // unit normal from l_cv to r_cv
  double crd[3];      // face centre
  FACE_W** nb_fw;     // faces sharing an edge with this one
  CV* owner;          // brick-side faces (types 30-62): the cv that owns the face

  bool is_type_a() const;
  bool is_type_b() const;
  bool is_ff() const;
  bool is_type_d() const;
  bool is_fluid_boundary_side() const { return type >= 10 && type <= 15; }
  bool is_solid_boundary_side() const { return type >= 20 && type <= 25; }
  // Side faces of the domain taken by the first (fluid) or second (solid) cell.
  bool is_side_of_cv0() const { return is_fluid_boundary_side(); }
  bool is_side_of_cv1() const { return is_solid_boundary_side(); }
  bool is_bb() const { return type >= 30 && type <= 62 && type % 10 <= 2; }
  bool is_u_shaped() const { return type >= 4 && type <= 7; }
  int get_brick_side() const;
  int get_side_of_cv(const CV* cv) const;
  BRICK* get_brick() const;
  bool is_fluid_to_solid() const;
  bool is_solid_bound() const;
  bool is_marked() const;
  bool is_brick_side_with_cv() const;
  bool is_type_b_two_cv() const;
  bool is_subdom_interface() const;
  double get_dist_cv0() const;
  double get_dist_cv1() const;
  uint32_t get_mem_size() const { return 74 + 4u * static_cast<uint8_t>(n_nb); }
};
static_assert(sizeof(FACE_W) == 96, "FACE_W keeps its byte fields beside the index");

// A cv pointer that is not null and whose id is not negative.
inline bool cv_valid(const CV* cv) { return cv != nullptr && cv->id >= 0; }

void free_brick_md_mr(BRICK* brick);
// The per-geometry copies of a brick's cut data: `count` zeroed entries
// carved from blocks shared by every brick (each leaf of a captured mesh
// holds one such array), or null when memory runs out. Give frees an array
// that Take gave, with the same count, and nulls the pointer.
MD_COPY* md_copies_take(int32_t count);
void md_copies_give(MD_COPY** copies, int32_t count);
// n partial-brick records (as new_md takes them) or n copy arrays of
// `count` entries (as md_copies_take), in the order that many single takes
// would give them, under one lock and NOT cleared: the caller clears each
// before use. False, with nothing taken, when memory runs out.
bool md_take_many(size_t n, MD** out);
bool md_copies_take_many(int32_t count, size_t n, MD_COPY** out);
// Gives back n records that md_take_many took, last first, so that the
// pool hands them out again in the same order.
void md_give_many(size_t n, MD** records);
void free_ctd(CTD* ctd);
void free_mr_list(MR_LIST** list);
