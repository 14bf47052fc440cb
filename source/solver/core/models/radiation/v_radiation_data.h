// The solver's part of the radiation data of a run: beside the radiating
// faces and their per-face results (`RadData`, shared with the results
// file), the scopes (connected groups of cells that radiation crosses)
// and, per scope, the clusters, the view-factor rows, the angular tables
// and the store of traced ray sets. One object exists per run
// (`RadSolver`); it is rebuilt at the start and after every refinement.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/results/rad_classes.h"
#include "solver/core/flow/c_fluid_volumes.h"
#include "solver/core/models/radiation/v_radiation.h"

struct CV;
struct FACE_W;

// Radiative surface codes of a face (the cluster kinds use the same numbers).
enum : int32_t {
  RAD_WALL = 0, RAD_OPENING = 1, RAD_ABSORBER = 2, RAD_VOID = 3, RAD_OUTER = 4,
  RAD_SOLAR = 5, RAD_AMBIENT = 6, RAD_REFLECT = 7
};
// The level of the sun's solar cluster (a source's cluster has its index).
inline constexpr uint8_t RAD_SUN_LEVEL = 255;
// face2cluster markers besides a cluster index.
enum : int32_t { RAD_FREE = -1, RAD_NO_CLUSTER = -2, RAD_REFLECTING = -4 };

// What the face property routine gives for a face.
struct SRadFaceProps {
  int32_t code = RAD_VOID;
  double emissivity = 0.0, reflectivity = 0.0, absorptivity = 0.0, temperature = 0.0;
  int32_t solarSource = -1;  // for a solar face: the solar source it belongs to
};

// One group of cells connected for radiation, with its clusters.
struct CRadScope {
  int32_t index = 0;
  bool outer = false;  // touches a domain side that is neither symmetric nor periodic
  std::vector<SRadCluster> clusters;  // the real ones first
  int32_t nReal = 0;
  std::vector<int32_t> face2cluster;  // per radiating face of the run
  std::vector<SRadRow> rows, solarRows;
  std::vector<double> right;      // emission per cluster, W
  std::vector<double> radiosity;  // per cluster, W
  RadAngleTable tables[3];
  int32_t outerCluster = -1, solarCluster = -1;
  bool sunPresent = false, sunTimeDependent = false;
  int32_t traced = 0, bad = 0;
  RadQuasiRandom random;
  int32_t lastUpdate = -1;
  RadMatrixStore store;
  std::vector<RadClusterValues> kinds;  // what the ray records read of the clusters

  int32_t total() const { return static_cast<int32_t>(clusters.size()); }
  // The clusters as the radiosity solution sees them.
  std::vector<RadClusterValues> values() const;
  // Empties every row, keeping one per cluster.
  void ClearRows();
};

class CRadSolverData {
 public:
  std::vector<int32_t> face2scope; // per radiating face
  std::vector<double> Face_S;      // per radiating face: area
  // The run's parameter block, kept with the radiation data of the
  // results file (whose old versions replace it).
  RadParams& Rad_a = RadData.Rad_a;
  std::vector<std::unique_ptr<CRadScope>> scopes;
  double netPower = 0.0, absPower = 0.0;
  bool firstStepPending = false;
  // Boxes of plain fluid base cells that rays cross in one jump; made for
  // the mesh of the scopes.
  CFluidVolumes volumes;

  // The radiating faces of RadData.
  int32_t faces() const { return RadData.nFace_rad; }
  FACE_W* face(int32_t f) const { return RadData.Face_rad[f]; }
  // Index of a face among the radiating faces, -1 when it does not radiate.
  int32_t radiating(const FACE_W* face) const;
  // Frees the scopes (and with them the stored ray sets) and RadData.
  void Free();
  // Scopes by flood fill over the cells that radiation crosses; the count.
  int BuildScopes();
  double GetNetPower() const { return netPower; }
  double GetAbsPower() const { return absPower; }
};

extern CRadSolverData RadSolver;

// Whether radiation cannot cross a cell (a missing cell is not opaque).
bool rad_cell_opaque(const CV* cv);
// Whether a w-face radiates: not a domain side face, and exactly one of its
// cells opaque.
bool rad_face_radiates(const FACE_W* face);
// The face's cell on the side radiation reaches it from: cv1, or cv0 when
// cv1 is missing or opaque.
CV* rad_face_open_cell(const FACE_W* face);
// The face's unit normal turned into its open cell.
void rad_face_open_normal(const FACE_W* face, double n[3]);
// The symmetry sides of the domain for the ray walk: bit s for brick side s;
// the run configuration takes them from the project's domain-side mask.
extern int32_t RadSymmetrySides;
