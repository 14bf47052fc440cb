// The mesh settings records of a capture run: record 0 holds the project's
// global mesh settings, record i the local mesh setting i of the model,
// with the triangles, faces and points that bound its region. Read on the
// host's thread by run_cpt, used by the capture stages.
#pragma once

#include <cstdint>
#include <vector>

struct IQVProject;
struct IUnknown;

struct SCaptureMeshSettings {
  uint8_t refine_cells[4];       // all, fluid, partial, solid cells
  uint8_t ncr_on;                // narrow-channel refinement
  uint8_t ncr_min_height_on;
  uint8_t ncr_max_height_on;
  int32_t capture_level;
  int32_t triangulation_level;
  int32_t ncr_level;
  int32_t tolerance_ref_level;
  int32_t cell_level[4];
  int32_t ncr_cells_per_channel;
  double triangulation_criterion;
  double tolerance_crit;
  double ncr_min_height;
  double ncr_max_height;
  uint8_t component_marker;      // set by the local settings of the capture
  int32_t kinds;                 // likewise
  uint8_t automatic;             // records 1..n: the setting is automatic
  int32_t rrl;                   // automatic: refinement level
  double wall_thickness;         // automatic
  double gap_size;               // automatic
  uint8_t advanced_ncr;          // automatic
};

// Triangles of a body set as doubles: nine per triangle (three corners) and
// three per normal.
struct TriangleSet {
  std::vector<double> triangles;
  std::vector<double> normals;
  int32_t count = 0;
  // Takes n triangles (9 floats each) and n normals (3 floats each).
  void Store(int32_t n, const float* corners, const float* unit_normals);
  void Clear();
};

struct MeshRegion {
  TriangleSet volume_triangles;
  TriangleSet surface_triangles;
  std::vector<std::vector<double>> faces;  // each face's points, three doubles each
  std::vector<double> points;              // three coordinates per point
};

extern std::vector<SCaptureMeshSettings> MeshSettings;  // n + 1 records
extern std::vector<MeshRegion> MeshRegions;             // n + 1, record 0 empty

// Reads the records from the project; a host call that fails leaves its
// part of a record empty.
void read_local_mesh_settings(IQVProject* project);
// Stores the host's triangulation of `bodies` in `set`; 1 when stored.
int collect_body_triangles(IQVProject* project, TriangleSet* set, const std::vector<IUnknown*>& bodies);
void clear_mesh_settings();
