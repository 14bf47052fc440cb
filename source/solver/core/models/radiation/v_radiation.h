// Surface-to-surface radiation of a solver run: the parameter block `Rad_a`
// and its file, the angular tables and the quasi-random draws of the ray
// emission, the sparse view-factor rows, the radiosity solution of a scope
// and the store of traced ray sets in private temporary files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/results/rad_classes.h"

// ---- parameters ----
// The defaults set before the parameter file is read.
RadParams rad_param_defaults();
// Reads the text of a parameter file into p: in every line that does not
// begin with ";" and holds ":", the number after the first ":" goes to the
// next entry. A number that is not finite is refused (the entry keeps its
// value but is used up, so later lines keep their entries).
void parse_rad_params(const std::wstring& text, RadParams& p);
// Defaults, the file at path (missing: defaults stay) and the bounds; v is
// the ray-count option of the convergence options (3 when unknown), held to
// the options' range 1..100.
RadParams ReadRadParams(const std::wstring& path, int32_t v, bool twoD);

// ---- angular tables and draws ----
struct RadAngleTable {
  int32_t n = 0, m = 0;        // polar bins, azimuth rays per bin
  std::vector<double> thetta;  // bin edges, n + 1
  std::vector<double> energy;  // weight of one ray of each bin, n
  int32_t rays = 0;            // rays per cluster and set: (n - 1) m + 1
};
RadAngleTable setup_angle_table(const RadParams& p, int32_t level, bool twoD);

// Deterministic quasi-random draws of a scope: the counter wraps at 1e8.
struct RadQuasiRandom {
  int32_t counter = 0;
  double draw();
};

// Polar angle drawn in bin i of the table for the draw u.
double draw_bin_angle(const RadAngleTable& t, int32_t i, double u, bool twoD);
// The local frame of an emitting face: a tangent t1 perpendicular to n from
// its two smaller components, t2 = n x t1, both turned about n by `turn`.
void emission_frame(const double n[3], double turn, double t1[3], double t2[3]);
// Direction of a ray at polar angle theta and azimuth ray j of m. In three
// dimensions theta is measured from the normal; in two dimensions the tables
// are weighted by elevation above the wall, so d = cos(theta) (+-t1) +
// sin(theta) n with the sign of j.
void emission_direction(double theta, int32_t j, int32_t m, const double t1[3], const double t2[3],
                        const double n[3], bool twoD, double d[3]);

// ---- view-factor rows ----
// One sparse row: columns ascending, values beside them.
struct SRadRow {
  std::vector<double> values;
  std::vector<int32_t> columns;
  // Position of column c, inserted with value 0 when missing.
  int32_t find_or_insert(int32_t c);
  // Position of column c, -1 when missing.
  int32_t find(int32_t c) const;
  void remove(int32_t c);
  void clear();
};

// ---- radiosity ----
// Clusters of one scope as the radiosity solution sees them: emission E
// (W), reflectivity, area, kind; `real` clusters come first.
struct RadClusterValues {
  uint8_t kind = 0;
  double E = 0.0, reflectivity = 0.0, area = 0.0;
};
struct RadSolveResult {
  std::vector<double> J;  // radiosity per cluster, W
  int32_t sweeps = 0;
  bool limitReached = false;
};
// Gauss-Seidel on J = E - r sum(row value * J) over the real clusters; the
// others hold their emission.
RadSolveResult solve_radiosity(const std::vector<RadClusterValues>& clusters, int32_t nReal,
                               const std::vector<SRadRow>& rows, const std::vector<SRadRow>& solarRows,
                               const RadParams& p);
// Net flux density q (W/m^2, positive leaving) of a real cluster of kind
// wall, absorber or ambient; 0 for the others.
double cluster_net_flux(const RadClusterValues& c, int32_t index, const std::vector<SRadRow>& rows,
                        const std::vector<SRadRow>& solarRows, const std::vector<double>& J);

// ---- the "~rd" store ----
// Writes the rows to a file as one compressed stream in chunks; false when
// the file cannot be written whole.
bool write_rad_matrix(const std::wstring& path, const std::vector<SRadRow>& rows);
// Reads the rows of a file written for `rowCount` clusters; every count and
// column is checked against the scope. False (rows cleared) on any fault.
bool read_rad_matrix(const std::wstring& path, int32_t rowCount, std::vector<SRadRow>& rows);

// One stored ray set: its iteration and its file, deleted with it.
struct CRadMatrixFile {
  int32_t iteration = 0;
  std::wstring path;
  CRadMatrixFile() = default;
  CRadMatrixFile(const CRadMatrixFile&) = delete;
  CRadMatrixFile& operator=(const CRadMatrixFile&) = delete;
  ~CRadMatrixFile();
};
constexpr int32_t kRadStoreLimit = 20;
// The store of a scope: a new file while fewer than 20 exist, else the one
// with the oldest stamp is rewritten. False (and the file dropped from the
// store) when the set cannot be written.
struct RadMatrixStore {
  std::vector<std::unique_ptr<CRadMatrixFile>> files;
  bool store(const std::vector<SRadRow>& rows, int32_t iteration);
};

// Per-cluster results averaged over the readable sets of a store: the net
// flux density and the radiosity density. The averages are cleared first
// and weighted by the sets actually read; an ambient cluster takes the
// values of the last set read. `read` is 0 when no set could be read (the
// results are then 0).
struct RadAverage {
  std::vector<double> q, jDensity;
  int32_t read = 0;
};
RadAverage average_stored_sets(const RadMatrixStore& store, const std::vector<RadClusterValues>& clusters,
                               int32_t nReal, const std::vector<SRadRow>& solarRows, const RadParams& p);

// ---- cluster values and ray records ----
// Temperature and emissivity of a real cluster from its member faces: the
// area-weighted mean of T^4 (fourth root) and of the emissivity. A face
// temperature that is not finite or below 0 counts as 0 and is reported
// (face ids of the run in `fids`); zero area gives zeros.
struct RadFaceState {
  int32_t fid = 0;
  double area = 0.0, T = 0.0, emissivity = 0.0;
};
struct RadClusterState {
  double T = 0.0, emissivity = 0.0, reflectivity = 0.0;
};
RadClusterState cluster_state(uint8_t kind, const std::vector<RadFaceState>& faces, bool& reported);
// Emission of a cluster, W: T^4 area emissivity sigma.
double cluster_emission(double T, double area, double emissivity);
// Temperature of the sun or a solar source of intensity q (W/m^2).
double solar_temperature(double q);

// What a traced ray records in the view-factor rows of its scope: source
// cluster c, the cluster d of the face it ended on (-1 escaped or none),
// the weight w, the kinds of the clusters and the outer cluster (-1 none).
void record_ray(std::vector<SRadRow>& rows, const std::vector<RadClusterValues>& clusters, int32_t c,
                int32_t d, double w, int32_t outer);

// Refinement levels of the real clusters from their keys (radiosity
// density of the first face times the area), with R = Rad_a[3] levels.
std::vector<int32_t> refinement_levels(const std::vector<double>& keys, int32_t R);

// The per-face heat balance of a wall of area faceArea whose cluster has
// emission E, area A and emissivity e; 0 unless the cluster is a wall,
// absorber or ambient cluster.
double rad_face_absorbed_power(const RadClusterValues& c, double out, double faceArea);
double rad_face_emitted_power(const RadClusterValues& c, double faceArea);
double rad_face_emission_coeff(const RadClusterValues& c, double emissivity, double T, double faceArea);

// Logs the bad-ray count of a ray set: an error above 1 %, else a warning.
void report_bad_rays(int32_t bad, int32_t traced);

// Block 125 of the results file: version 6, then one compressed stream of
// the per-face net fluxes `out` and radiosity densities `J` of the
// radiating faces in fid order. The caller writes it only for valid data.
class CFldFile;
int WriteRadBlock(CFldFile* file, const std::vector<double>& out, const std::vector<double>& J);

// ---- clusters ----
// A group of radiating faces that the view factors treat as one surface.
struct SRadCluster {
  uint8_t kind = 0;   // 0 wall, 1 opening, 2 absorber, 4 outer, 5 solar, 6 ambient
  uint8_t level = 0;  // ray refinement level; for a solar cluster 255 = the sun, else the source
  double emissivity = 0.0, temperature = 0.0, reflectivity = 0.0, area = 0.0;
  double normal[3] = {0.0, 0.0, 0.0};
  std::vector<int32_t> members;  // radiating-face indices
};
// Whether cluster c takes a face of radiative code `code` with emissivity
// e, reflectivity r and normal n, the members' normals given: room left,
// the same kind, e and r within the join tolerance and n close to every
// member's normal.
bool cluster_accepts(const SRadCluster& c, const std::vector<const double*>& memberNormals, int32_t code, double e,
                     double r, const double n[3], const RadParams& p);
// Adds a face: the normal becomes the area-weighted mean (in two
// dimensions without its component along the flat axis), renormalised.
void join_cluster(SRadCluster& c, int32_t face, double area, const double n[3], int32_t flatAxis);

// Whether a cluster of radiosity J and area A is suspicious next to its
// neighbours (radiosity sum and area sum, and the largest neighbour area):
// a radiosity density far from theirs, a view-factor row of fewer than 3
// entries or a much larger neighbour.
bool filter_candidate(double J, double A, double neighbourJ, double neighbourA, double largestNeighbourArea,
                      int32_t rowEntries, const RadParams& p);
// Merges the rows of two clusters: the column sums, split by area share.
void merge_cluster_rows(SRadRow& a, double areaA, SRadRow& b, double areaB);

// ---- emission bookkeeping ----
// The member that emits a cluster's rays: with one member that one, else
// the first whose running area sum exceeds u times the cluster area (the
// last otherwise).
int32_t draw_source_face(const std::vector<double>& memberAreas, double clusterArea, double u);
// After cluster c emitted its set: its outer-cluster entry (escaped share)
// becomes a power share (times its area); an ambient cluster's outer entry
// is minus its area.
void finish_cluster_rays(std::vector<SRadRow>& rows, const std::vector<RadClusterValues>& clusters, int32_t c,
                         int32_t outer);
// A solar ray of cluster c that reached solar cluster s, with the scalar
// product of the cluster's normal and the sun's: the entry (c, s) of the
// solar rows is minus the cluster area times that product.
void record_solar_hit(std::vector<SRadRow>& solarRows, const std::vector<RadClusterValues>& clusters, int32_t c,
                      int32_t s, double cosine);
