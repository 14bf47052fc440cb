// The nb-bricks min/max test (see rt_nb_min_max_test.h).
#include "common/results/rt_nb_min_max_test.h"

#include <cmath>
#include <vector>

#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/runtime/m_alloc.h"
#include "common/services/rt_config.h"
#include "common/services/slv_run_state.h"

namespace {

constexpr const char* kSourceName = "rt_nb_min_max_test.cpp";
constexpr const char* kTestText = "/Search of Min, Max in nb-bricks/";
// A spread below this share of the values' size is no finding.
constexpr double kFlatSpread = 1e-6;
// Iterations in which the solution is still settling.
constexpr int32_t kQuietFirst = 1, kQuietLast = 21;

// Cleared by the first warning, which silences later ones and withholds the OK line of the final
// report.
bool nb_clean = true;
bool report_written = false;

// The values index kLabels, so both lists must keep the same order.
enum Quantity { Q_T, Q_TS, Q_P, Q_RHO, Q_V };
const char* const kLabels[] = {"T", "T_S", "P", "Rho", "V"};

// `j` is the cell's position in the scanned list. Q_T uses it to index fluidTemperature, so that
// quantity fits only a scan of the fluid list. Speed is the length of u[1..3] divided by the
// density u[4]: 3, 4, 0 with density 2 gives 2.5, and a zero density gives 0.
double quantity(Quantity q, const CV* cv, int32_t j) {
  const double* u = cv->U;
  const SUBDOMAIN* s = cv->subdomain;
  switch (q) {
    case Q_T:
      return SolverCells.fluidTemperature != nullptr ? SolverCells.fluidTemperature[j] : u[s->slot_T];
    case Q_TS: return u[s->slot_T];
    case Q_P: return u[0] + s->P_ref;
    case Q_RHO: return u[4];
    case Q_V: return u[4] == 0.0 ? 0.0 : std::sqrt(u[1] * u[1] + u[2] * u[2] + u[3] * u[3]) / u[4];
  }
  return 0.0;
}

// The scan arrays of the tracked allocator, one entry per subdomain.
struct SScan {
  int32_t count = 0;
  uint8_t* seen = nullptr;
  double* min = nullptr;
  double* max = nullptr;
  int32_t* jmin = nullptr;
  int32_t* jmax = nullptr;

  // False when an array could not be had; those already obtained are left to the destructor.
  // `seen` has to start at zero, since scan takes that as "no cell yet".
  bool Alloc(int32_t n) {
    count = n;
    const uint32_t m = uint32_t(n);
    seen = static_cast<uint8_t*>(m_calloc(m, 1, mem__rt_nb_min_max_test__init));
    min = static_cast<double*>(m_calloc(m, sizeof(double), mem__rt_nb_min_max_test__min));
    max = static_cast<double*>(m_calloc(m, sizeof(double), mem__rt_nb_min_max_test__max));
    jmin = static_cast<int32_t*>(m_calloc(m, sizeof(int32_t), mem__rt_nb_min_max_test__jmin));
    jmax = static_cast<int32_t*>(m_calloc(m, sizeof(int32_t), mem__rt_nb_min_max_test__jmax));
    return seen != nullptr && min != nullptr && max != nullptr && jmin != nullptr && jmax != nullptr;
  }
  ~SScan() {
    m_free(&seen);
    m_free(&min);
    m_free(&max);
    m_free(&jmin);
    m_free(&jmax);
  }
};

// One pass over the cells keeps the extremes of each subdomain together with their list positions,
// then hands each subdomain that had a cell to the check.
void scan(Quantity q, CV* const* cells, int32_t count) {
  if (cells == nullptr || count <= 0 || nSubdom <= 0) return;
  SScan s;
  if (!s.Alloc(nSubdom)) return;
  for (int32_t j = 0; j < count; ++j) {
    const CV* cv = cells[j];
    if (cv == nullptr || cv->U == nullptr || cv->subdomain == nullptr) continue;
    const int32_t d = cv->subdomain->index;
    if (d < 0 || d >= s.count) continue;
    const double v = quantity(q, cv, j);
    // `seen` is asked first so that the initial zeros never compete: a first value of 300 becomes
    // both minimum and maximum. The strict comparisons let ties keep the earlier cell.
    if (!s.seen[d] || v < s.min[d]) s.min[d] = v, s.jmin[d] = j;
    if (!s.seen[d] || v > s.max[d]) s.max[d] = v, s.jmax[d] = j;
    s.seen[d] = 1;
  }
  for (int32_t d = 0; d < s.count; ++d)
    if (s.seen[d]) rt_nb_min_max_check(kLabels[q], d, s.min[d], s.jmin[d], s.max[d], s.jmax[d], cells);
}

// Whether the two bricks are face neighbours: the finer one asks across its
// six sides (the brick of the minimum when the levels are equal).
bool face_neighbours(const BRICK* a, const BRICK* b) {
  if (a == nullptr || b == nullptr || a == b) return false;
  // The side of a coarser brick can border several finer ones, so the question is put from the
  // finer side.
  const BRICK* asking = b->level > a->level ? b : a;
  const BRICK* other = asking == a ? b : a;
  for (int side = 0; side < 6; ++side)
    if (asking->get_neighbour_periodic(side) == other) return true;
  return false;
}

}  // namespace

void rt_nb_min_max_check(const char* label, int32_t subdomain, double min, int32_t jmin, double max, int32_t jmax,
                         const CV* const* cells) {
  // The floor of 0.1 keeps the division sound for values near zero. A range of 300 to 300.0002 has
  // a relative spread of about 6.7e-7 and counts as flat.
  const double size = std::fmax(std::fmax(std::fabs(min), std::fabs(max)), 0.1);
  if (std::fabs(max - min) / size < kFlatSpread) return;
  // Both positions must name existing cells, as they are dereferenced here. Extremes within one
  // brick do not count as neighbours.
  if (!face_neighbours(cells[jmin]->brick, cells[jmax]->brick) || !nb_clean) return;
  nb_clean = false;
  rt_log_printf("WARNING!!! Min, Max in neighbour bricks.\n");
  rt_log_printf("\nTest_Name: WARNING: nb_min_max_test. Min,Max %s subd%ld: min(%ld)=%-18.8f, max(%ld)=%-18.8f. %s, %s(%d)\n",
                label, static_cast<long>(subdomain), static_cast<long>(jmin), min, static_cast<long>(jmax), max,
                kTestText, kSourceName, __LINE__);
}

void rt_nb_min_max_test() {
  const int32_t it = SolverRunState.iteration;
  // Iterations 1 to 21 are skipped, both ends included, so scanning resumes at 22.
  if (!RtTestSettings.nbMinMaxTestOn || (it >= kQuietFirst && it <= kQuietLast) || solids_only_flag) return;
  // Frozen flow drops only the fluid temperature scan; pressure, density and speed are still
  // scanned below.
  if (!SolverCells.flowFreezing) scan(Q_T, SolverCells.fluid, SolverCells.fluidCount);
  if (solid_conduction_flag) scan(Q_TS, SolverCells.solid, SolverCells.solidCount);
  for (Quantity q : {Q_P, Q_RHO, Q_V}) scan(q, SolverCells.fluid, SolverCells.fluidCount);
}

// Only the first call with the test on has an effect. The flag is set even after a warning, when
// no line is written, and stays set until the reset.
void rt_nb_min_max_report() {
  if (!RtTestSettings.nbMinMaxTestOn || report_written) return;
  report_written = true;
  if (nb_clean) rt_log_printf("\nTest_Name: OK: nb_min_max_test. %s\n", kTestText);
}

void rt_nb_min_max_reset() {
  nb_clean = true;
  report_written = false;
}
