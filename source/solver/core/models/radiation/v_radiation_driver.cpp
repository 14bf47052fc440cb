// The radiation driver of a run: prepares the radiation data at the start
// and after every mesh refinement, and in every iteration renews the
// cluster emissions, solves the radiosity of every scope over its stored
// ray sets and hands the averaged results to the radiating faces.
#include <cmath>

#include "common/blockfile/b_IO_utils.h"
#include "common/mesh/3d_hd.h"
#include "common/results/b_io_2005.h"
#include "common/services/c_solver_log.h"
#include "common/services/c_terminal.h"
#include "common/services/prj_file_names.h"
#include "common/settings/run_slots.h"
#include "hostapi/IConvergenceOptions.h"
#include "platform/win/clock.h"
#include "platform/win/tempdir.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/models/sw_goal_conv.h"
#include "solver/core/models/v_heat_inputs.h"
#include "solver/core/models/radiation/v_radiation_driver.h"
#include "solver/core/models/radiation/v_radiation_run.h"
#include "solver/dll/s_global.h"

namespace {

constexpr int32_t kNoticePreparing = 55;
constexpr int32_t kNoticeDone = 3;
constexpr int32_t kDefaultRayOption = 3;
constexpr int32_t kRayOptionWord = 66;
constexpr int32_t kNewSetPeriod = 10;

double seconds_since(int64_t tick) { return static_cast<double>(qv::clock_ms() - tick) * 0.001; }

int32_t ray_count_option() {
  ConvergenceOptionsRecord record;
  IConvergenceOptions* options = nullptr;
  const bool read = read_convergence_options(&record, &options);
  // The interface is released whether or not the record was read, because the two outcomes are
  // tested separately.
  if (options != nullptr) options->Release();
  return read ? record.word(kRayOptionWord) : kDefaultRayOption;
}

// Logs every entry of the block and takes the data's copies.
void copy_params(const RadParams& p) {
  // Two callers pass RadData.Rad_a itself. The assignment then changes nothing, and the call
  // serves for the log and TakeParams.
  RadData.Rad_a = p;
  for (int32_t i = 0; i < kRadParamCount; ++i) slv_printf("Rad_a[%d] = %f\n", i, p.a[i]);
  RadData.TakeParams();
}

// Drops scope s (it has no receiving surfaces): its faces lose their scope
// and the later scopes move down by one.
void delete_scope(CRadSolverData& d, size_t s) {
  // Deleting scope 1 of 0, 1, 2 sets its faces to -1, turns face entries of 2 into 1, and
  // renumbers the last scope to 1, so face2scope keeps matching positions in scopes.
  d.scopes.erase(d.scopes.begin() + static_cast<std::ptrdiff_t>(s));
  for (int32_t& scope : d.face2scope) {
    if (scope == static_cast<int32_t>(s)) scope = -1;
    else if (scope > static_cast<int32_t>(s)) --scope;
  }
  for (size_t k = s; k < d.scopes.size(); ++k) d.scopes[k]->index = static_cast<int32_t>(k);
}

int init_radiation(CRadSolverData& d) {
  d.firstStepPending = true;
  // The old scopes and volumes belong to the previous mesh and are dropped before the face list is
  // rebuilt.
  d.scopes.clear();
  d.volumes.Release();
  // Everything below counts on d.faces(), so the face list must exist before Face_S, the scopes
  // and the clusters are made.
  if (!RadData.InitFaces()) return 0;
  rad_face_list = RadData.fid_rad;
  d.volumes.Collect();
  d.Face_S.resize(static_cast<size_t>(d.faces()));
  for (size_t f = 0; f < static_cast<size_t>(d.faces()); ++f) d.Face_S[f] = d.face(f)->area;
  slv_printf("Created %d scope(s)\n", d.BuildScopes());
  // The index advances only when the scope stays; after a deletion the next scope has moved into
  // place s.
  for (size_t s = 0; s < d.scopes.size();) {
    if (BuildClusters(d, *d.scopes[s])) ++s;
    else delete_scope(d, s);
  }
  if (!RadData.AllocValues()) {
    d.Free();
    return 0;
  }
  for (auto& scope : d.scopes) {
    SetupAngles(d, *scope);
    // One empty row per cluster must be ready before tracing. The set traced here is not stored
    // yet; the first scope_step does that.
    scope->ClearRows();
    TraceRays(d, *scope, true);
    FilterBadClusters(d, *scope);
  }
  // Set last, so that face_radiation_of reports nothing from half-prepared data.
  RadData.valid = true;
  return 1;
}

// A new ray set: levels from the last radiosity, rays without solar
// rays, the cluster filter.
void trace_new_set(CRadSolverData& d, CRadScope& scope) {
  SetRefinementLevels(d, scope);
  FilterBadClusters(d, scope);
}

void scope_step(CRadSolverData& d, CRadScope& scope) {
  const int32_t iteration = CurrentIteration;
  // The first step stores the set traced during preparation. After that each step adds a new set
  // until the store holds kRadStoreLimit files; then new sets come only every tenth iteration, so
  // 20 traces and 21 works from the stored ones.
  if (d.firstStepPending) {
    scope.store.store(scope.rows, iteration);
  } else if (scope.store.files.size() < static_cast<size_t>(kRadStoreLimit) || iteration % kNewSetPeriod == 0) {
    trace_new_set(d, scope);
    scope.store.store(scope.rows, iteration);
  }
  // The solar rows are renewed before averaging, which reads them together with the stored sets.
  if (scope.sunTimeDependent) RebuildSolar(d, scope);
  // Emissions are renewed once per iteration, even if the step runs again within the same one.
  if (iteration != scope.lastUpdate) {
    UpdateClusterEmission(d, scope);
    scope.lastUpdate = iteration;
  }
  const RadAverage avg = average_stored_sets(scope.store, scope.kinds, scope.nReal, scope.solarRows, d.Rad_a);
  // If no stored set could be read, the faces keep their results from the previous step.
  if (avg.read > 0) {
    for (int32_t c = 0; c < scope.nReal; ++c) {
      for (int32_t f : scope.clusters[c].members) {
        // Every face of a cluster gets the same value per unit area; sum_energy multiplies by the
        // face's own area.
        RadData.out[f] = avg.q[c];
        RadData.J[f] = avg.jDensity[c];
      }
    }
  }
  // The rows are now in the store or were not needed, so the next tracing starts from empty ones.
  scope.ClearRows();
}

void sum_energy(CRadSolverData& d) {
  d.netPower = d.absPower = 0.0;
  // Without result arrays both sums stay zero. Faces giving 5 W and -3 W make a net power of 2 and
  // an absolute power of 8.
  for (int32_t f = 0; RadData.out != nullptr && f < d.faces(); ++f) {
    d.netPower += d.face(f)->area * RadData.out[f];
    d.absPower += d.face(f)->area * std::fabs(RadData.out[f]);
  }
}

int32_t count_kind(const CRadScope& scope, uint8_t kind, bool real) {
  int32_t n = 0;
  // The flag picks the side of nReal: real clusters below it, surroundings from it on.
  for (int32_t c = 0; c < scope.total(); ++c)
    if (scope.clusters[c].kind == kind && (c < scope.nReal) == real) ++n;
  return n;
}

int32_t count_marks(const CRadScope& scope, int32_t mark) {
  int32_t n = 0;
  for (int32_t m : scope.face2cluster) n += m == mark ? 1 : 0;
  return n;
}

void log_scope_statistics(const CRadScope& s) {
  slv_printf("\nbegin statistic for scope %d ", s.index);
  slv_printf(s.outer ? "(outer bound)\n" : "(inner)\n");
  slv_printf("Total clusters=%d, Real clusters=%d\n", s.total(), s.nReal);
  slv_printf("Wall clusters=%d\n", count_kind(s, RAD_WALL, true));
  slv_printf("Opening clusters=%d\n", count_kind(s, RAD_OPENING, true));
  slv_printf("Absorb clusters=%d\n", count_kind(s, RAD_ABSORBER, true));
  // The sun has the same kind as the solar sources, so it is taken off: the sun with two sources
  // counts 3 - 1 = 2.
  slv_printf("Solar opening clusters=%d\n", count_kind(s, RAD_SOLAR, false) - (s.solarCluster >= 0 ? 1 : 0));
  slv_printf("Ambient clusters=%d\n", count_kind(s, RAD_AMBIENT, true));
  slv_printf("Outer cluster=%d\n", s.outerCluster);
  slv_printf("Solar cluster=%d\n", s.solarCluster);
  slv_printf("Void faces=%d\n", count_marks(s, RAD_NO_CLUSTER));
  slv_printf("Reflect faces=%d\n", count_marks(s, RAD_REFLECTING));
  if (s.solarCluster >= 0) slv_printf("Solar cluster present\n");
  if (s.outerCluster >= 0) slv_printf("Outer boundary cluster present\n");
  if (s.sunTimeDependent) slv_printf("Solar normal time depended\n");
  slv_printf("traced rays=%d, bad rays=%d\n", s.traced, s.bad);
}

void log_statistics(const CRadSolverData& d) {
  slv_printf("*** BEGIN RADIATION INFO\n");
  slv_printf("%d scope(s)\n", static_cast<int>(d.scopes.size()));
  slv_printf("solver it per radiation=%d, m=%d, n=%d, max ray refinement=%d\n", RadData.itPerRadiation,
             RadData.polarBins, RadData.azimuthBins, RadData.maxRayRefinement);
  const std::string folder = qv::private_temp_folder();
  slv_printf("tmp filename '%s'\n", folder.c_str());
  slv_printf("Volume optimization ON.\n");
  slv_printf("Recalculated partial brick S OFF.\n");
  for (const auto& scope : d.scopes) log_scope_statistics(*scope);
  slv_printf("*** END RADIATION INFO\n");
}

RadParams read_params() {
  const CProjectFileNames names(g_DocumentPath);
  // An invalid document path gives an empty file name; the last argument tells whether the run is
  // two-dimensional.
  return ReadRadParams(names.valid ? names.radiation : std::wstring(), ray_count_option(), I_arr[i_slot::kPlane] > 0);
}

// The environment's or the sun's values now for an outer or solar
// cluster; the direction of a solar cluster changes in its rebuild only.
void take_surroundings(SRadCluster& cluster) {
  int32_t code = RAD_VOID;
  double e = 0.0, T = 0.0, dir[3];
  if (cluster.kind == RAD_OUTER) get_outer_rad_properties(&code, &e, &T);
  if (cluster.kind == RAD_SOLAR) code = get_solar_of_level(cluster.level, &e, &T, dir);
  // An environment or sun that is now void keeps its cluster, since removing it would shift
  // indices, but its emissivity and temperature go to zero.
  if (code == RAD_VOID) e = T = 0.0;
  cluster.emissivity = e;
  cluster.temperature = T;
}

}  // namespace

void UpdateClusterEmission(CRadSolverData& d, CRadScope& scope) {
  bool reported = false;
  std::vector<RadFaceState> faces;
  for (int32_t c = 0; c < scope.total(); ++c) {
    SRadCluster& cluster = scope.clusters[c];
    if (c < scope.nReal) {
      faces.clear();
      for (int32_t f : cluster.members) {
        SRadFaceProps p;
        // Properties are read afresh for each member, so boundary values that change during the
        // run reach the cluster.
        get_face_rad_properties(d.face(f), &p);
        faces.push_back({d.face(f)->fid, d.Face_S[f], p.temperature, p.emissivity});
      }
      const RadClusterState s = cluster_state(cluster.kind, faces, reported);
      cluster.temperature = s.T;
      cluster.emissivity = s.emissivity;
      cluster.reflectivity = s.reflectivity;
    } else {
      take_surroundings(cluster);
    }
    // Needs the temperature and emissivity just set above; right must already have one entry per
    // cluster, as BuildClusters leaves it.
    scope.right[c] = cluster_emission(cluster.temperature, cluster.area, cluster.emissivity);
  }
  // The copies in kinds carry emission and reflectivity, and both the averaging and
  // face_radiation_of read them, so they are refreshed last.
  scope.kinds = scope.values();
}

int RadiationStartup() {
  const int64_t start = qv::clock_ms();
  // Preparation runs at iteration 0 or when the current iteration equals the one held in a_arr;
  // any other call only logs its time.
  if (CurrentIteration == 0 || CurrentIteration == static_cast<int32_t>(a_arr[a_slot::kIteration])) {
    copy_params(read_params());
    slv_printf("Preparing radiation...\n");
    Terminal.NotifyState(kNoticePreparing);
    const int64_t tick = qv::clock_ms();
    init_radiation(RadSolver);
    slv_printf("Preparing radiation OK(CPU=%lgs)\n", seconds_since(tick));
    Terminal.NotifyState(kNoticeDone);
  }
  slv_printf("startup Radiation takes %g sec\n", seconds_since(start));
  return 1;
}

int RadiationReinit() {
  // After refinement the parameters already in RadData are used again; the project is not read a
  // second time.
  copy_params(RadData.Rad_a);
  const int ok = init_radiation(RadSolver);
  // A failed preparation can leave part of the data built, so all of it is dropped.
  if (!ok) RadSolver.Free();
  return ok;
}

int RadiationStep() {
  const int64_t start = qv::clock_ms();
  if (RadSolver.firstStepPending && RadData.valid) log_statistics(RadSolver);
  for (auto& scope : RadSolver.scopes) scope_step(RadSolver, *scope);
  sum_energy(RadSolver);
  slv_printf("RADIATION: energy delta = %GW\n", RadSolver.netPower);
  // Cleared after all scopes have stepped, because scope_step reads the flag to store the first
  // set; it also limits the statistics to one log per preparation.
  RadSolver.firstStepPending = false;
  slv_printf("Radiation takes %g sec\n", seconds_since(start));
  return 1;
}

FaceRadiation face_radiation_of(const FACE_W* face, double T) {
  FaceRadiation r;
  const int32_t f = RadSolver.radiating(face);
  if (!RadData.valid || f < 0 || static_cast<size_t>(f) >= RadSolver.face2scope.size()) return r;
  r.on = true;
  r.area = face->area;
  const int32_t s = RadSolver.face2scope[f];
  // A radiating face without a scope or cluster, such as a void or reflecting one, still reports
  // its area but keeps the default powers.
  if (s < 0) return r;
  const CRadScope& scope = *RadSolver.scopes[s];
  const int32_t c = scope.face2cluster[f];
  if (c < 0 || static_cast<size_t>(c) >= scope.kinds.size()) return r;
  const RadClusterValues& cluster = scope.kinds[c];
  r.absorbed = rad_face_absorbed_power(cluster, RadData.out[f], face->area);
  r.emitted = rad_face_emitted_power(cluster, face->area);
  // The coefficient uses the temperature passed in, whereas the emitted power above rests on the
  // cluster's emission from its last update.
  r.emissionCoeff = rad_face_emission_coeff(cluster, scope.clusters[c].emissivity, T, face->area);
  return r;
}

int ReadRadResults(const std::string& path) {
  CFldFile file;
  if (!file.Open(path.c_str(), "rb")) return 0;
  file.ReadFormatCode();
  const int read = RadData.ReadRadBlock(&file);
  file.Close();
  // The block read from the file has replaced Rad_a, so the values derived from it are taken
  // again.
  if (read) copy_params(RadData.Rad_a);
  return read;
}

void free_radiation_data() { RadSolver.Free(); }
