/*
 * Covers the free base cells with boxes so that a ray can cross many cells in one jump. Collect
 * runs Mark, which classes the base cells and notes their wall distances, then Grow, which turns
 * free cells into boxes and writes the box numbers over their markers. WalkRay then follows those
 * markers from box to box and uses Descend to find the leaf behind the last one. Markers, boxes
 * and the grid size copied by Mark belong together, so after a mesh change Release must precede
 * the next Collect.
 */
#include "solver/core/flow/c_fluid_volumes.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <numeric>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_mesh_iterators.h"
#include "common/mesh/sparse_x_stack.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"

int32_t* rad_face_list = nullptr;

namespace {

// Volume indices of a box that adds fewer leaf bricks are dropped.
constexpr int32_t kSmallestVolume = 9;
// Share of the box size that a point pulled inside keeps from the bound
// (0.8 x 2^-26).
constexpr double kInset = 1.1920928955078126e-08;
// Solid subdomain type of a cell.
constexpr int32_t kSolidType = 1;

int32_t leaf_count(const BRICK* b) {
  if (b->is_leaf()) return 1;
  int32_t n = 0;
  for (int c = 0; c < 8; ++c) n += leaf_count(&b->next[c]);
  return n;
}

double base_line(int axis, int32_t index) { return xsl.H[axis][int64_t(index) << MaxLevel]; }

bool listed_by_radiation(const CV& cv) {
  if (rad_face_list == nullptr) return false;
  for (uint8_t f = 0; f < cv.n_fw; ++f)
    if (rad_face_list[cv.fw[f]->fid] != -1) return true;
  return false;
}

// The smallest wall distance of the base cell's fluid cells (-1 for
// none), or false when the base cell is blocked.
bool scan_base_cell(int32_t i, int32_t j, int32_t k, double* wd) {
  const int32_t box[6] = {i, i, j, j, k, k};
  CBrickIterator it;
  it.SetBox(box);
  *wd = -1.0;
  for (BRICK* leaf = it.NextLeaf(); leaf != nullptr; leaf = it.NextLeaf())
    for (int16_t c = 0; c < leaf->n_cv && leaf->cv != nullptr; ++c) {
      const CV& cv = leaf->cv[c];
      if (cv.get_subdom_type() == kSolidType || listed_by_radiation(cv)) return false;
      // A cell without a wall distance does not block the base cell; if none has one, *wd stays -1
      // and the cell is seeded last.
      if (wall_dist == nullptr || cv.id < 0 || cv.id >= nCV) continue;
      if (*wd < 0.0 || wall_dist[cv.id] < *wd) *wd = wall_dist[cv.id];
    }
  return true;
}

// The base cell along `axis` holding coordinate x; on a line it counts to
// the lower cell when the ray moves towards negative values.
int32_t base_cell_at(int axis, double x, bool backward) {
  int32_t lo = 0, hi = nBase[axis] - 1;
  while (lo < hi) {
    const int32_t mid = (lo + hi + 1) / 2;
    const double line = base_line(axis, mid);
    if (x > line || (x == line && !backward)) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

}  // namespace

void CFluidVolumes::Release() {
  m_free(&m_marker);
  m_free(&m_wd);
  m_volumes.clear();
  m_volumes.shrink_to_fit();
  m_dirty = 1;
}

bool CFluidVolumes::Mark() {
  const uint64_t cells = uint64_t(nBase[0]) * nBase[1] * nBase[2];
  if (cells > UINT32_MAX || m_alloc_array_4a(static_cast<uint32_t>(cells), &m_marker, mem__c_fluid_volumes__marker) == 0 ||
      m_alloc_array_8(static_cast<uint32_t>(cells), &m_wd, mem__c_fluid_volumes__wd) == 0)
    return false;
  // Index works from this copy, so it must be set before the first marker is written.
  std::copy(nBase, nBase + 3, m_n);
  for (int32_t i = 0; i < m_n[0]; ++i)
    for (int32_t j = 0; j < m_n[1]; ++j)
      for (int32_t k = 0; k < m_n[2]; ++k) {
        const int64_t at = Index(i, j, k);
        const bool outer = i == 0 || j == 0 || k == 0 || i == m_n[0] - 1 || j == m_n[1] - 1 || k == m_n[2] - 1;
        double wd = -1.0;
        m_marker[at] = !outer && scan_base_cell(i, j, k, &wd) ? kFree : kBlocked;
        // The scan may have stored a distance before it met a blocking cell, so blocked cells are
        // reset to -1.
        m_wd[at] = m_marker[at] == kFree ? wd : -1.0;
      }
  return true;
}

// Faces are numbered 2 * axis for the low side and 2 * axis + 1 for the high side. The one-cell
// layer beyond the face is tested whole before the box changes, so a refusal leaves the box as it
// was.
bool CFluidVolumes::GrowFace(SFluidVolume* box, int face) {
  const int axis = face / 2;
  const int32_t layer = face % 2 == 0 ? box->lo[axis] - 1 : box->hi[axis] + 1;
  if (layer < 0 || layer >= m_n[axis]) return false;
  int32_t lo[3] = {box->lo[0], box->lo[1], box->lo[2]}, hi[3] = {box->hi[0], box->hi[1], box->hi[2]};
  lo[axis] = hi[axis] = layer;
  int32_t added = 0;
  for (int32_t i = lo[0]; i <= hi[0]; ++i)
    for (int32_t j = lo[1]; j <= hi[1]; ++j)
      for (int32_t k = lo[2]; k <= hi[2]; ++k) {
        // Only blocked cells stop growth; a layer may run over cells of an earlier box, so boxes
        // can overlap.
        if (m_marker[Index(i, j, k)] == kBlocked) return false;
        added += leaf_count(base_brick(i, j, k));
      }
  (face % 2 == 0 ? box->lo : box->hi)[axis] = layer;
  box->size += added;
  return true;
}

void CFluidVolumes::Grow() {
  // The dummy entry takes number 0, which as a marker means kLeftOut, so real boxes start at 1.
  m_volumes.push_back(SFluidVolume{});
  // The seeds by falling wall distance, ties in i, j, k order; a cell that
  // a box takes is skipped when its turn comes.
  std::vector<int64_t> seeds;
  for (int64_t at = 0; at < int64_t(m_n[0]) * m_n[1] * m_n[2]; ++at)
    if (m_marker[at] == kFree) seeds.push_back(at);
  std::stable_sort(seeds.begin(), seeds.end(), [this](int64_t a, int64_t b) { return m_wd[a] > m_wd[b]; });
  for (const int64_t seed : seeds) {
    if (m_marker[seed] != kFree) continue;
    // Inverts Index: on a 4 x 5 x 6 grid, 45 gives k = 3, j = 7 % 5 = 2, i = 45 / 30 = 1.
    const int32_t k = static_cast<int32_t>(seed % m_n[2]);
    const int32_t j = static_cast<int32_t>(seed / m_n[2] % m_n[1]);
    const int32_t i = static_cast<int32_t>(seed / (int64_t(m_n[1]) * m_n[2]));
    SFluidVolume box{{i, j, k}, {i, j, k}, 0};
    // A failed face needs no second try: the box only widens, so its next layer there would still
    // hold the same blocked cell.
    bool failed[6] = {};
    for (bool grew = true; grew;) {
      grew = false;
      for (int face = 0; face < 6; ++face)
        if (!failed[face]) {
          if (GrowFace(&box, face)) grew = true;
          else failed[face] = true;
        }
    }
    if (box.size < kSmallestVolume) {
      // A later box may still cover this cell, but its marker stays 0, so a ray that lands here
      // ends its walk.
      m_marker[seed] = kLeftOut;
      continue;
    }
    const int32_t v = static_cast<int32_t>(m_volumes.size());
    // Where boxes overlap, a cell keeps the number of the first box that took it.
    for (int32_t a = box.lo[0]; a <= box.hi[0]; ++a)
      for (int32_t b = box.lo[1]; b <= box.hi[1]; ++b)
        for (int32_t c = box.lo[2]; c <= box.hi[2]; ++c)
          if (m_marker[Index(a, b, c)] == kFree) m_marker[Index(a, b, c)] = v;
    m_volumes.push_back(box);
  }
}

int CFluidVolumes::Collect() {
  if (m_dirty == 0) return 1;
  m_volumes.clear();
  slv_printf("Collecting fluid volumes... ");
  const std::clock_t start = std::clock();
  if (!Mark()) {
    slv_printf("ERROR: %s(%d)", "source/SOLVER/solver/c_fluid_volumes", 64);
    Release();
    return 0;
  }
  Grow();
  m_free(&m_wd);
  slv_printf("%d volumes. OK(CPU=%lgs)\n", static_cast<int>(count()),
             double(std::clock() - start) / CLOCKS_PER_SEC);
  m_dirty = 0;
  return 1;
}

// Bit a of the child number selects the upper half along axis a. On the exit axis p lies on the
// entry face, so the direction decides: moving forward enters the lower half. Leaving backward
// along axis 0 with only p[1] above its midline gives child 1 + 2 = 3.
const BRICK* CFluidVolumes::Descend(const BRICK* b, const double p[3], int axis, bool forward) const {
  while (!b->is_leaf()) {
    int c = 0;
    const BRICK& first = b->next[0];
    const int32_t half = first.extent();
    for (int a = 0; a < 3; ++a) {
      const double mid = xsl.H[a][first.position(a) + half];
      const bool upper = a == axis ? !forward : p[a] > mid;
      if (upper) c |= 1 << a;
    }
    b = &b->next[c];
  }
  return b;
}

// The caller's p is changed in place and may have moved even when the result is null.
BRICK* CFluidVolumes::WalkRay(const int32_t cell[3], double p[3], const double d[3], const int8_t pull[3]) const {
  if (m_dirty != 0 || m_marker == nullptr) return nullptr;
  int32_t at[3];
  for (int a = 0; a < 3; ++a) at[a] = cell[a] >> MaxLevel;
  int32_t v = m_marker[Index(at[0], at[1], at[2])];
  // Every jump moves p forward along the ray; more jumps than volumes
  // means rounding keeps it in place.
  for (int32_t jumps = 0; v > 0 && jumps <= count(); ++jumps) {
    const SFluidVolume& box = m_volumes[v];
    double lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
      lo[a] = base_line(a, box.lo[a]);
      hi[a] = base_line(a, box.hi[a] + 1);
      const double inset = kInset * (hi[a] - lo[a]);
      if (pull[a] == -1) p[a] = std::clamp(p[a], lo[a] + inset, hi[a] - inset);
    }
    int exit = -1;
    double t_exit = 0.0;
    for (int a = 0; a < 3; ++a) {
      if (d[a] == 0.0) continue;  // never meets a bound along this axis
      // The ray leaves through the bound it reaches first; on a tie the lower axis wins.
      const double t = ((d[a] > 0.0 ? hi[a] : lo[a]) - p[a]) / d[a];
      if (exit < 0 || t < t_exit) {
        exit = a;
        t_exit = t;
      }
    }
    if (exit < 0) return nullptr;
    // The exit coordinate is set to the bound itself, free of rounding, because the next cell is
    // chosen as the one just across it.
    for (int a = 0; a < 3; ++a) p[a] = a == exit ? (d[a] > 0.0 ? hi[a] : lo[a]) : p[a] + t_exit * d[a];
    const bool forward = d[exit] > 0.0;
    for (int a = 0; a < 3; ++a)
      at[a] = a == exit ? (forward ? box.hi[a] + 1 : box.lo[a] - 1) : base_cell_at(a, p[a], d[a] < 0.0);
    if (at[exit] < 0 || at[exit] >= m_n[exit]) return nullptr;
    const int32_t next = m_marker[Index(at[0], at[1], at[2])];
    // Zero or a negative marker means no box to jump across, so the walk ends in this base cell.
    if (next <= 0) return const_cast<BRICK*>(Descend(base_brick(at[0], at[1], at[2]), p, exit, forward));
    v = next;
  }
  return nullptr;
}
