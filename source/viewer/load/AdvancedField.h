// The field of this results-library instance: the kind of field held, its
// identities, the last load path, the settings arrays and the output names.
// A loaded copy of the library holds exactly one field; clients that need
// two load two private copies. The mesh, a_arr and I_arr themselves live in
// the mesh core and the results-file module, which this library links whole.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class CDepository;
struct IQVProject;

inline constexpr int V_INT_COUNT = 200;  // integer settings of the instance
inline constexpr int V_FLT_COUNT = 100;  // real settings of the instance
inline constexpr int LOAD_PATH_BYTES = 512;
inline constexpr int OUTPUT_NAME_COUNT = 3;  // picture, text output, error file

// -1 nothing held, 1 a mesh only, 2 mesh and results.
extern int32_t FlowFileType;
extern uint8_t FieldMeshUuid[16];     // nil when no mesh is held
extern uint8_t FieldResultsUuid[16];  // nil when no results are held
extern int32_t FieldRadiation;
// Changes whenever the loaded results or mesh are released: objects that
// point into the field compare it before they read.
extern std::atomic<uint32_t> FieldGeneration;
// True while the mesh state points into another module's arrays (a field
// taken from the solver): releasing it forgets the pointers, frees nothing.
extern bool FieldBorrowed;        // 1 when the calculation had radiation
extern std::string FieldTimeAxisLabel;  // "Time" or "Conv. F."
// The last path given to a load export, 8-bit or UTF-16 by setting 106.
extern uint8_t LoadPath[LOAD_PATH_BYTES];

// Cell statistics of the mesh held (leaf cells by kind).
struct SCellStatistics {
  int32_t NC_Total = 0;  // every leaf cell
  int32_t NC_Part = 0;   // partial and unresolved cells
  int32_t NC_Ingas = 0;  // cells in the fluid
  int32_t NC_Inbod = 0;  // cells in solids
  int32_t NC_Unres = 0;  // unresolved cells
  int32_t NC_Flow = 0;   // cells in the fluid and partial cells
};
extern SCellStatistics CellStatistics;
// Counts the leaf cells of the mesh held into CellStatistics.
void count_cell_statistics();

extern int32_t v_int_arr[V_INT_COUNT];
extern double v_flt_arr[V_FLT_COUNT];

extern std::u16string OutputNames[OUTPUT_NAME_COUNT];
extern std::u16string OutputBmpPath;

// The host project bound by SetProjectData (owned reference), or null.
extern IQVProject* FieldProject;
// The results depository of the field: it belongs to the mesh part, so it
// is made by the first load and deleted with the mesh.
extern CDepository* FieldDepository;
// Makes the depository when none exists (its folder is cleaned then).
void create_field_depository();

// One warning of the solver, as block 301 of a results file stores it.
struct SFieldWarning {
  int32_t code = 0;
  std::u16string text;
  std::vector<std::u16string> args;
};
// The warnings of the loaded results (empty for a mesh or a solver field).
extern std::vector<SFieldWarning> FieldWarnings;

// A header double taken as an integer, as the file's writer meant it; 0
// for a value no 32-bit integer holds.
int32_t stored_int32(double value);

// Chooses the real-air library of the loaded field: the mode selector
// I_arr[i_slot::kHypersonicMode] when its energy mode is positive, else 0. A change of mode
// drops the binding made for the previous field.
void select_real_air_mode();

// Binds the run's species count (nSpecies) that the gas's equation of state
// sums over, as the run had it: the real-air mode's own count, else the
// count of the settings (a_arr[a_slot::kParamNC]) when the field's substances hold that
// many fluids; else 0, and energy and pressure are not converted.
void bind_species_count();

// Hands the arrays read from a file to the evaluators' view of the flow
// data (wall records, gap sizes, curvature records, region bytes, wall
// distances); release_results_part takes them back.
void bind_field_flow_data();
// The solid volumes' heat-flux vectors of the file being read are worked
// out when a parameter first reads them (cell_solid_heat_flux), not at the
// load: most uses of a load never read them. Call before
// bind_field_flow_data; release_results_part drops the request.
void defer_solid_heat_flux();

// Frees the results and keeps the mesh: the kind goes to 1 (or stays -1).
void release_results_part();
// Frees the mesh and the header arrays: the kind goes to -1.
void release_mesh_part();
// Both, the results first (FreeMemory).
void release_field();

// Clears the whole instance state to its values at load time (tests).
void advanced_field_reset();

// ---- settings file, coordinate system and animation ----

// The user's coordinate system: the transform matrix M (row by row) and
// the translation t; active while v_int_arr[113] is 0. A point p is taken
// as p'_i = sum_j M[j][i] (p_j - t_j), a vector v as v'_i = sum_j M[j][i] v_j.
extern double UserFrameMatrix[9];
extern double UserFrameTranslation[3];
void user_frame_point(const double p[3], double out[3]);
void user_frame_vector(const double v[3], double out[3]);

// The settings file's text for the current settings arrays.
std::string field_settings_text();
// Reads a settings file's text into the arrays and the saved copy; the
// arrays change only when the whole text was read. 1 read, 0 not.
int32_t parse_field_settings(const std::string& text);
// Reads the settings path's file (see parse_field_settings).
int32_t load_field_settings();

// Stops a running animation (the run flag cleared) and waits for its
// thread, unless called on that thread.
void stop_animation();
