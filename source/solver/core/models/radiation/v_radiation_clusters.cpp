// The clusters of a scope: the largest free faces seed clusters, small
// faces join a neighbouring seed whose cluster takes them; then the outer
// cluster of the environment, the sun and the solar sources follow the
// real clusters.
#include <algorithm>
#include <cmath>

#include "common/mesh/3d_hd.h"
#include "common/results/b_io_2005.h"
#include "common/services/c_solver_log.h"
#include "common/settings/run_slots.h"
#include "solver/core/models/radiation/v_radiation_run.h"

namespace {

// Compared with the dot product of two unit normals, so faces count as parallel up to an angle of
// about 0.00045 rad (0.026 degrees).
constexpr double kSameNormal = 0.9999999;
// Relative tolerance: behind_along multiplies it by a face's area or edge length, so it works at
// any mesh scale.
constexpr double kSamePlace = 1e-6;

// Turns the one-based plane slot into a zero-based axis: 3 gives axis 2, and 0 gives -1, which the
// callers read as a three-dimensional run.
int32_t flat_axis() { return I_arr[i_slot::kPlane] > 0 ? I_arr[i_slot::kPlane] - 1 : -1; }

// The faces of one scope with what the clustering needs of them.
struct SScopeFaces {
  // Sized for the radiating faces of the whole run and indexed like face2scope. Faces of other
  // scopes keep the default void code, so add_solar_clusters passes over them without a scope
  // test.
  std::vector<SRadFaceProps> props;
  std::vector<double> normals;  // three per radiating face, into the open cell
  int32_t inScope = 0;
  bool anyReflect = false;
  const double* normal(int32_t f) const { return &normals[3 * static_cast<size_t>(f)]; }
};

// The first marking of the faces: free, no cluster, or reflect.
int32_t first_mark(const CRadScope& scope, const FACE_W* face, const SRadFaceProps& p, int32_t flat) {
  // Solar faces start without a cluster as well; add_solar_clusters gives them one after the real
  // clusters are complete.
  if (p.code == RAD_VOID || p.code == RAD_SOLAR) return RAD_NO_CLUSTER;
  if (p.code == RAD_REFLECT) return RAD_REFLECTING;
  if (p.code == RAD_AMBIENT && !scope.outer) {
    slv_printf("RADIATION WARNING: %s(%d) Ambient changed to void for internal scope\n", "v_radiation", 2906);
    return RAD_NO_CLUSTER;
  }
  // In two dimensions the faces at position 0 along the flat axis form the clusters. The other
  // layers wait as RAD_NO_CLUSTER, the mark follow_along_flat_axis requires before it takes a
  // face. Reflecting faces were decided above, so they keep their mark in every layer.
  if (flat >= 0 && face->get_brick()->position(flat) != 0) return RAD_NO_CLUSTER;
  return RAD_FREE;
}

SScopeFaces mark_faces(CRadSolverData& data, CRadScope& scope, int32_t flat) {
  const size_t n = static_cast<size_t>(data.faces());
  SScopeFaces faces;
  faces.props.resize(n);
  faces.normals.assign(3 * n, 0.0);
  scope.face2cluster.assign(n, RAD_NO_CLUSTER);
  for (size_t f = 0; f < n; ++f) {
    if (data.face2scope[f] != scope.index) continue;
    ++faces.inScope;
    const FACE_W* face = data.face(f);
    double* normal = &faces.normals[3 * f];
    rad_face_open_normal(face, normal);
    // A face without properties still counts in inScope but keeps RAD_NO_CLUSTER from the assign
    // above.
    if (!get_face_rad_properties(face, &faces.props[f])) continue;
    scope.face2cluster[f] = first_mark(scope, face, faces.props[f], flat);
    if (scope.face2cluster[f] == RAD_REFLECTING) faces.anyReflect = true;
  }
  return faces;
}

// The area a face competes with: in two dimensions its brick's depth along
// the flat axis is 2^-level of a base brick's.
double seed_area(const CRadSolverData& data, int32_t f, int32_t flat) {
  const double area = data.Face_S[f];
  if (flat < 0) return area;
  const int level = std::max<int>(0, data.face(f)->get_brick()->level);
  // Removes the depth from the area, so that refined faces compete by their size in the plane. A
  // level 1 face of 0.5 x 0.5 has area 0.25 and competes with 0.25 * 2 = 0.5 against 1.0 for a
  // base face of 1 x 1.
  return area * std::pow(2.0, level);
}

// Opens a cluster with f as its first member, which accepting_neighbour later relies on to
// recognise the seed. The surface properties come from this face alone.
void seed_cluster(CRadSolverData& data, CRadScope& scope, const SScopeFaces& faces, int32_t f, int32_t flat) {
  SRadCluster c;
  const SRadFaceProps& p = faces.props[f];
  c.kind = static_cast<uint8_t>(p.code);
  c.emissivity = p.emissivity;
  c.reflectivity = p.reflectivity;
  c.temperature = p.temperature;
  join_cluster(c, f, data.Face_S[f], faces.normal(f), flat);
  // The index is the size before the push, so this line must stay ahead of push_back.
  scope.face2cluster[f] = static_cast<int32_t>(scope.clusters.size());
  scope.clusters.push_back(std::move(c));
}

// The cluster whose seed is a neighbour of face f and takes it; -1 none.
int32_t accepting_neighbour(const CRadSolverData& data, const CRadScope& scope, const SScopeFaces& faces,
                            const std::vector<int32_t>& marks, int32_t f) {
  const FACE_W* face = data.face(f);
  const SRadFaceProps& p = faces.props[f];
  for (int k = 0; k < face->n_nb && face->nb_fw != nullptr; ++k) {
    const int32_t nb = data.radiating(face->nb_fw[k]);
    // The negative marks cover free, clusterless and reflecting neighbours alike, and the test
    // also guards the index into clusters.
    if (nb < 0 || marks[nb] < 0) continue;
    const SRadCluster& c = scope.clusters[marks[nb]];
    // Only a seed can bring face f in; a neighbour that itself joined later does not pass its
    // cluster on, so a cluster stays within one ring of faces around its seed.
    if (c.members.empty() || c.members[0] != nb) continue;
    std::vector<const double*> memberNormals;
    // The list is rebuilt for each candidate because the cluster may have grown earlier in the
    // same joining pass.
    for (int32_t m : c.members) memberNormals.push_back(faces.normal(m));
    if (cluster_accepts(c, memberNormals, p.code, p.emissivity, p.reflectivity, faces.normal(f), data.Rad_a))
      return marks[nb];
  }
  return -1;
}

// One round: seeds from the largest free faces, then one joining pass.
void cluster_round(CRadSolverData& data, CRadScope& scope, const SScopeFaces& faces, int32_t flat) {
  // A is the largest competing area still free. With A = 4 and both factors 0.5, seedLimit is 2
  // and joinLimit is 1: a face of 3 seeds, one of 0.8 may join a neighbour, and one of 1.5 stays
  // free for the next round, where A is smaller.
  double A = 0.0;
  for (size_t f = 0; f < scope.face2cluster.size(); ++f)
    if (scope.face2cluster[f] == RAD_FREE) A = std::max(A, seed_area(data, static_cast<int32_t>(f), flat));
  const double seedLimit = A * data.Rad_a.a[8];
  // The largest face always seeds, so that every round makes progress.
  for (size_t f = 0; f < scope.face2cluster.size(); ++f) {
    const double s = seed_area(data, static_cast<int32_t>(f), flat);
    // The exact comparison with A holds because both values come from the same seed_area call on
    // the same face. It keeps the loop in BuildClusters finite even if a[8] is above 1.
    if (scope.face2cluster[f] == RAD_FREE && (s >= seedLimit || s == A))
      seed_cluster(data, scope, faces, static_cast<int32_t>(f), flat);
  }
  // Joining reads the marks as they stood after seeding, while new joins are written to
  // scope.face2cluster, so candidates do not depend on joins made in this pass.
  const std::vector<int32_t> marks = scope.face2cluster;
  const double joinLimit = seedLimit * data.Rad_a.a[9];
  for (size_t f = 0; f < marks.size(); ++f) {
    if (marks[f] != RAD_FREE || seed_area(data, static_cast<int32_t>(f), flat) >= joinLimit) continue;
    const int32_t c = accepting_neighbour(data, scope, faces, marks, static_cast<int32_t>(f));
    if (c < 0) continue;
    join_cluster(scope.clusters[c], static_cast<int32_t>(f), data.Face_S[f], faces.normal(static_cast<int32_t>(f)), flat);
    scope.face2cluster[f] = c;
  }
}

bool any_free(const CRadScope& scope) {
  return std::find(scope.face2cluster.begin(), scope.face2cluster.end(), RAD_FREE) != scope.face2cluster.end();
}

SRadCluster surroundings_cluster(uint8_t kind, uint8_t level, double emissivity, double temperature) {
  SRadCluster c;
  c.kind = kind;
  c.level = level;
  c.emissivity = emissivity;
  c.temperature = temperature;
  c.area = 1.0;  // the surroundings' radiosity is a density
  return c;
}

void add_outer_cluster(CRadScope& scope) {
  int32_t code = RAD_VOID;
  double e = 0.0, T = 0.0;
  get_outer_rad_properties(&code, &e, &T);
  // A void environment adds no cluster and leaves outerCluster at -1, which later code reads as
  // absent.
  if (code == RAD_VOID) return;
  scope.outerCluster = scope.total();
  scope.clusters.push_back(surroundings_cluster(RAD_OUTER, 0, e, T));
}

void add_solar_cluster(CRadScope& scope, uint8_t level, double e, double T, const double dir[3]) {
  SRadCluster c = surroundings_cluster(RAD_SOLAR, level, e, T);
  // The stored normal is the source direction reversed; code that needs the direction itself has
  // to flip the sign back.
  for (int a = 0; a < 3; ++a) c.normal[a] = -dir[a];
  scope.clusters.push_back(std::move(c));
}

void add_solar_clusters(CRadScope& scope, const SScopeFaces& faces) {
  int32_t code = RAD_VOID;
  double e = 0.0, T = 0.0, dir[3];
  bool timeDependent = false;
  get_sun(&code, &e, &T, dir, &timeDependent);
  // The sun is added to outer scopes only, whereas the solar sources below are added to every
  // scope, even one without faces of that source.
  if (code == RAD_SOLAR && scope.outer) {
    scope.solarCluster = scope.total();
    scope.sunPresent = true;
    scope.sunTimeDependent = timeDependent;
    add_solar_cluster(scope, RAD_SUN_LEVEL, e, T, dir);
  }
  for (int32_t i = 0; i < solar_source_count(); ++i) {
    get_solar_source(i, &code, &e, &T, dir, &timeDependent);
    if (code != RAD_SOLAR) continue;
    const int32_t index = scope.total();
    add_solar_cluster(scope, static_cast<uint8_t>(i), e, T, dir);
    for (size_t f = 0; f < faces.props.size(); ++f) {
      if (faces.props[f].code != RAD_SOLAR || faces.props[f].solarSource != i) continue;
      // The faces are listed directly instead of through join_cluster, so the area stays 1.0 and
      // the normal stays the one set from the source direction.
      scope.clusters[index].members.push_back(static_cast<int32_t>(f));
      scope.face2cluster[f] = index;
    }
  }
}

// The radiating face of a brick whose open normal is n, -1 when none.
int32_t face_with_normal(const CRadSolverData& data, const BRICK* brick, const double n[3]) {
  // A brick can hold several cells, so the faces of all of them are searched and the first match
  // is returned.
  for (int i = 0; i < brick->n_cv && brick->cv != nullptr; ++i) {
    const CV& cv = brick->cv[i];
    for (int k = 0; k < cv.n_fw; ++k) {
      const int32_t r = data.radiating(cv.fw[k]);
      if (r < 0) continue;
      double m[3];
      rad_face_open_normal(cv.fw[k], m);
      if (m[0] * n[0] + m[1] * n[1] + m[2] * n[2] > kSameNormal) return r;
    }
  }
  return -1;
}

// Whether two faces lie one behind the other along the flat axis.
bool behind_along(const FACE_W* a, const FACE_W* b, int32_t flat) {
  // The square root of the area stands for the edge length: for an area of 1e-4 the size is 0.01,
  // and positions may differ by 1e-8 across the flat axis.
  const double size = std::sqrt(std::max(a->area, 0.0));
  if (std::fabs(a->area - b->area) > kSamePlace * std::max(a->area, b->area)) return false;
  for (int k = 0; k < 3; ++k)
    if (k != flat && std::fabs(a->crd[k] - b->crd[k]) > kSamePlace * size) return false;
  return true;
}

void flat_axis_error(int line) { slv_printf("RADIATION ERROR: %s(%d)\n", "v_radiation", line); }

// In two dimensions the member f of cluster c takes the faces behind it
// along the flat axis, layer by layer, while they are the same wall.
void follow_along_flat_axis(CRadSolverData& data, CRadScope& scope, int32_t c, int32_t f, int32_t flat) {
  const FACE_W* face = data.face(f);
  double n[3];
  rad_face_open_normal(face, n);
  const BRICK* brick = rad_face_open_cell(face)->brick;
  // Side 2 * flat + 1 is the far side of the flat axis, for example 5 for axis 2. The walk ends at
  // the last brick or at the first error; layers joined before an error stay joined.
  while ((brick = brick->get_neighbour(2 * flat + 1)) != nullptr) {
    // A refined neighbour has no single face to continue the wall, so the layers must share one
    // refinement level.
    if (!brick->is_leaf()) return flat_axis_error(2994);
    const int32_t next = face_with_normal(data, brick, n);
    if (next < 0) return flat_axis_error(3022);
    if (!behind_along(face, data.face(next), flat)) return flat_axis_error(2994);
    // Any other mark means the face already belongs to a cluster or reflects, and taking it would
    // put it in two places.
    if (scope.face2cluster[next] != RAD_NO_CLUSTER) return flat_axis_error(3013);
    scope.face2cluster[next] = c;
    join_cluster(scope.clusters[c], next, data.Face_S[next], n, flat);
    // The next layer is compared with this one, while the normal stays that of the first face.
    face = data.face(next);
  }
}

void follow_clusters_along_flat_axis(CRadSolverData& data, CRadScope& scope, int32_t flat) {
  for (int32_t c = 0; c < scope.nReal; ++c) {
    // The copy keeps the loop on the first layer while follow_along_flat_axis joins more faces to
    // the same cluster.
    const std::vector<int32_t> firstLayer = scope.clusters[c].members;
    for (int32_t f : firstLayer) follow_along_flat_axis(data, scope, c, f, flat);
  }
}

void log_cluster_sizes(const CRadScope& scope, const CRadSolverData& data) {
  double largest = 0.0, smallest = 0.0;
  const int32_t bins = std::max<int32_t>(1, static_cast<int32_t>(data.Rad_a.a[7]));
  std::vector<int32_t> counts(static_cast<size_t>(bins) + 1, 0);
  for (int32_t c = 0; c < scope.nReal; ++c) {
    const SRadCluster& cl = scope.clusters[c];
    largest = c == 0 ? cl.area : std::max(largest, cl.area);
    smallest = c == 0 ? cl.area : std::min(smallest, cl.area);
    // The last bin collects everything from its size up: with 4 bins a cluster of 9 faces counts
    // in counts[4].
    counts[std::min<size_t>(cl.members.size(), static_cast<size_t>(bins))]++;
  }
  slv_printf("RADIATION: Cluster maxS/minS = %f\n", smallest > 0.0 ? largest / smallest : 0.0);
  slv_printf("faces per cluster destribution:");
  for (int32_t k = 1; k <= bins; ++k) slv_printf(" %d", counts[k]);
  slv_printf("\n");
}

}  // namespace

// Returns 0 when no face of the scope can receive radiation; init_radiation then deletes the
// scope.
int BuildClusters(CRadSolverData& data, CRadScope& scope) {
  slv_printf("Creating clusters for scope %d...\n", scope.index);
  const int32_t flat = flat_axis();
  scope.clusters.clear();
  scope.outerCluster = scope.solarCluster = -1;
  const SScopeFaces faces = mark_faces(data, scope, flat);
  if (!any_free(scope)) {
    slv_printf("RADIATION: %d faces in scope; no receiving surfaces.\n", faces.inScope);
    return 0;
  }
  while (any_free(scope)) cluster_round(data, scope, faces, flat);
  // Taken before the surroundings are appended, so indices below nReal are the clusters made of
  // wall faces and the rest are outer or solar.
  scope.nReal = scope.total();
  if (scope.outer) add_outer_cluster(scope);
  add_solar_clusters(scope, faces);
  // With the outer cluster discounted, anything beyond nReal is a solar cluster.
  if (faces.anyReflect && scope.total() > scope.nReal + (scope.outerCluster >= 0 ? 1 : 0))
    slv_printf("WARNING: solar radiation & reflect surfaces are not calculating correctly\n");
  // Logged before the flat-axis walk, so in two dimensions the sizes count first-layer faces only.
  log_cluster_sizes(scope, data);
  if (flat >= 0) follow_clusters_along_flat_axis(data, scope, flat);
  slv_printf("RADIATION: %d faces in scope; %d real clusters; %d total clusters\n", faces.inScope, scope.nReal,
             scope.total());
  scope.ClearRows();
  scope.solarRows.assign(scope.clusters.size(), SRadRow{});
  scope.right.assign(scope.clusters.size(), 0.0);
  scope.radiosity.assign(scope.clusters.size(), 0.0);
  // values() copies areas and emissions, so it runs after the flat-axis walk and the reset of
  // right. The emissions stay zero until UpdateClusterEmission.
  scope.kinds = scope.values();
  return 1;
}
