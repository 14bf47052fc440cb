// The face arrays of the mesh, the kind lists of w-faces with their fid
// maps, the control-volume numbering and the partial-cv arrays.
//
// Fw_total holds every w-face, ordered in five kinds, each a contiguous
// range: fs (fluid/solid, from 0), ff, ss, fe (fluid/external), se. The
// kind lists are derived data, rebuilt whenever the faces change.
#pragma once

#include <cstdint>

#include "common/mesh/3d_hd.h"
#if __has_include("common/mesh/c_subdom_cmn.h")
#include "common/mesh/c_subdom_cmn.h"  // SUBDOMAIN, for users of CV::subdomain
#endif

// W-face type codes.
enum : int8_t {
  FW_FS = 0, FW_SS = 1, FW_FF = 2, FW_D = 3,
  FW_U_FS = 4, FW_U_SS = 5, FW_U_FF = 6, FW_U_D = 7,
  FW_FE = 10,  // + side
  FW_SE = 20,  // + side
  FW_BB_FS = 30, FW_BB_SS = 40, FW_BB_FF = 50, FW_BB_D = 60  // + axis
};

// The table of w-face counts by kind (block 402): the five starts, the
// five counts, the bb-face count and the U-shaped face count.
enum : int {
  FW_KIND_FS = 0, FW_KIND_FF = 1, FW_KIND_SS = 2, FW_KIND_FE = 3, FW_KIND_SE = 4,
  FW_TABLE_BB = 10, FW_TABLE_U = 11, FW_TABLE_SIZE = 12
};

// ---- w-faces ----
extern FACE_W* Fw_total;
extern int32_t nFw_total;
extern int32_t Fw_table[FW_TABLE_SIZE];

inline int32_t fw_kind_start(int kind) { return Fw_table[kind]; }
inline int32_t fw_kind_count(int kind) { return Fw_table[5 + kind]; }
// The cut faces (kinds FS, FF and SS, the first fids): the faces that the
// edge arrays Sedg_fw and Ntyp_fw hold values for.
inline int32_t fw_cut_face_count() {
  return fw_kind_count(FW_KIND_FS) + fw_kind_count(FW_KIND_FF) + fw_kind_count(FW_KIND_SS);
}

// Per-fid arrays beside Fw_total.
extern int8_t* fw_WType;   // wall-type marker per fid, or null
extern double* Sedg_fw;    // 12 doubles per cut face: crossings of the brick edges
extern int8_t* Ntyp_fw;    // 12 bytes per cut face: crossing type per edge

// One bit per cv number (bit n % 8 of byte n / 8), set for cells whose
// volume is small against their brick; null while not made.
extern uint8_t* SmallVolumeCV_arr;
inline bool is_small_volume_cv(const CV* cv) {
  return SmallVolumeCV_arr != nullptr && cv->number >= 0 &&
         (SmallVolumeCV_arr[cv->number >> 3] >> (cv->number & 7) & 1) != 0;
}

// A kind list: pointers into Fw_total and a map from fid to list position.
struct SFaceList {
  FACE_W** faces = nullptr;
  int32_t count = 0;
  int32_t* fid_map = nullptr;  // nFw_total entries, -1 for faces not listed
};
extern SFaceList Face_fs, Face_fw, Face_sw, Face_ss, Face_fo, Face_frw, Face_srw;

// ---- a-faces ----
// Fluid a-faces and solid a-faces: x-faces first, then y, then z. Within
// an axis the partially open faces come first (their areas in Fa_S), then,
// for solid faces, those "defined by fluid", then whole-side faces.
struct SFaceASet {
  FACE_A* faces = nullptr;
  int32_t count = 0;
  int32_t start[3] = {0, 0, 0};      // first face of each axis
  double* area[3] = {nullptr, nullptr, nullptr};  // areas of the partially open faces
  int32_t n_area[3] = {0, 0, 0};     // partially open faces per axis
  int32_t n_by_fluid[3] = {0, 0, 0}; // solid only: faces defined by fluid per axis
};
extern SFaceASet Fa_fluid, Fa_solid;

// Area arrays of the conversion into the boundary-cell-face structure: one
// double per a-face of Fa_fluid / Fa_solid, indexed by FACE_A::get_index.
// The faces are not yet grouped by axis while these arrays are in use.
extern double* Fa_S_tmp;
extern double* Fa_s_S_tmp;

// ---- control volumes ----
extern CV** CV_arr;         // nCV_fluid + nCV_solid cvs by number
extern int32_t* CV_geom;    // geometry index per cv number
extern int32_t nCV_fluid;   // fluid cvs (numbered 0 .. nF-1)
extern int32_t nCV_solid;   // solid cvs (numbered nF .. nF+nS-1)
extern int32_t nCV;         // solved fluid cvs
extern int32_t nCV_s;       // solved solid cvs

// Partial-cv arrays, fluid and solid, by partial index: four doubles per
// cv, the volume and the centre x, y, z.
extern double* PartCvFluid;
extern double* PartCvSolid;
extern int32_t NF_pid;      // fluid partial cvs
extern int32_t NS_pid;      // solid partial cvs

// The cvs of each cell by cell number (solver core), or null.
extern CV** CellTable;
extern int32_t nCellTable;

// A count that moves on whenever the a-face sets or the cv numbering are
// built, reordered or freed. Data kept per mesh (the solver's face
// geometry) compares it with the count it was made at to tell that the
// mesh it describes is gone.
extern uint64_t MeshEpoch;
inline void note_mesh_change() { ++MeshEpoch; }

// ---- list builders ----
void make_Face_fs_fw();
void make_Face_sw_ss();
void make_Face_fo_frw();
int make_CV_arr();
CV** alloc_CV_arr();
void free_face_lists();
void free_CV_arr();
double max3(double a, double b, double c);
double min3(double a, double b, double c);

void cv_side_area(const CV* cv, int side, double* sum);
void cv_side_area_work(const CV* cv, int side, double* sum);
void cv_side_areas_connected(const CV* cv, const FACE_W* from, double sums[6]);
void cv_side_areas_connected_work(const CV* cv, const FACE_W* from, double sums[6]);
void scale_cv_side_areas(const CV* cv, int side, double factor);

// Frees the face arrays, per-fid arrays and partial-cv arrays (not the bricks).
void free_faces();
