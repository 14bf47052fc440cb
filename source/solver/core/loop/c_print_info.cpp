#include "solver/core/loop/c_print_info.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "common/mesh/3d_hd.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "platform/win/clock.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/flow/c_rho_press.h"
#include "solver/core/flow/c_subdom.h"
#include "solver/core/flow/c_threads.h"

SCpuSlot CpuSlots[CPU_SLOTS];
double dur_T_fluid = 0.0;

namespace {

int32_t default_clock() { return static_cast<int32_t>(qv::clock_ms()); }

cpu_clock_fn cpu_clock = default_clock;

// The parts of a step that the flow numerics time, slot by slot.
const char* const kStepParts[] = {
    "Calculate_inc(): total time step",
    "Pre-calculations (BC,...)",
    "BackGround (M-face)+Perturb+...",
    "Convolutions+Diff_coef",
    "Surface parameters (BL)",
    "MatAC+rhs(+grad) for 3m",
    "3m-solver",
    "DvGr + rhs for dp",
    "Pressure-solver",
    "MatB(AC)+rhs_H_y_",
    "MatAC+Resolve H,y",
    "MatAC+rhs + resolve K,E + filter",
    "3m-correction(+grad)",
    "calc_rho()+FlowU+print",
};

bool valid_slot(int32_t k) { return k >= 0 && k < CPU_SLOTS; }

// A share in percent; a reference that has not been timed gives 0.
double percent(int32_t part, int32_t whole) { return whole != 0 ? 100.0 * part / whole : 0.0; }

}  // namespace

void cpu_set_clock(cpu_clock_fn clock) { cpu_clock = clock != nullptr ? clock : default_clock; }

void cpu_monitor_reset() {
  std::memset(CpuSlots, 0, sizeof(CpuSlots));
  dur_T_fluid = 0.0;
}

void set_cpu_slot_names() {
  int k = 0;
  for (const char* name : kStepParts) {
    std::strncpy(CpuSlots[k].name, name, CPU_SLOT_NAME - 1);
    CpuSlots[k++].name[CPU_SLOT_NAME - 1] = '\0';
  }
}

int32_t cpu_start(int32_t k) {
  if (!valid_slot(k)) return 0;
  return CpuSlots[k].start = cpu_clock();
}

int32_t cpu_stop(int32_t k) {
  if (!valid_slot(k)) return 0;
  SCpuSlot& slot = CpuSlots[k];
  slot.stop = cpu_clock();
  // Differences are taken modulo 2^32, so a reading that wrapped still
  // gives the elapsed time.
  const auto d = static_cast<int32_t>(static_cast<uint32_t>(slot.stop) - static_cast<uint32_t>(slot.start));
  slot.per_step += d;
  slot.per_run += d;
  return d;
}

void cpu_step_reset() {
  for (SCpuSlot& slot : CpuSlots) slot.per_step = 0;
}

void print_cpu_monitor() {
  slv_printf("--- CPU MONITORING, Tstep=%5d ------------------------------------\n", CurrentIteration);
  slv_printf("CPU time              CPU time               Name of monitored\n");
  slv_printf("per step(s) (%%)       per run      (%%)           code part\n");
  slv_printf("--------------------------------------------------------------------\n");
  const SCpuSlot& whole = CpuSlots[0];
  for (const SCpuSlot& slot : CpuSlots) {
    if (slot.name[0] == '\0') continue;
    slv_printf("%-10.5f %-6.2f     %-12.4f %-6.2f  %s\n", slot.per_step * 0.001,
               percent(slot.per_step, whole.per_step), slot.per_run * 0.001,
               percent(slot.per_run, whole.per_run), slot.name);
  }
  slv_printf("--------------------------------------------------------------------\n\n");
  slv_printf("dur_T_fluid=%-12.4f \n", dur_T_fluid);
}

/* ========================= min/max print-outs ========================= */

namespace {

// The extremes of one field per subdomain, with the cells where they occur.
class MinMaxTable {
 public:
  // Runs with a few subdomains (nearly all) keep the table on the stack; a
  // print-out is made several times a step.
  explicit MinMaxTable(int32_t subdomains) : count_(subdomains > 0 ? static_cast<uint32_t>(subdomains) : 0) {
    if (count_ <= kLocalEntries) {
      entries_ = local_;
      ok_ = true;
      return;
    }
    void* block = nullptr;
    ok_ = m_alloc_array_width(count_, &block, sizeof(SEntry), mem__c_print_info__min, __LINE__) != 0;
    entries_ = static_cast<SEntry*>(block);
  }
  ~MinMaxTable() {
    if (entries_ != local_) m_free(&entries_);
  }
  MinMaxTable(const MinMaxTable&) = delete;
  MinMaxTable& operator=(const MinMaxTable&) = delete;

  bool ok() const { return ok_; }

  // Ties keep the earlier cell.
  void Add(int32_t g, int32_t cell, double v) {
    if (g < 0 || static_cast<uint32_t>(g) >= count_) return;
    SEntry& e = entries_[g];
    if (!e.seen) {
      e.seen = 1;
      e.min = e.max = v;
      e.jmin = e.jmax = cell;
      return;
    }
    if (v > e.max) {
      e.max = v;
      e.jmax = cell;
    }
    if (v < e.min) {
      e.min = v;
      e.jmin = cell;
    }
  }

  // The header, then subdomain 0 on the header's line and each further
  // subdomain on a continuation line.
  void Print(const char* header, const char* first, const char* next) const {
    slv_printf("%s", header);
    for (uint32_t g = 0; g < count_; ++g) {
      const SEntry& e = entries_[g];
      slv_printf(g == 0 ? first : next, static_cast<long>(g), static_cast<long>(e.jmin), e.min,
                 static_cast<long>(e.jmax), e.max);
    }
  }

  // The extremes of one run of cells, and their merge into a table of the
  // cells before the run: the table becomes what Add over every cell in
  // order gives. A value that is not a number stands as the extreme only
  // where it came first (no value compares above or below it after), so a
  // run keeps its first value apart from the extremes of its numbers.
  struct SRun {
    uint8_t seen = 0, numbers = 0;
    double first = 0.0, min = 0.0, max = 0.0;
    int32_t first_cell = 0, jmin = 0, jmax = 0;

    void Add(int32_t cell, double v) {
      if (seen == 0) seen = 1, first = v, first_cell = cell;
      if (std::isnan(v)) return;
      if (numbers == 0) {
        numbers = 1, min = max = v, jmin = jmax = cell;
        return;
      }
      if (v > max) max = v, jmax = cell;
      if (v < min) min = v, jmin = cell;
    }
  };
  void Merge(uint32_t g, const SRun& run) {
    if (g >= count_ || run.seen == 0) return;
    SEntry& e = entries_[g];
    if (!e.seen) e.seen = 1, e.min = e.max = run.first, e.jmin = e.jmax = run.first_cell;
    if (run.numbers == 0) return;
    if (run.max > e.max) e.max = run.max, e.jmax = run.jmax;
    if (run.min < e.min) e.min = run.min, e.jmin = run.jmin;
  }
  uint32_t count() const { return count_; }

 private:
  // A subdomain's extremes and their cells; all zero while it has no cell.
  struct SEntry {
    uint8_t seen;
    double min, max;
    int32_t jmin, jmax;
  };
  static constexpr uint32_t kLocalEntries = 8;
  uint32_t count_;
  bool ok_ = false;
  SEntry local_[kLocalEntries] = {};
  SEntry* entries_ = nullptr;
};

// The line formats of the two number styles.
struct LineFormat {
  const char* first;
  const char* next;
};
constexpr LineFormat kFixedLines = {" subd%ld: min(%ld)=%-18.8f, max(%ld)=%-18.8f\n",
                                    "                subd%ld: min(%ld)=%-18.8f, max(%ld)=%-18.8f\n"};
constexpr LineFormat kShortLines = {" subd%ld: min(%ld)=%-g, max(%ld)=%-g\n",
                                    "                subd%ld: min(%ld)=%-g, max(%ld)=%-g\n"};

const double* values_of(const CV* cv, int32_t new_values) { return new_values ? cv->Us : cv->U; }

// Whether the cells' values are made on the solver's threads: with more
// than one thread, cells enough to share and values that the property
// functions give without state kept between calls.
bool values_on_threads() { return nFCV >= kThreadedItemsMin && solver_threads() > 1 && cell_properties_on_threads(); }

// The fluid cells go to the threads in runs of this many; each run's
// extremes per subdomain are found on one thread.
constexpr int32_t kMinMaxRunCells = 128;

// The table of the fluid cells' values: each run of cells takes its own
// extremes on a thread, and the runs' extremes are merged in cell order,
// which gives the table of the cells taken one by one.
template <class Value, class Include>
void add_values_on_threads(MinMaxTable& table, int32_t new_values, Value value, Include include) {
  const int64_t runs = (int64_t{nFCV} + kMinMaxRunCells - 1) / kMinMaxRunCells;
  const auto width = static_cast<size_t>(table.count());
  std::vector<MinMaxTable::SRun> extremes(static_cast<size_t>(runs) * width);
  parallel_groups(runs, [&](int64_t r) {
    MinMaxTable::SRun* own = extremes.data() + static_cast<size_t>(r) * width;
    const int32_t end = static_cast<int32_t>(std::min<int64_t>(nFCV, (r + 1) * kMinMaxRunCells));
    for (auto i = static_cast<int32_t>(r * kMinMaxRunCells); i < end; ++i) {
      const CV* cv = pFCV[i];
      if (!include(cv)) continue;
      const int32_t g = cv->subdomain->index;
      if (g < 0 || static_cast<size_t>(g) >= width) continue;
      own[g].Add(i, value(i, cv, values_of(cv, new_values)));
    }
  });
  for (size_t r = 0; r < static_cast<size_t>(runs); ++r)
    for (size_t g = 0; g < width; ++g) table.Merge(static_cast<uint32_t>(g), extremes[r * width + g]);
}

// Walks the fluid cells; value(i, cv, v) gives the value of cell i from
// its chosen values v, and `include(cv)` may leave cells out.
template <class Value, class Include>
void print_fluid_minmax(int32_t new_values, const char* header_new, const char* header_old,
                        const LineFormat& lines, Value value, Include include) {
  MinMaxTable table(nSubdom);
  if (!table.ok()) return;
  if (values_on_threads()) {
    add_values_on_threads(table, new_values, value, include);
  } else {
    for (int32_t i = 0; i < nFCV; ++i) {
      const CV* cv = pFCV[i];
      if (!include(cv)) continue;
      table.Add(cv->subdomain->index, i, value(i, cv, values_of(cv, new_values)));
    }
  }
  table.Print(new_values ? header_new : header_old, lines.first, lines.next);
}

template <class Value>
void print_fluid_minmax(int32_t new_values, const char* header_new, const char* header_old,
                        const LineFormat& lines, Value value) {
  print_fluid_minmax(new_values, header_new, header_old, lines, value, [](const CV*) { return true; });
}

double momentum_norm(const double* m) { return std::sqrt(m[1] * m[1] + m[2] * m[2] + m[3] * m[3]); }

bool solves_turbulence(const CV* cv) { return cv->subdomain->turb_model >= 0; }

}  // namespace

void print_minmax_T_S(int32_t new_values) {
  MinMaxTable table(nSolidSubdom);
  if (!table.ok()) return;
  for (int32_t i = 0; i < nSCV; ++i)
    table.Add(pSCV[i]->subdomain->index, i, values_of(pSCV[i], new_values)[0]);
  table.Print(new_values ? "MinMax T_S new:" : "MinMax T_S old:",
              " subd%ld: min(%ld)=%-18.8f, max(%ld)=%-18.8f\n",
              "                    subdd%ld: min(%ld)=%-18.8f, max(%ld)=%-18.8f\n");
}

void print_minmax_T(int32_t new_values) {
  print_fluid_minmax(new_values, "Min,Max T(new):", "Min,Max T(old):", kFixedLines,
                     [new_values](int32_t i, const CV* cv, const double* v) {
                       // Before the step's densities there is no new temperature.
                       return new_values && Tem_new != nullptr ? Tem_new[i] : v[cv->subdomain->slot_T];
                     });
}

void print_minmax_P(int32_t new_values) {
  print_fluid_minmax(new_values, "Min,Max P(new):", "Min,Max P(old):", kFixedLines,
                     [](int32_t, const CV* cv, const double* v) {
                       const SUBDOMAIN* sd = cv->subdomain;
                       if (EnergyForm != 0) return calc_P_comp(v[0], v[4], v + sd->first_species, real_air_block(v, sd));
                       return calc_P_abs(cv, v[0]) + calc_g_dot_r(cv) * sd->rho_ref;
                     });
}

void print_minmax_M(int32_t new_values) {
  print_fluid_minmax(new_values, "Min,Max M(only old value is available):", "Min,Max M(old):", kFixedLines,
                     [](int32_t, const CV* cv, const double*) { return calc_Mach(cv, cv->U); });
}

void print_minmax_V(int32_t new_values) {
  print_fluid_minmax(new_values, "Min,Max V(new):", "Min,Max V(old):", kShortLines,
                     [](int32_t, const CV*, const double* v) { return momentum_norm(v) / v[4]; });
}

void print_minmax_KE(int32_t new_values) {
  for (int e = 0; e < 2; ++e) {
    print_fluid_minmax(
        new_values, e == 0 ? "Min,Max K(new):" : "Min,Max E(new):", e == 0 ? "Min,Max K(old):" : "Min,Max E(old):",
        kShortLines,
        [e](int32_t, const CV* cv, const double* v) { return v[cv->subdomain->first_turb + e] / v[4]; },
        solves_turbulence);
  }
}

void print_minmax_V_GCS(int32_t new_values) {
  print_fluid_minmax(new_values, "Min,Max V(GCS,new):", "Min,Max V(GCS,old):", kShortLines,
                     [](int32_t, const CV* cv, const double* v) {
                       double frame[3] = {0.0, 0.0, 0.0};
                       if (cv->subdomain->rotating != 0) calc_Urot(nullptr, cv, cv->U[4], frame);
                       const double d[4] = {0.0, v[1] - frame[0], v[2] - frame[1], v[3] - frame[2]};
                       return momentum_norm(d) / v[4];
                     });
}

void print_minmax_Rho(int32_t new_values) {
  print_fluid_minmax(new_values, "MinMax Rho new:", "MinMax Rho old:", kFixedLines,
                     [](int32_t, const CV*, const double* v) { return v[4]; });
}
