// The results and mesh file: the settings header (a_arr as block 102,
// I_arr as block 7), the order in which the solver writes and reads its
// blocks, the version checks, and the payloads of the blocks that the file
// layout fixes (101, 102, 7, 122, 105, 14, 123, 304, 113, 118, 127, 138,
// 141, 410, 108).
//
// A file is a 16-bit format code 2 x version + mode (mode 1: a mesh to
// start from, mode 2: a calculation that can be continued) followed by the
// chain of blocks. Writing goes to a temporary file in the target's folder
// that replaces the target only after a complete, checked write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/mesh/3d_rr.h"

class CFldFile;
struct CV;

// ---- the solver's settings ----
inline constexpr int A_ARR_SIZE = 320;
inline constexpr int I_ARR_SIZE = 100;
extern double a_arr[A_ARR_SIZE];
extern int32_t I_arr[I_ARR_SIZE];

// Release identifier of this program (a_arr slot 253 of a new calculation).
inline constexpr int32_t RELEASE_ID = 1000;

// Identities of the stored results and of the mesh (block 123).
extern uint8_t solution_identity[16];
extern uint8_t mesh_identity[16];

// The run state that a results file carries (block 105 and a_arr slots).
struct SRunState {
  int32_t iteration = 0;
  double time = 0.0;
  double time_step = 0.0;
  int32_t run_counter = 0;
  int32_t ints[4] = {0, 0, 0, 0};  // block 105 slots 1, 4, 5, 6 (6: cells of the run)
  int32_t radiation = 0;
  int32_t run_state_version = 0;   // 1, -1 or -2 after reading block 105
};
extern SRunState RunState;
// The first of the run-state integers: 1 when the stored pressures are
// relative to their subdomain's reference pressure.
inline constexpr int kRelativePressureSlot = 0;

// ---- subdomains and cv values (block 138 and 108) ----
struct SSubdomainSet {
  int32_t n_fluid = 0;
  int32_t n_solid = 0;
  int32_t* fluid_size = nullptr;   // stored values per cv of each fluid subdomain
  int32_t* solid_size = nullptr;
  int32_t* cv_subdomain = nullptr; // per cv number: subdomain index of its kind, -1 none
};
extern SSubdomainSet Subdomains;
// Makes n_fluid + n_solid subdomain records of `size` values each and puts
// every cv in subdomain 0 of its kind; 0 on no memory.
int alloc_subdomain_records(int32_t n_fluid, int32_t n_solid);
void free_subdomain_records();
// Number of stored values of a cv (0 for a dummy cv or one without subdomain).
int32_t cv_value_count(const CV* cv);
// Values that the second array of a cv copies.
int32_t cv_copied_count(const CV* cv);

// ---- refinement table (block 127) and 80-byte records (block 141) ----
struct SRefinementRow {
  int32_t i0;
  double d0;
  int32_t i1;
  double d1;
  int32_t ints[12];
};
struct SRecord141 {
  double d;
  double a[3];
  double b[3];
  int32_t i;
  uint8_t id[16];
};
extern SRefinementRow* refinement_table;
extern int32_t refinement_rows;
extern SRecord141* records141;
extern int32_t records141_count;
extern double* wall_dist;  // nCV values (block 113) or null
extern double* Porosity;   // nCV values (block 118) or null

// Per-subdomain settings of the fluid subdomains (block 139).
struct SSubdomainSettings {
  double d[2];  // the subdomain's run state: velocity scale MWS (m/s), reference pressure (Pa)
  double a[A_ARR_SIZE];
  int32_t I[I_ARR_SIZE];
  int32_t tail;
};
inline constexpr int kSettingsVelocityScale = 0;      // SSubdomainSettings::d
inline constexpr int kSettingsReferencePressure = 1;
// SSubdomainSettings::a keeps the subdomain's reference density (kg/m^3) in
// a_slot::kReferenceDensity: the stored pressures leave out the hydrostatic
// part rho_ref g . x when gravity is on; 0 in files without one. A rotating
// subdomain keeps its frame where the whole field's frame is in the
// settings (a_slot::kRotationOmega, kRotationPoint, kRotationAxis).
extern SSubdomainSettings* SubdomainSettings;  // Subdomains.n_fluid records, or null

// Parameters of the fo and frw wall items (block 313): an fo item holds
// its own record length.
struct SFaceParams {
  int32_t frw_length = 0;        // doubles per frw item (current layout)
  int32_t fo_length[2] = {0, 0}; // the longer fo record, the shorter one
  int32_t n_fo = 0;
  int32_t* fo_size = nullptr;    // per fo item
  double** p_fo = nullptr;       // per fo item, fo_size[i] doubles
  int32_t n_frw = 0;
  double* p_frw = nullptr;       // n_frw * frw_held doubles
  int32_t frw_held = 0;          // doubles per frw item of p_frw: frw_length, or the
                                 // file's when no length is configured
};
extern SFaceParams FaceParams;
void free_face_params();

// Arrays kept for the post-processor and the solver core.
extern double* depository_arrays[3];  // nCV values each (block 126), or null
struct SItemArrays {                  // block 129
  int32_t count = 0;
  int32_t* n = nullptr;
  double** values = nullptr;
};
extern SItemArrays ItemArrays;
extern double* cv_triples;            // 3 per fluid cv (block 142), or null
extern float* frw_floats;             // frw_float_count per frw item (block 130), or null
extern int32_t frw_float_count;
// RR_cpt and RR_per_face (block 411) belong to the curvature module, 3d_rr.h.
extern double* Vol_porous;            // nCV values (block 206), or null
extern double* Norm_porous;           // 3 per fluid cv; NaN-free only where set
extern uint8_t* has_porous_direction; // per fluid cv

// ---- the integer-to-byte map (block 410) ----
void byte_map_insert(int32_t key, uint8_t value);
uint8_t byte_map_get(int32_t key);
void byte_map_clear();

// ---- blocks ----
int WriteBaseMesh(CFldFile* file);
int ReadBaseMesh(CFldFile* file);
int WriteSettings(CFldFile* file);
int ReadSettings(CFldFile* file, int32_t mode);
// The model values the results library derives from the header (block 102)
// and the run-information mode of block 105; the names are those of the
// header's log lines.
struct SHeaderModel {
  int32_t EXTERNAL = 0, LAMTURB = 0, CHT = 0;
  int32_t IT = 0, NT = 0, NC = 0, NZ = 0, NBP = 0;
  int32_t U_DIM_EXT_MAX = 0, US_DIM = 0;
  int32_t porous = 0;          // porous media: a_arr[a_slot::kPorous] (2.0 is stored back as 0.0)
  int32_t time_dependent = 0;  // a_arr[a_slot::kTransientFlag]
  int32_t field_value = 0;     // a_arr[a_slot::kIteration]
  int32_t u_stride = 0;        // values per cv of the solution vector layout
  int32_t energy_mode = 0;     // a_arr[a_slot::kCompressible]
  int32_t mode_selector = 0;   // I_arr[i_slot::kHypersonicMode] when the energy mode is positive, else 0
};
extern SHeaderModel HeaderModel;

// The results library's reads of blocks 102 and 7: all 320 doubles into
// a_arr (slots 0 to 5 then follow the base planes when they exist) and the
// 100 integers into I_arr, as stored; 0 when the block is missing or short
// (the array unchanged). ReadHeader answers 0 for a results file (type 2)
// of another release, with the three lines of the log; otherwise it
// derives HeaderModel (I_arr and the run-information mode of block 105,
// RunState.ints[2], are read first), writes the derived values back into
// a_arr and logs them.
int ReadHeader(CFldFile* file, int32_t type);
int ReadIntSettings(CFldFile* file);
int WriteIntSettings(CFldFile* file);
int WriteCellCounts(CFldFile* file);
int WriteRunState(CFldFile* file);
int ReadRunState(CFldFile* file, int converting);
int WriteCellLevels(CFldFile* file);
int ReadCellLevels(CFldFile* file);
int WriteModelGuids(CFldFile* file);
int ReadModelGuids(CFldFile* file);
int WriteBlock304(CFldFile* file);
int ReadBlock304(CFldFile* file);
int fix_geometry_kinds();
int WriteWallDistance(CFldFile* file);
int ReadWallDistance(CFldFile* file, int converting);
int WritePorosity(CFldFile* file);
int ReadPorosity(CFldFile* file);
int WriteRefinementTable(CFldFile* file);
// Replaces the refinement table the results writer stores (block 127) by
// `count` rows; false, the table as it was, when there is no memory.
bool SetRefinementRows(const SRefinementRow* rows, int32_t count);
int ReadRefinementTable(CFldFile* file);
int WriteBlock141(CFldFile* file);
int ReadBlock141(CFldFile* file);
int WriteByteMap(CFldFile* file);
int WriteSubdomainMembers(CFldFile* file);
int ReadSubdomainMembers(CFldFile* file);
int WriteCvValues(CFldFile* file);
int ReadCvValues(CFldFile* file);
int WriteSubdomainSettings(CFldFile* file);
int ReadSubdomainSettings(CFldFile* file);
int WriteFaceParams(CFldFile* file);
// Block 128: per frw item the boundary-layer thicknesses, sigma and the
// tangential wall velocity (plus the wall-friction vector when that law is on).
int WriteBoundaryLayer(CFldFile* file);
int ReadFaceParams(CFldFile* file);
int WriteDepositoryArrays(CFldFile* file);
int ReadDepositoryArrays(CFldFile* file);
int WriteBlock129(CFldFile* file);
// The boundary records of the fluid-solid faces (block 129, the layout
// WriteBlock129 writes) into the Ub table: one record per Face_fs entry,
// each a count (at most U_DIM_MAX) and that many values. 0 (no table) when
// missing, of another version (older ones store values this build does not
// convert), for another face list, or damaged.
int ReadUb(CFldFile* file);
int WriteBlock130(CFldFile* file);
int WriteBlock142(CFldFile* file);
int WritePorousData(CFldFile* file);
// Block 206 as WritePorousData writes it (version 3 only, one entry per
// fluid cv): Vol_porous, has_porous_direction and the set Norm_porous
// entries; 0 (arrays empty) when missing, of another layout or damaged.
int ReadPorousData(CFldFile* file);
int WriteTopology411(CFldFile* file);
int ReadTopology411(CFldFile* file);
// The older forms of the coordinate stack; 0 when absent or unusable.
int ReadXStack115(CFldFile* file, int32_t file_version);
int ReadXStack117(CFldFile* file, int32_t file_version, int32_t level_increase);

// ---- files of older releases ----
// What the conversion of an older file keeps between reading its mesh and
// its values.
inline constexpr int32_t kOldFlowValues = 5;  // p, rho u, rho v, rho w, rho lead every older fluid record
struct SOldConversion {
  int32_t release = 2005;
  int32_t kind1_geometry = -1;  // the geometries of older kinds 1 and 3, -1 for none
  int32_t kind3_geometry = -1;
  std::vector<uint8_t> boundary;  // per cell: the domain sides a partial cell touches, a bit per side
  // The older layout of the per-cell values (block 102 slots 100, 101, 102
  // and 117): the heat, turbulence and species values after the five flow
  // values of a fluid record, and the values of a solid record.
  int32_t heat_values = 0;
  int32_t turbulence_values = 0;
  int32_t species_values = 0;
  int32_t solid_values = 0;
  std::vector<double> cell_values;   // block 107: per cell its fluid record, then its solid record
  std::vector<int64_t> cell_offset;  // per cell (and one past the last) its first value
  bool values_started = false;       // the mesh is read and replaces what was held
  bool gap_sizes = false;            // block 112 gave the real-wall faces their gap sizes
  std::vector<double> gap_cells;     // with them, per real-wall face the cells across its gap
  bool wall_distances = false;       // block 113 gave the fluid cvs their wall distances
  int32_t fluid_record() const { return kOldFlowValues + heat_values + turbulence_values + species_values; }
};
extern SOldConversion OldConversion;

// Reads the mesh of an older file (the results reader asked to convert):
// the coordinate stack, the base mesh and the older brick tree, the
// geometry table, the cut cells' control volumes and faces built from
// their cut records as a mesh made today gets them, the domain boundary
// bytes, the stored surfaces, as many geometries as the host's project
// holds, the correspondence checks, the numbering (with solids on, the
// solid cvs of the cells block 203 marks and of those the solid model
// leaves out stay unnumbered), the older value layout and the per-cell
// values, which the cells' cvs take in that layout, and the radiation data
// of a run with radiation (RunState.radiation). It leaves the mesh its
// stored-mesh record (3d_stored_mesh.h). 1 on success; 0 with a
// message, and a damaged tree or cell data leaves the held mesh as it was.
// `mesh_layout` is the solver's mesh-layout setting (1: release 2003).
int ReadOldMesh(CFldFile* file, int32_t version, int32_t mesh_layout);

struct SUBDOMAIN;
// The values of a converted fluid state that the older record did not
// hold (`stored[i]` is 0 for them) from the cv's medium, in `region`'s
// layout. The solver, which knows the media, may set it; without it those
// values stay 0, except that a medium of species whose older record held
// none is the first species alone (its density is the cv's density).
using old_state_completion = void (*)(const CV* cv, const SUBDOMAIN* region, double* state, const uint8_t* stored);
extern old_state_completion OldStateCompletion;

// The factor of the cv's porous medium by which the porous volume fraction
// an older file stores becomes today's. The solver, which knows the media,
// may set it; without it the fractions are kept.
using old_porous_factor = double (*)(const CV* cv);
extern old_porous_factor OldPorousFactor;

// Whether the solid model leaves a solid cv out of its numbering (a cv
// through none of whose faces heat passes). The solver, which knows the
// materials, may set it; without it no solid cv is left out but those of
// the cells an older file marks.
using old_solid_excluded = bool (*)(const CV* cv);
extern old_solid_excluded OldSolidExcluded;

// The host's geometry count, asked when an older file is converted: the
// bodies of the project, the last of which is the computational domain
// and has no geometry of its own. 0 or less when no host answers (the
// file's geometries are then kept). Unset, the geometry database that the
// run loaded answers.
using host_geometry_count = int32_t (*)();
extern host_geometry_count OldHostGeometryCount;

// The layout of the converted fluid values: the region laid out from the
// fluid subdomain's settings copy (the run's a_arr and I_arr). A copy
// without base equations (no run behind the read) takes the older file's
// own counts: base equations 5 + the heat values, the stored species, and
// turbulence on when the older record held turbulence values.
void old_values_region(SSubdomainSettings* settings, SUBDOMAIN* region);

// Replaces the older value record that the fluid cv holds (OldConversion's
// layout: p, rho u, rho v, rho w, rho, then the heat, turbulence and
// species values) by an array of `region`'s layout: the five flow values
// at their places, the heat values from the first slot after them up to
// the last base equation, the turbulence values from the region's first
// turbulence slot, the species from its first species slot, each as many
// as both layouts have; the rest from the medium (OldStateCompletion).
// 1, or 0 when there is no memory (the cv keeps its record).
int convert_old_cv_values(CV* cv, const SUBDOMAIN* region);

// The values of the older file at `path` (UTF-8) whose mesh ReadOldMesh
// has just read: the format is checked (versions 1 and 2), the w-faces
// take their types, parameters and flow values (b_io_old_faces.h), every
// numbered fluid cv's record is converted to the current layout (the fluid
// subdomain then counts that layout's values), so are the fluid-solid
// faces' boundary states (block 129, into ItemArrays), and the real-wall
// faces take the gap sizes of their cells. 1 on success; 0 with a message.
int ReadOldValues(const std::string& path);

// ---- whole files ----
// Cells of the mesh: total, gas, solid, irregular, partial (irregular
// counted as partial).
void cell_counts(int32_t c[5]);
// Bytes a results file of this mesh will take, for the free-space question.
int64_t estimate_fld_size(int64_t cells, int64_t partial_cells, int64_t fluid_cvs, int64_t geometries,
                          bool porous, bool solids);

// Writes a block file through a temporary file in the target's folder that
// replaces `path` (UTF-8) only after `write` returned non-zero and the data
// reached the disk. 1 written, 0 the write failed (the target is left as it
// was), -1 no temporary file could be made there. `length` (may be null)
// gets the file's length.
int write_fld_replacing(const std::string& path, int (*write)(CFldFile* file, void* arg), void* arg,
                        int64_t* length);
// The blocks of a results file that the solver's own modules write, each
// at its place in the block order: the version strings (311) after the
// run state, the indicators (131) after the cell values, the adaptation
// depth (12) after the cell levels, the goal history (11) after the
// substances, the gap sizes (112) after the frw arrays, the solver warnings
// (301) before the model identities, the kept condition state (137) after
// the radiation block. A writer left null leaves its block out; a failing
// one fails the store.
using results_block_writer = int (*)(CFldFile* file);
struct SResultsBlockWriters {
  results_block_writer goals = nullptr;
  results_block_writer warnings = nullptr;
  results_block_writer version_strings = nullptr;
  results_block_writer indicators = nullptr;
  results_block_writer adaptation_depth = nullptr;
  results_block_writer gap_sizes = nullptr;
  results_block_writer face_condition_state = nullptr;
};
// Writes the file at `path` (UTF-8) with format code 2 x version + mode
// (version 0, of a run that read no file, writes version 2), with the
// solver's blocks of `writers` when given; 1 on success. An existing file
// of that name is replaced only when the new one was written completely.
int write_results_file(const std::string& path, int32_t version, int32_t mode,
                       const SResultsBlockWriters* writers = nullptr);
// Reads the file at `path` into the mesh and settings; 1 on success, 0
// (with a message in the log, the mesh released) on failure. A file of an
// older release (the older brick tree in place of the topology blocks) is
// converted (ReadOldMesh, ReadOldValues). A file whose block chain is
// damaged or that holds no brick tree, and an older file refused before
// its mesh is read, leave the mesh held.
int read_results_file(const std::string& path);

// Reads the calculation's values of the results file at `path` (UTF-8)
// onto the mesh held, which must be the file's own: blocks 102 and 105,
// the subdomains and cv values, the face parameters, the identities and
// the tables. 1 on success; 0 for a mesh file or a failed read, the values
// then released and the mesh kept.
int read_results_values(const std::string& path);

// Releases the mesh, settings-side arrays and tables (also after a failed read).
void free_solver_data();
// Frees the cut cells' structures' load blocks and the block they keep
// for a next load; no structure may lie in them any more.
void release_structure_blocks();
// Releases what the values of a results file fill (the cv values included)
// and keeps the mesh.
void free_results_data();
// Clears everything this module holds (tests).
void b_io_2005_reset();
