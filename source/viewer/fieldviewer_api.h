// The flat exported interface of libfieldviewer.so as its clients bind it
// by name (dlsym through CTmpDll): one declaration of every export's type,
// shared by the library and its bindings, so that the two sides cannot
// disagree on an argument list.
#pragma once

#include <cstdint>

#include "common/results/b_io_goals.h"  // GOALS_DATA, GOAL_RECORD
#include "common/results/preview_records.h"

struct CV;
struct IUnknown;
// The boundary layer at a point (Evaluate_BL): the wall record's values
// r[9], r[2], r[3]/r[2], 1, r[4], and the two ratios of the wall cv.
struct BL_PARAMS {
  double b[7];
};
struct FLD_FROM_SOLVER;    // the solver's record of its field arrays
struct SOLVER_DATA_UPDATE; // what changed in the solver's arrays since the hand-over

extern "C" {
// Paths marked `const void*` are 8-bit text, or UTF-16 text when integer
// setting 106 is 1 (the solver sets it right after binding).
using PFN_InitUserDLL3 = int32_t (*)();
using PFN_LoadFlowField = int32_t (*)(const void* path);
using PFN_reLoadFlowField = int32_t (*)();
using PFN_MakeImage = int32_t (*)();
using PFN_get_v_int_arr = int32_t (*)(int32_t index);
using PFN_set_v_int_arr = int32_t (*)(int32_t index, int32_t value);
using PFN_get_v_flt_arr = double (*)(int32_t index);
using PFN_set_v_flt_arr = double (*)(int32_t index, double value);
using PFN_SetCurPar2 = int32_t (*)(int32_t id, int32_t own_range, double minimum, double maximum);
using PFN_fpar = double (*)(const double* U, const double* point, int32_t id);
using PFN_Evaluate_fpar = double (*)(const double* U, const double* point, const CV* cv, int32_t id);
using PFN_Evaluate_U = int32_t (*)(const double* point, double* values, const CV** cv);
using PFN_Evaluate_Us = int32_t (*)(const double* point, double* value);
// -1 outside the mesh (or a dummy cv with solid conduction), 0 solid, 1 fluid;
// `record` (may be null) gets the bounds of the brick found.
using PFN_get_brick_is_inflow = int32_t (*)(const double* point, struct SPointLookup* record);
using PFN_Evaluate_BL = int32_t (*)(const double* point, BL_PARAMS* out);
using PFN_set_QVSUPPORT = int32_t (*)(int32_t flag);
using PFN_FreeMemory = void (*)();
using PFN_free_mem_2 = void (*)();
using PFN_LoadFldFromSolver = int32_t (*)(const void* path, FLD_FROM_SOLVER* record);
using PFN_UpdateSolverData = int32_t (*)(SOLVER_DATA_UPDATE* update);
using PFN_MakeFishPreview = int32_t (*)(PREVIEW_GEOMETRY* geometry, PREVIEW_REQUEST* request);
using PFN_get_a_arr = double* (*)();
using PFN_get_I_arr = int32_t* (*)();
using PFN_IGetVisualizationParameters = int32_t (*)(IUnknown** parameters);
using PFN_CheckFLDversion = int32_t (*)(const char16_t* path);
using PFN_SetProjectData = int32_t (*)(IUnknown* project);
using PFN_create_params_val_and_cv_intrp = int32_t (*)(void** parameters);
using PFN_SetCurPar = int32_t (*)(const char16_t* identifier, int32_t own_range, double minimum, double maximum);
using PFN_InitParamsList = int32_t (*)(int32_t flag);
using PFN_IGetGoalsManager = int32_t (*)(IUnknown** manager);
using PFN_IGetPostGoals = int32_t (*)(IUnknown** goals);
}

// The 23 names the solver's binding resolves, in its binding order.
inline constexpr const char* kSolverBoundExports[23] = {
    "InitUserDLL3",    "LoadFlowField",     "MakeImage",       "set_v_int_arr",
    "set_v_flt_arr",   "SetCurPar2",        "fpar",            "Evaluate_fpar",
    "Evaluate_BL",     "Evaluate_U",        "Evaluate_Us",     "get_a_arr",
    "get_I_arr",       "FreeMemory",        "LoadFldFromSolver", "MakeFishPreview",
    "UpdateSolverData", "free_mem_2",       "set_QVSUPPORT",   "IGetVisualizationParameters",
    "CheckFLDversion", "SetProjectData",    "create_params_val_and_cv_intrp"};

// ---- the solver's preview picture (MakeFishPreview): common/results/preview_records.h ----

// ---- the results-file work list ----

// One results file of a folder.
struct FLD_WORK_LIST {
  char16_t* path;     // full path, owned by the list
  double value;       // a_arr[a_slot::kPhysicalTime] of the file
  int32_t iteration;  // a_arr[a_slot::kIteration] of the file, truncated
};

// One file described in detail; the caller sets `path`.
struct FLD_WORK_LIST4 {
  const char16_t* path;
  char16_t* names[5];     // the first five names of block 311, owned by the record
  double value;           // a_arr[a_slot::kPhysicalTime]
  int32_t iteration;      // a_arr[a_slot::kIteration], truncated
  int32_t kind;           // 0 a mesh file, 1 a results file
  int32_t counts[5];      // block 122 values 1, 2, 5, 7, 8, or -1 each
  double domain[6];       // a_arr[a_slot::kDomain + 0..5]
  int32_t flags[10];      // the run's switches (see get_FLD_WorkList4)
};

extern "C" {
using PFN_get_FLD_WorkList2 = FLD_WORK_LIST* (*)(const char16_t* folder, int32_t* count, int32_t unique);
using PFN_free_FLD_WorkList2 = void (*)(int32_t count, FLD_WORK_LIST* list);
using PFN_get_FLD_WorkList4 = int32_t (*)(FLD_WORK_LIST4* record);
using PFN_free_FLD_WorkList4 = void (*)(FLD_WORK_LIST4* record);
}

// ---- the solver's warnings of a results file ----

struct FLD_WARNING {
  int32_t code;
  const char16_t* text;         // zero-terminated
  int32_t arg_count;
  const char16_t* const* args;  // arg_count zero-terminated texts
};

struct FLD_WARNINGS {
  int32_t count;
  const FLD_WARNING* items;
};

extern "C" {
// The list stays the library's, valid until the next load or FreeMemory.
using PFN_GetWarnings = const FLD_WARNINGS* (*)();
}

// ---- the goals of the loaded results ----

extern "C" {
using PFN_LoadFlowField_goals = int32_t (*)(const void* path);
// The library's record, valid until the next load or FreeMemory.
using PFN_get_GOALS_DATA = GOALS_DATA* (*)();
}

// ---- the substances of the loaded results ----

struct FLUID_SUBST;  // common/properties/substance.h
struct SOLID_SUBST;

extern "C" {
// The count, with the library's array in *out (valid until the next load).
using PFN_get_FluidProperties = int32_t (*)(FLUID_SUBST** out);
using PFN_get_SolidProperties = int32_t (*)(SOLID_SUBST** out);
// 8-bit name of fluid i, or null for an index out of range.
using PFN_get_FSubst_name = const char* (*)(int32_t i);
}

// ---- cut plots and surface plots ----

struct SECTION_COORDINATES;  // viewer/section_records.h
struct SECTION_PORTION;
struct ISOLINE_PORTION;
struct LINE_LIST;
struct MESH_LINE_LIST;

extern "C" {
// 1 built; then GetPortion until `finished` is set, then FreeCoordinates.
using PFN_SetCoordinates = int32_t (*)(SECTION_COORDINATES* request);
using PFN_GetPortion = int32_t (*)(double* progress, SECTION_PORTION** bands, ISOLINE_PORTION** isolines,
                                   int32_t* finished);
using PFN_FreeCoordinates = void (*)();
// Vectors of the probe on a triangle (flags 4 vectors, 16 box, 64 cell
// values, 128 near-wall correction); box: xmin, xmax, ymin, ymax, zmin, zmax.
using PFN_get_from_triangle = LINE_LIST* (*)(const float* triangle, int32_t spare, int32_t side, const double* box,
                                             int32_t flags, const int32_t* ref_faces);
// Flag 2 a MESH_LINE_LIST, flag 4 a LINE_LIST.
using PFN_Free_List = void (*)(void* list, int32_t flags);
using PFN_Free_Line_List = void (*)(MESH_LINE_LIST* list);
}

// ---- values at points, wall loads, model faces around a point ----

struct POINT_VALUE;  // viewer/point_value_records.h
struct VARIANT;

extern "C" {
using PFN_get_Point_Value = int32_t (*)(POINT_VALUE* request);
using PFN_FREE_Point_Value = void (*)(POINT_VALUE* request);
// Bits 1 fluid, 2 solid, 4 fluid fraction, 128 on the surface; 0 outside.
using PFN_get_brick_is_inflow4 = int32_t (*)(const double* point, double tolerance, int32_t simple);
// out[7]: total pressure, fluid temperature, shear stress x y z, heat
// transfer coefficient, reference temperature.
using PFN_EvaluateZenstrux = int32_t (*)(const double* point, double* out);
using PFN_EvaluateZenstruxSolidTemperature = int32_t (*)(const double* point, double* out);
using PFN_GetRefFacesIndexesAroundPoint = int32_t (*)(const double* point, int32_t face, VARIANT* indexes);
using PFN_WallDistanceAtPoint = int32_t (*)(const double* point, double* distance, double* nearest);
using PFN_set_mode_and_params = void (*)(int32_t mode, void* params);
// The callback receives the user value, the progress (0 .. 1) and a stop flag.
using PFN_progress_callback = void (*)(intptr_t user, double value, int32_t* stop);
using PFN_set_Progress_CB = int32_t (*)(PFN_progress_callback callback, intptr_t user);
using PFN_PTK_GET_GAS = void (*)(double* x0, double* y0, double* z0, double* x1, double* y1, double* z1, double* u,
                                 double* v, double* w, double* p, double* T, double* outside, int32_t* step_code,
                                 int32_t* cell_index);
}

// ---- cell listings and the cell inspector (viewer/cell_records.h) ----
struct GET_BRICKS;
struct BRICKS_PARAMETERS;
struct CELL_INFO;
extern "C" {
using PFN_Get_bricks = int32_t (*)(GET_BRICKS* request);
using PFN_free_Get_bricks = void (*)(GET_BRICKS* request);
using PFN_Get_bricks_parameters = int32_t (*)(BRICKS_PARAMETERS* request);
using PFN_Get_bricks_gradient = int32_t (*)(BRICKS_PARAMETERS* request);
using PFN_free_bricks_parameters = void (*)(BRICKS_PARAMETERS* request);
using PFN_get_CELL_by_key = int32_t (*)(CELL_INFO* record);
}

// ---- the analysis window of the project's convergence options ----
extern "C" {
using PFN_GetAnalysisWindow = double (*)();
}

// ---- the wall distribution tables (also VIEWER_main actions 8 and 9) ----
extern "C" {
using PFN_SurfaceParamDistribution = int32_t (*)(const char16_t* identifier);
using PFN_SurfaceForceDistribution = int32_t (*)();
}

// ---- isosurfaces (get_isosurface_prepare, get_isosurface_loop, FREE_isosurface) ----
// The caller's request record and the library's result records. Addresses
// are pointer-sized; counts and flags stay 32-bit; natural alignment.
#include <cstddef>  // offsetof

// One colour band of one level: quadrilaterals of four points (3 floats
// each); a triangle repeats its first point.
struct ISO_BAND_LIST {
  int32_t reserved;
  float* points;
  int32_t capacity;     // floats allocated
  int32_t point_count;
};

// The surface of one level.
struct ISO_LEVEL_RESULT {
  int32_t reserved0;
  float* triangles;           // 9 floats per triangle (plain surfaces)
  int32_t triangle_capacity;  // floats allocated
  int32_t triangle_count;
  ISO_BAND_LIST* bands;       // band_count + 1 lists when coloured, else null
  int32_t reserved1;
  float* segments;            // 6 floats per segment
  int32_t segment_capacity;
  int32_t reserved2;
  float* segment_normals;     // 3 floats per segment
  int32_t segment_normal_capacity;
  int32_t segment_count;
};

struct ISO_SURFACE {
  const char16_t* param_guid;  // GUID text without braces
  double levels[16];
  int32_t level_count;         // 1 .. 16
  int32_t colour_per_vertex;
  uint8_t clip_to_box;
  float box[6];                // xmin, xmax, ymin, ymax, zmin, zmax
  int32_t colour_by_param;
  int32_t band_count;          // 1 .. 255 when coloured
  const char16_t* colour_guid;
  double colour_min;
  double colour_max;
  int32_t draw_lines;
  int32_t lines_by_spacing;    // 0: lines along the base mesh's planes
  float line_spacing;
  ISO_LEVEL_RESULT* results;   // the library's, from prepare to FREE_isosurface
  int32_t solid_pass;          // set by prepare
};

static_assert(sizeof(void*) != 8 || (offsetof(ISO_BAND_LIST, points) == 8 && offsetof(ISO_BAND_LIST, capacity) == 16 &&
                                     offsetof(ISO_BAND_LIST, point_count) == 20 && sizeof(ISO_BAND_LIST) == 24),
              "ISO_BAND_LIST layout");
static_assert(sizeof(void*) != 8 ||
                  (offsetof(ISO_LEVEL_RESULT, triangles) == 8 && offsetof(ISO_LEVEL_RESULT, triangle_capacity) == 16 &&
                   offsetof(ISO_LEVEL_RESULT, triangle_count) == 20 && offsetof(ISO_LEVEL_RESULT, bands) == 24 &&
                   offsetof(ISO_LEVEL_RESULT, reserved1) == 32 && offsetof(ISO_LEVEL_RESULT, segments) == 40 &&
                   offsetof(ISO_LEVEL_RESULT, segment_capacity) == 48 && offsetof(ISO_LEVEL_RESULT, reserved2) == 52 &&
                   offsetof(ISO_LEVEL_RESULT, segment_normals) == 56 &&
                   offsetof(ISO_LEVEL_RESULT, segment_normal_capacity) == 64 &&
                   offsetof(ISO_LEVEL_RESULT, segment_count) == 68 && sizeof(ISO_LEVEL_RESULT) == 72),
              "ISO_LEVEL_RESULT layout");
static_assert(sizeof(void*) != 8 ||
                  (offsetof(ISO_SURFACE, levels) == 8 && offsetof(ISO_SURFACE, level_count) == 136 &&
                   offsetof(ISO_SURFACE, colour_per_vertex) == 140 && offsetof(ISO_SURFACE, clip_to_box) == 144 &&
                   offsetof(ISO_SURFACE, box) == 148 && offsetof(ISO_SURFACE, colour_by_param) == 172 &&
                   offsetof(ISO_SURFACE, band_count) == 176 && offsetof(ISO_SURFACE, colour_guid) == 184 &&
                   offsetof(ISO_SURFACE, colour_min) == 192 && offsetof(ISO_SURFACE, colour_max) == 200 &&
                   offsetof(ISO_SURFACE, draw_lines) == 208 && offsetof(ISO_SURFACE, lines_by_spacing) == 212 &&
                   offsetof(ISO_SURFACE, line_spacing) == 216 && offsetof(ISO_SURFACE, results) == 224 &&
                   offsetof(ISO_SURFACE, solid_pass) == 232 && sizeof(ISO_SURFACE) == 240),
              "ISO_SURFACE layout");

extern "C" {
// The number of slabs to loop over, or 0 when nothing can be built.
using PFN_get_isosurface_prepare = int32_t (*)(ISO_SURFACE* request);
// 1 when slab i (0 .. count - 1) was processed.
using PFN_get_isosurface_loop = int32_t (*)(int32_t i);
using PFN_FREE_isosurface = void (*)(ISO_SURFACE* request);
}

// ---- flow trajectories (records in common/results/flowpath_records.h) ----
struct FLOW_PATH;
extern "C" {
// 1 traced (the trajectories are in request->trajectories), 0 refused.
using PFN_FlowPath_mt = int32_t (*)(FLOW_PATH* request);
using PFN_FREE_FlowPath_mt = void (*)(FLOW_PATH* request);
}

// ---- particle values and kinetics along streamlines (viewer/paths) ----
struct PTK_PARAMETER;
extern "C" {
using PFN_get_PTK_PARAMETERS = const PTK_PARAMETER* (*)();
using PFN_KINETICS_calc_and_save = int32_t (*)(const char16_t* path);
using PFN_KINETICS_load = int32_t (*)(const char16_t* path);
using PFN_KINETICS_free = void (*)();
}
// ---- XY plots along curves ----
#include <cstddef>

#include "viewer/point_value_records.h"  // ID_TEXT_ARRAY, POINT_REF_FACES

extern "C" {
// One curve of an XY plot and its answer. The caller owns the record and
// everything behind the fields it fills; get_XY_Plot allocates the result_
// blocks and FREE_XY_Plot releases them. The library snaps the caller's
// points onto the domain box in place.
struct XY_PLOT {
  int32_t no_geometry;            // non-zero: the model's walls are not used
  double* points;                 // n_points triples x, y, z
  double* point_lx;               // the caller's abscissa of each point
  int32_t n_points;
  POINT_REF_FACES* ref_faces;     // n_points lists of model faces near each point
  int32_t* point_domain;          // 1 inside the domain box, -1 outside, 0 untested
  uint8_t last_request;           // the caller's own mark
  ID_TEXT_ARRAY param_ids;        // GUID texts of the wanted parameters
  int32_t near_wall_profile;      // correct values by the near-wall profile
  int32_t interpolate;            // 0: each sample takes its cell's own value
  double model_size;              // characteristic length (wall and snapping tolerances)
  uint8_t simplify;               // drop samples a straight line reproduces
  double simplify_accuracy;
  uint8_t resample;               // replace the samples by resample_count equal steps
  int32_t resample_count;         // raised to 2, lowered to 10^6 by the library
  void* caller_label;             // the caller's own object
  double** result_x;              // per parameter, result_x_n[p] points (3 doubles)
  double** result_lx;             // per parameter, the abscissa of each sample
  double** result_val;            // per parameter, the values
  uint8_t** result_break;         // per parameter, 1: no values up to the next sample
  int32_t* result_x_n;            // per parameter, the number of samples
  int32_t n_params;               // identifiers that name a parameter of the field
  double wall_tolerance;          // 0.005 model_size
};

// 1 done (also for fewer than two points), 0 failed: then the record is
// only to be released.
using PFN_get_XY_Plot = int32_t (*)(XY_PLOT* request);
using PFN_FREE_XY_Plot = void (*)(XY_PLOT* request);
}

static_assert(offsetof(XY_PLOT, points) == sizeof(void*));
static_assert(offsetof(XY_PLOT, n_points) == 3 * sizeof(void*));
static_assert(offsetof(XY_PLOT, ref_faces) == 4 * sizeof(void*));
static_assert(offsetof(XY_PLOT, last_request) == 6 * sizeof(void*));
static_assert(offsetof(XY_PLOT, param_ids) == 7 * sizeof(void*));
static_assert(offsetof(XY_PLOT, near_wall_profile) == offsetof(XY_PLOT, param_ids) + sizeof(ID_TEXT_ARRAY));
static_assert(offsetof(XY_PLOT, model_size) % 8 == 0 && offsetof(XY_PLOT, model_size) > offsetof(XY_PLOT, interpolate));
static_assert(offsetof(XY_PLOT, simplify_accuracy) == offsetof(XY_PLOT, simplify) + 8);
static_assert(offsetof(XY_PLOT, resample_count) == offsetof(XY_PLOT, resample) + 4);
static_assert(offsetof(XY_PLOT, result_x) == offsetof(XY_PLOT, caller_label) + sizeof(void*));
static_assert(offsetof(XY_PLOT, result_x_n) == offsetof(XY_PLOT, result_x) + 4 * sizeof(void*));
static_assert(offsetof(XY_PLOT, wall_tolerance) == offsetof(XY_PLOT, n_params) + 8);
static_assert(sizeof(XY_PLOT) == offsetof(XY_PLOT, wall_tolerance) + 8);

// ---- particle studies (interfaces in viewer/particle_study_api.h) ----
extern "C" {
// Stores the manager (IParticleStudyManager, one reference); 1, or 0
// before InitUserDLL3.
using PFN_GetParticleStudyManager = int32_t (*)(IUnknown** manager);
}
