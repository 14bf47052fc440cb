#include "solver/core/multigrid/mg_core_precedence.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/runtime/c_threads.h"
#include "common/runtime/m_alloc.h"
#include "solver/core/flow/c_step_scratch.h"
#include "common/services/c_solver_log.h"
#include "solver/core/flow/c_face_geom.h"
#include "solver/core/loop/b_press_matrix.h"
#include "solver/core/flow/c_face_mom.h"
#include "solver/core/flow/c_im_solver.h"
#include "solver/core/flow/c_subdom.h"

int8_t* nCase_Perturb = nullptr;

namespace {

constexpr uint8_t kNoPrecedence = 255;
constexpr uint64_t kNone = std::numeric_limits<uint64_t>::max();
constexpr uint64_t kAppendGap = uint64_t{1} << 32;

// The sequence as an ordered list whose labels grow along it, so that
// "before" is a comparison of labels and an insertion moves no cell. Node
// n is the head (label 0); every cell's label is at least 1.
class COrderList {
 public:
  explicit COrderList(int32_t n) : next_(n + 1, -1), prev_(n + 1, -1), label_(n + 1, 0), head_(n), tail_(n) {}
  uint64_t label(int32_t cell) const { return label_[cell]; }
  // Inserts `cell` before `before`, or at the end when `before` is -1.
  void insert(int32_t cell, int32_t before) {
    const int32_t after = before < 0 ? tail_ : prev_[before];
    if (gap_after(after) < 2) make_room(after);
    const uint64_t a = label_[after];
    label_[cell] = next_[after] < 0 ? a + kAppendGap : a + (label_[next_[after]] - a) / 2;
    link_after(after, cell);
  }
  // The cells in order into col3, their positions into bead.
  void write(int32_t* col3, int32_t* bead) const {
    int32_t p = 0;
    for (int32_t c = next_[head_]; c >= 0; c = next_[c]) bead[c] = p, col3[p++] = c;
  }

 private:
  uint64_t gap_after(int32_t x) const { return next_[x] < 0 ? kAppendGap : label_[next_[x]] - label_[x]; }
  void link_after(int32_t x, int32_t cell) {
    next_[cell] = next_[x];
    prev_[cell] = x;
    if (next_[x] >= 0)
      prev_[next_[x]] = cell;
    else
      tail_ = cell;
    next_[x] = cell;
  }
  // Spreads the labels of the smallest aligned label range around x that
  // is sparse enough (at most (4/3)^j nodes in a range of 2^j labels).
  void make_room(int32_t x) {
    double limit = 1.0;
    for (int j = 1; j < 63; ++j) {
      limit *= 4.0 / 3.0;
      const uint64_t base = label_[x] & ~((uint64_t{1} << j) - 1), top = base + (uint64_t{1} << j);
      int32_t first = x, count = 1;
      while (prev_[first] >= 0 && prev_[first] != head_ && label_[prev_[first]] >= base) first = prev_[first], ++count;
      if (x == head_) count = 0, first = next_[head_];
      for (int32_t c = next_[x]; c >= 0 && label_[c] < top; c = next_[c]) ++count;
      if (count > limit || count + 1 > static_cast<int64_t>((top - base) / 2)) continue;
      const uint64_t gap = (top - base) / static_cast<uint64_t>(count + 1);
      int32_t c = first;
      for (int32_t k = 0; k < count; ++k, c = next_[c]) label_[c] = base + static_cast<uint64_t>(k + 1) * gap;
      return;
    }
  }

  std::vector<int32_t> next_, prev_;
  std::vector<uint64_t> label_;
  int32_t head_, tail_;
};

// The first entry of row r whose column is c, or -1.
int find_entry(int32_t* const* jB, const uint16_t* kB, int32_t r, int32_t c) {
  for (uint16_t k = 0; k < kB[r]; ++k)
    if (jB[r][k] == c) return k;
  return -1;
}

double speed_sum(const CV* cv) { return (std::fabs(cv->U[1]) + std::fabs(cv->U[2]) + std::fabs(cv->U[3])) / cv->U[4]; }

// The earliest downstream (smallest label) and latest upstream (largest
// label) entries of a row.
void earliest(const std::vector<uint64_t>& subs, uint16_t n, uint64_t* e, uint16_t* g) {
  *e = kNone, *g = 0;
  for (uint16_t k = 0; k < n; ++k)
    if (subs[k] < *e) *e = subs[k], *g = k;
}
void latest(const std::vector<uint64_t>& prec, uint16_t n, uint64_t* f, uint16_t* b) {
  *f = 0, *b = 0;
  for (uint16_t k = 0; k < n; ++k)
    if (prec[k] > *f) *f = prec[k], *b = k;
}

// How many faces a cell entered into the rows and how many of them it
// marked.
struct SFaceMarks {
  int64_t faces = 0;
  int64_t marked = 0;
  void add(const SFaceMarks& o) { faces += o.faces, marked += o.marked; }
};

// Marks and weighs the entries of the faces on the upper sides of cell i:
// a plain face's in the neighbour's row, column i, so that cells write
// apart; a face across a periodic bound's in row i. Kept out of line so
// that the visit of the faces is compiled into it whole.
template <class VolumeOf>
[[gnu::noinline]] SFaceMarks mark_upper_faces(int32_t i, const double* vcv, int32_t* const* jB, const uint16_t* kB,
                            uint8_t* const* link, double* const* d_link, VolumeOf volume_of) {
  const CV* cv = pFCV[i];
  const double Vj = volume_of(cv);
  SFaceMarks counts;
  for_each_a_face_neighbour(cv, [&](bool is_lower, const FACE_A* fa, const CV* nb, int) {
    if (is_lower) return;
    const int32_t f = fa->get_index();
    const double m = Mf[f];
    const bool cyclic = fa->is_on_periodic_bound();
    const int32_t row = cyclic ? i : nb->id, column = cyclic ? nb->id : i;
    const int e = find_entry(jB, kB, row, column);
    if (e < 0) return;
    uint8_t mark = (m > 0.0) != cyclic ? 1 : 0;
    const double q = std::fabs(m) / (m > 0.0 ? cv->U[4] : nb->U[4]);
    const double Vn = volume_of(nb);
    d_link[row][e] = kept_fa_area(fa) * q * std::fabs(Vj - Vn) / (Vj + Vn);
    if (0.3 * vcv[i] > q && 0.3 * vcv[nb->id] > q) mark = kNoPrecedence;
    link[row][e] = mark;
    ++counts.faces;
    counts.marked += mark != 0 ? 1 : 0;
  });
  return counts;
}

// A face across a periodic bound and a plain face between the same two
// cells, met from different cells, may write one entry, which the later
// cell must write last: such meshes mark their faces cell after cell.
bool any_periodic_axis() { return Periodic[0] != 0 || Periodic[1] != 0 || Periodic[2] != 0; }

}  // namespace

int Perturb() {
  const auto n = static_cast<uint32_t>(Fa_fluid.count);
  if (nCase_Perturb == nullptr) {
    if (m_alloc_array_1a(n, &nCase_Perturb, mem__mg_core__nCase_Perturb) == 0) {
      slv_printf("\nPerturb: ERROR: Can not allocate memory %s (%d)", "source/SOLVER/solver/mg_core", 83);
      return -1;
    }
    for (uint32_t f = 0; f < n; ++f) nCase_Perturb[f] = nCase[f];
  }
  uint32_t changed = 0;
  for (uint32_t f = 0; f < n; ++f) changed += nCase[f] != nCase_Perturb[f] ? 1 : 0;
  const double kf_ratio = n > 0 ? static_cast<double>(changed) / n : 0.0;
  slv_printf("kf_ratio= %14.4e \n", kf_ratio);
  if (kf_ratio <= 0.1) return 0;
  for (uint32_t f = 0; f < n; ++f) nCase_Perturb[f] = nCase[f];
  return 1;
}

void free_nCase_Perturb() { m_free(&nCase_Perturb); }

int keep_precedence_ratio(int32_t n, int32_t* const* jB, const uint16_t* kB, uint8_t* const* link,
                          double* const* d_link) {
  double* vcv = nullptr;
  if (m_alloc_array_8(static_cast<uint32_t>(n), &vcv, mem__mg_core__vcv) == 0) return 0;
  SFaceMarks total;
  const auto mark_with = [&](auto volume_of) {
    return [&, volume_of](int64_t i, SFaceMarks* out) {
      *out = mark_upper_faces(static_cast<int32_t>(i), vcv, jB, kB, link, d_link, volume_of);
    };
  };
  // On several threads each cell's volume is read once, beside its speed,
  // for all the faces that meet it.
  CScratchArray<double> volumes(mem__mg_core__vcv);
  if (any_periodic_axis()) {
    parallel_items(n, [&](int64_t i) { vcv[i] = speed_sum(pFCV[i]); });
    const auto mark = mark_with([](const CV* cv) { return cv->get_volume(); });
    SFaceMarks cell;
    for (int32_t i = 0; i < n; ++i) mark(i, &cell), total.add(cell);
  } else if (n >= kThreadedItemsMin && solver_threads() > 1 && volumes.TakeUnzeroed(static_cast<uint64_t>(n))) {
    double* volume = volumes.data();
    parallel_items(n, [&](int64_t i) {
      vcv[i] = speed_sum(pFCV[i]);
      volume[i] = pFCV[i]->get_volume();
    });
    auto cells = ordered_items<SFaceMarks>(n, mark_with([volume](const CV* cv) { return volume[cv->id]; }));
    for (int32_t i = 0; i < n; ++i) total.add(cells[i]);
  } else {
    parallel_items(n, [&](int64_t i) { vcv[i] = speed_sum(pFCV[i]); });
    auto cells = ordered_items<SFaceMarks>(n, mark_with([](const CV* cv) { return cv->get_volume(); }));
    for (int32_t i = 0; i < n; ++i) total.add(cells[i]);
  }
  if (total.faces > 0)
    slv_printf("keep_precedence_ratio=%-12.6g \n", static_cast<double>(total.marked) / total.faces);
  m_free(&vcv);
  return 1;
}

int nConflicts_ratio(int32_t n, int32_t* const* jB, const uint16_t* kB, uint16_t longest, uint8_t* const* link,
                     double* const* d_link, int32_t* bead, int32_t* col3) {
  std::vector<uint64_t> prec(longest), subs(longest);
  COrderList order(n);
  int64_t conflicts = 0;
  for (int32_t i = 0; i < n; ++i) {
    const uint16_t len = kB[i];
    for (uint16_t k = 0; k < len; ++k) {
      prec[k] = 0, subs[k] = kNone;
      const int32_t c = jB[i][k];
      if (c >= i || link[i][k] == kNoPrecedence) continue;
      (link[i][k] == 1 ? prec[k] : subs[k]) = order.label(c);
    }
    uint64_t e = kNone, f = 0;
    uint16_t g = 0, b = 0;
    earliest(subs, len, &e, &g);
    latest(prec, len, &f, &b);
    while (e != kNone && e < f) {
      ++conflicts;
      if (d_link[i][b] >= d_link[i][g]) {
        subs[g] = kNone;
        earliest(subs, len, &e, &g);
      } else {
        prec[b] = 0;
        latest(prec, len, &f, &b);
      }
    }
    order.insert(i, e == kNone ? -1 : jB[i][g]);
  }
  order.write(col3, bead);
  slv_printf("nConflicts_ratio=%g \n", n > 0 ? static_cast<double>(conflicts) / n : 0.0);
  return 1;
}

int make_precedence_order(int32_t n, int32_t* const* jB, const uint16_t* kB, uint16_t longest, int32_t* col3) {
  int64_t total = 0;
  for (int32_t i = 0; i < n; ++i) total += kB[i];
  uint8_t* marks = nullptr;
  double* weights = nullptr;
  int32_t* bead = nullptr;
  const auto entries = static_cast<uint32_t>(total);
  int ok = m_alloc_array_1a(entries, &marks, mem__mg_core__link) &&
           m_alloc_array_8(entries, &weights, mem__mg_core__d_link) &&
           m_alloc_array_4a(static_cast<uint32_t>(n), &bead, mem__mg_core__bead);
  // The row pointers, the order list and the row work vectors are plain
  // vectors, live together with the arrays above: idle blocks of the step's
  // store give way for them first.
  const auto cells = static_cast<uint64_t>(std::max(n, 0)) + 1;
  scratch_make_room(cells * (2 * sizeof(void*) + 2 * sizeof(int32_t) + sizeof(uint64_t)) +
                    2 * sizeof(uint64_t) * longest);
  std::vector<uint8_t*> link(static_cast<size_t>(n));
  std::vector<double*> d_link(static_cast<size_t>(n));
  if (ok != 0) {
    int64_t at = 0;
    for (int32_t i = 0; i < n; ++i) link[i] = marks + at, d_link[i] = weights + at, at += kB[i];
    ok = keep_precedence_ratio(n, jB, kB, link.data(), d_link.data()) &&
         nConflicts_ratio(n, jB, kB, longest, link.data(), d_link.data(), bead, col3);
  }
  m_free(&marks);
  m_free(&weights);
  m_free(&bead);
  return ok;
}
