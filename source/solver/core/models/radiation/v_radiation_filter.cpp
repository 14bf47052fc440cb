// Ray sets after the first: bright clusters get finer ray tables, and
// clusters whose results look wrong next to their neighbours share their
// view-factor rows with the largest neighbour facing the same way.
#include <algorithm>
#include <set>

#include "common/mesh/3d_hd.h"
#include "common/services/c_solver_log.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/models/radiation/v_radiation_run.h"

namespace {

// Reworks the view-factor rows of one scope in two passes. The first ranks the real clusters by
// their stored radiosity times area, turns the ranking into table levels, drops the rows and
// traces them anew. The second solves the radiosity from the rows as they stand, tests real
// clusters against their neighbours and merges rows. It traces no rays itself, so the rows must be
// filled before it runs.
double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The real clusters of the faces beside cluster c's faces, c excluded.
std::set<int32_t> neighbour_clusters(const CRadSolverData& data, const CRadScope& scope, int32_t c) {
  // A set, so a neighbour that touches through several faces enters the sums of is_candidate once.
  std::set<int32_t> found;
  for (int32_t f : scope.clusters[c].members) {
    const FACE_W* face = data.face(f);
    for (int k = 0; k < face->n_nb && face->nb_fw != nullptr; ++k) {
      const int32_t r = data.radiating(face->nb_fw[k]);
      if (r < 0) continue;
      // Negative entries belong to no cluster and those from nReal on are surroundings; neither
      // counts as a neighbour.
      const int32_t d = scope.face2cluster[r];
      if (d >= 0 && d < scope.nReal && d != c) found.insert(d);
    }
  }
  return found;
}

// Whether cluster c is suspicious next to its neighbours; the largest
// neighbour facing its way comes back in `partner` (-1 none).
bool is_candidate(const CRadSolverData& data, const CRadScope& scope, const std::vector<double>& J, int32_t c,
                  int32_t* partner) {
  const SRadCluster& cl = scope.clusters[c];
  const std::set<int32_t> around = neighbour_clusters(data, scope, c);
  if (around.empty()) return false;
  // Starting at -1 lets even a neighbour of zero area become partner; on equal areas the lower
  // cluster number wins.
  double sumJ = 0.0, sumA = 0.0, largest = 0.0, partnerArea = -1.0;
  *partner = -1;
  for (int32_t d : around) {
    const SRadCluster& n = scope.clusters[d];
    sumJ += J[d];
    sumA += n.area;
    largest = std::max(largest, n.area);
    if (dot(n.normal, cl.normal) > 0.0 && n.area > partnerArea) {
      partnerArea = n.area;
      *partner = d;
    }
  }
  const int32_t entries = static_cast<int32_t>(scope.rows[c].columns.size());
  return filter_candidate(J[c], cl.area, sumJ, sumA, largest, entries, data.Rad_a);
}

}  // namespace

void SetRefinementLevels(CRadSolverData& data, CRadScope& scope) {
  const int32_t R = static_cast<int32_t>(data.Rad_a.a[3]);
  std::vector<double> keys(static_cast<size_t>(scope.nReal), 0.0);
  for (int32_t c = 0; c < scope.nReal; ++c) {
    const SRadCluster& cl = scope.clusters[c];
    // The first member's radiosity stands for the whole cluster; without stored results the key
    // stays 0.
    if (!cl.members.empty() && RadData.J != nullptr) keys[c] = RadData.J[cl.members[0]] * cl.area;
  }
  const std::vector<int32_t> levels = refinement_levels(keys, R);
  std::vector<int32_t> counts(static_cast<size_t>(std::max(R, 0)) + 1, 0);
  for (int32_t c = 0; c < scope.nReal; ++c) {
    scope.clusters[c].level = static_cast<uint8_t>(levels[c]);
    // Levels above R fall into the last counter: with R = 2 there are three counters, and a level
    // 5 would count as 2.
    ++counts[std::min<size_t>(static_cast<size_t>(levels[c]), counts.size() - 1)];
  }
  slv_printf("Refinement distribution:");
  for (int32_t n : counts) slv_printf(" %d", n);
  slv_printf("\n");
  // TraceRays adds to rows of matching size, so without this the old coarse rays would mix with
  // the new ones.
  scope.ClearRows();
  TraceRays(data, scope, false);
}

bool FilterBadClusters(CRadSolverData& data, CRadScope& scope) {
  slv_printf("RADIATION: filtering bad clusters... ");
  if (scope.lastUpdate != CurrentIteration) {
    UpdateClusterEmission(data, scope);
    scope.lastUpdate = CurrentIteration;
  }
  // Solved once before the loop, so every test sees the radiosity from before the merges.
  const RadSolveResult solved = solve_radiosity(scope.kinds, scope.nReal, scope.rows, scope.solarRows, data.Rad_a);
  int32_t candidates = 0, filtered = 0;
  for (int32_t c = 0; c < scope.nReal; ++c) {
    if (scope.clusters[c].kind == RAD_AMBIENT) continue;
    int32_t partner = -1;
    if (!is_candidate(data, scope, solved.J, c, &partner)) continue;
    ++candidates;
    // Counted as a candidate, but its row stays as it is because no neighbour faces its way.
    if (partner < 0) continue;
    merge_cluster_rows(scope.rows[c], scope.clusters[c].area, scope.rows[partner], scope.clusters[partner].area);
    ++filtered;
  }
  slv_printf(" %d filter candidates; %d filtered\n", candidates, filtered);
  return filtered > 0;
}
