// The field interpolator and its cache (see interpolator2.h).
#include "common/results/interpolator2.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

#include "common/blockfile/b_IO_utils.h"
#include "common/blockfile/zstream.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_mesh_iterators.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "common/services/slv_run_state.h"

// Interpolates solver values at a point from control volumes around the brick that holds it. A
// call wraps the point, finds its cv and picks a cache slot, which collects neighbouring bricks,
// gathers their cvs' weighted values, averages these onto a 3x3x3 node grid and blends the nodes
// around the point. A built stencil keeps the values it was built from, so UpdateInterpolatorCache
// has to run whenever the field moves on. This bit array, one bit per fluid cv id, lets a build
// skip the walk across faces. A separate evaluator works from face neighbours alone, without cache
// or stencil.
uint8_t* simple_interp_arr = nullptr;

namespace {

// Partial cvs with this share of their brick's volume or more count fully.
constexpr double kFullShare = 3.3333333333333335;
// Slots of the cache at the first iteration.
constexpr int32_t kCacheSlots = 10;
// Below this hit rate (%) six iterations after the start the cache goes off.
constexpr double kCacheMinHitRate = 5.0;
constexpr int32_t kCacheTrialIterations = 6;

// The two vectors run in parallel, one age per slot. An age is 0 for the slot just used and grows
// by one with each later call, so the largest age marks the least recently used slot. Both
// counters start again at every reset.
struct SInterpolatorCache {
  std::vector<CInterpolator2> slots;
  std::vector<int32_t> ages;  // -1: never used
  int32_t total = 0;
  int32_t optimised = 0;
};
SInterpolatorCache Cache;

// Grid positions are 0 low side, 1 middle and 2 high side, with x running fastest. Node 14 is (2,
// 1, 1), since 2 + 3 * 1 + 9 * 1 = 14, the centre of the high x face; node_grid is the exact
// inverse.
int32_t node_index(const int idx[3]) { return idx[0] + 3 * idx[1] + 9 * idx[2]; }
void node_grid(int node, int idx[3]) {
  idx[0] = node % 3;
  idx[1] = (node / 3) % 3;
  idx[2] = node / 9;
}
// 0 centre, 1 face centre, 2 edge midpoint, 3 corner.
int node_type(int node) {
  int idx[3];
  node_grid(node, idx);
  return (idx[0] != 1) + (idx[1] != 1) + (idx[2] != 1);
}

// Positions are counted in cells of the finest level: 10 base cells with MaxLevel 3 make 80 units,
// and a brick of level 1 is then 4 units wide.
int32_t domain_units(int axis) { return nBase[axis] << MaxLevel; }

// A position moved by whole periods so that it lies next to `near`.
int32_t unwrap(int axis, int32_t pos, int32_t near) {
  // With 80 units on a periodic axis, a neighbour at 72 seen from a brick at 0 becomes -8, so that
  // it ends where the brick begins. Touches and SweepFaces compare plain coordinates and would
  // otherwise take it for a brick at the far end.
  if (!Periodic[axis]) return pos;
  const int32_t n = domain_units(axis);
  if (pos - near > n / 2) return pos - n;
  if (near - pos > n / 2) return pos + n;
  return pos;
}

// Configure and SameKey both pass their flags through here. A request for porous treatment in a
// calculation without porous cells thus gets the same key as one without it, and the fraction
// source ignores the caller's flags.
int32_t masked_flags(int32_t source, int32_t flags) {
  if (source == kInterpFraction) return kInterpPlain;
  return flags & (kInterpPlain | (SolverCells.porous ? kInterpPorous : 0));
}

// The bits are indexed by the cv's number, whereas the simple bits go by its id. A cv with a
// negative number, or a calculation without the array, counts as not excluded.
bool excluded(const CV* cv) {
  const uint8_t* bits = SolverCells.excluded;
  return bits != nullptr && cv->number >= 0 && (bits[cv->number >> 3] & (1u << (cv->number & 7))) != 0;
}

double porosity_of(const CV* cv) {
  return SolverCells.porosity != nullptr && cv->number >= 0 ? SolverCells.porosity[cv->number] : 1.0;
}

const double* species_of(const CV* cv, const double* values) {
  const SUBDOMAIN* s = cv->subdomain;
  return s != nullptr && s->NC > 0 ? values + s->first_species : nullptr;
}

// Wraps the point into the domain on periodic axes; false outside a
// non-periodic axis or for a point or period that is not finite.
bool wrap_point(const double in[3], double out[3]) {
  for (int a = 0; a < 3; ++a) {
    const double lo = domain_box[2 * a], hi = domain_box[2 * a + 1];
    double p = in[a];
    if (!std::isfinite(p)) return false;
    if (p < lo || p > hi) {
      const double period = hi - lo;
      if (!Periodic[a] || !(period > 0.0) || !std::isfinite(period)) return false;
      // fmod keeps the sign of its first argument, so a point below the box needs one more period.
      // In a box from 0 to 10, -3 stays -3 after fmod and becomes 7, while 23 becomes 3 at once. A
      // point exactly on either bound is not moved.
      p = lo + std::fmod(p - lo, period);
      if (p < lo) p += period;
    }
    out[a] = p;
  }
  return true;
}

// Without the array the answer is false, and Contribute then falls back to the sweep across faces,
// so the bits can be absent.
bool simple_bit(const CV* cv) {
  return simple_interp_arr != nullptr && cv->id >= 0 && cv->id < SolverCells.fluidCount &&
         (simple_interp_arr[cv->id >> 3] & (1u << (cv->id & 7))) != 0;
}

}  // namespace

/* ============================ one slot ============================ */

int CInterpolator2::Configure(CV* cv, int32_t source, int32_t flags, int32_t tag) {
  // The slot starts as unusable and is released only after every check has passed, so a rejected
  // request makes the next Interpolate return 0 instead of answering from the previous stencil.
  // The storage of the last build is kept for reuse.
  m_unusable = true;
  m_rebuild = true;
  m_simpleBuild = false;
  if (source == kInterpFlow) m_valueCount = SolverCells.valueCount;
  else if (source == kInterpFraction) m_valueCount = 2;
  else return 0;
  if (m_valueCount <= 0 || cv == nullptr || cv->brick == nullptr || cv->is_solid()) return 0;
  m_cv = cv;
  m_brick = cv->brick;
  m_source = source;
  m_flags = masked_flags(source, flags);
  m_tag = tag;
  m_unusable = false;
  return 1;
}

bool CInterpolator2::SameKey(const CV* cv, int32_t source, int32_t flags, int32_t tag) const {
  const int32_t count = source == kInterpFraction ? 2 : SolverCells.valueCount;
  // A slot whose build failed is unusable and so never matches, which lets a later call configure
  // it again. The value count is compared too, because the stencil's nodes hold exactly that many
  // values.
  return !m_unusable && m_cv == cv && m_source == source && m_flags == masked_flags(source, flags) &&
         m_tag == tag && m_valueCount == count;
}

int CInterpolator2::FindCollected(const BRICK* b) const { return m_collectedIndex.Find(b); }

void CInterpolator2::AddCollected(BRICK* b, int32_t level, const int32_t lo[3]) {
  // The first entry of a brick wins, and bricks beyond kStencilBricks are dropped silently. The
  // index stores the position in m_collected, so it must be filled just before the push and the
  // vector must not be reordered afterwards.
  if (b == nullptr || FindCollected(b) >= 0 || m_collected.size() >= size_t(kStencilBricks)) return;
  m_collectedIndex.Insert(b, static_cast<int32_t>(m_collected.size()));
  SCollected c{b, level, {lo[0], lo[1], lo[2]}, int32_t{1} << (MaxLevel - level), {}};
  m_collected.push_back(std::move(c));
}

bool CInterpolator2::Collect() {
  m_collected.clear();
  m_collectedIndex.Clear();
  const BRICK* centre = m_brick;
  const int32_t level = centre->level, ext = centre->extent();
  const int32_t lo[3] = {centre->ix, centre->iy, centre->iz};
  // The centre brick has to go in first: SweepFaces, DirectNode and ComputeNodes take
  // m_collected[0] as the centre.
  AddCollected(m_brick, level, lo);
  // Across the sides: the neighbour, or its four children on the shared side.
  for (int side = 0; side < 6; ++side) {
    BRICK* n = centre->get_neighbour_periodic(side);
    if (n == nullptr) continue;
    // A neighbour with children is placed at the centre's level and its children one level below;
    // a leaf keeps its own level, which may be coarser.
    const int32_t nLevel = n->next != nullptr ? level : n->level;
    const int32_t nExt = int32_t{1} << (MaxLevel - nLevel);
    const int32_t nlo[3] = {unwrap(0, n->ix, lo[0]), unwrap(1, n->iy, lo[1]), unwrap(2, n->iz, lo[2])};
    if (n->next == nullptr) {
      AddCollected(n, nLevel, nlo);
      continue;
    }
    // Even sides face low coordinates, so the children of that neighbour which touch the centre
    // are its upper half. For side 0 these are children 1, 3, 5 and 7, whose x bit is set.
    const int axis = side / 2, bit = side % 2 == 0 ? 1 : 0;
    for (int c = 0; c < 8; ++c) {
      if (((c >> axis) & 1) != bit) continue;
      const int32_t clo[3] = {nlo[0] + (c & 1) * nExt / 2, nlo[1] + ((c >> 1) & 1) * nExt / 2,
                              nlo[2] + ((c >> 2) & 1) * nExt / 2};
      AddCollected(&n->next[c], nLevel + 1, clo);
    }
  }
  // Across the edges and corners, at the centre's level; a refined brick
  // gives its children that touch the centre brick.
  for (int k = -1; k <= 1; ++k)
    for (int j = -1; j <= 1; ++j)
      for (int i = -1; i <= 1; ++i) {
        const int off[3] = {i, j, k};
        // The centre and the six sides are already done; the 12 edge and 8 corner directions
        // remain.
        if ((i != 0) + (j != 0) + (k != 0) < 2) continue;
        int32_t pos[3];
        bool inside = true;
        for (int a = 0; a < 3; ++a) {
          pos[a] = lo[a] + off[a] * ext;
          const int32_t n = domain_units(a);
          // The second addition of n is needed because % keeps the sign: with n = 80, -8 gives -8,
          // then 72.
          if (Periodic[a]) pos[a] = ((pos[a] % n) + n) % n;
          if (pos[a] < 0 || pos[a] >= n) inside = false;
        }
        if (!inside) continue;
        int32_t key[BRICK_KEY_SIZE] = {};
        position_to_key(level, pos, key);
        BRICK* b = get_brick_by_key(key, level);
        // One coarse brick can lie in several of these directions and may already have come in
        // across a side. A refined brick is itself never in the index; for its children
        // AddCollected does the same test.
        if (b == nullptr || FindCollected(b) >= 0) continue;
        const int32_t bLevel = b->next != nullptr ? level : b->level;
        const int32_t bExt = int32_t{1} << (MaxLevel - bLevel);
        const int32_t blo[3] = {unwrap(0, b->ix, lo[0]), unwrap(1, b->iy, lo[1]), unwrap(2, b->iz, lo[2])};
        if (b->next == nullptr) {
          AddCollected(b, bLevel, blo);
          continue;
        }
        for (int c = 0; c < 8; ++c) {
          // Only axes with an offset restrict the child. Direction (-1, 1, 0) needs x bit 1 and y
          // bit 0, which leaves children 1 and 5; a corner direction leaves a single child.
          bool touches = true;
          for (int a = 0; a < 3; ++a)
            if (off[a] != 0 && ((c >> a) & 1) != (off[a] < 0 ? 1 : 0)) touches = false;
          if (!touches) continue;
          const int32_t clo[3] = {blo[0] + (c & 1) * bExt / 2, blo[1] + ((c >> 1) & 1) * bExt / 2,
                                  blo[2] + ((c >> 2) & 1) * bExt / 2};
          AddCollected(&b->next[c], bLevel + 1, clo);
        }
      }
  return !m_collected.empty();
}

double CInterpolator2::Weight(const CV* cv, int32_t level) const {
  // Each finer level doubles the weight, so the smaller and nearer bricks count more: level 3
  // gives 8. A partial cv with 15 % of its brick's volume gets 0.15 * 3.33 = 0.5 of that, and from
  // 30 % on the full weight.
  double w = std::ldexp(1.0, level);
  if (cv->partial != -1) {
    const double brickVolume = cv->brick->get_volume();
    const double share = brickVolume > 0.0 ? cv->get_volume() / brickVolume : 0.0;
    w *= std::min(1.0, share * kFullShare);
  }
  if (m_flags == kInterpPorous) w *= GetCellVolumeRatio(cv);
  return w;
}

// Every cv gives the fractions; the flow values, those that hold values
// and are not excluded.
bool CInterpolator2::GivesValues(const CV* cv) const {
  return m_source == kInterpFraction || (!excluded(cv) && cv->U != nullptr);
}

// Value 0 is averaged in the form calc_P_comp returns, and Interpolate turns the result back with
// calc_E_comp. The two conversions belong together: changing one alone would return value 0 in the
// wrong form.
bool CInterpolator2::ContributionValues(SContribution* c) const {
  const CV* cv = c->cv;
  if (!GivesValues(cv)) return false;
  if (m_source == kInterpFraction) {
    c->values = {GetCellVolumeRatio(cv), porosity_of(cv)};
    return true;
  }
  c->values.assign(cv->U, cv->U + m_valueCount);
  if (SolverCells.energy && m_valueCount > 4)
    c->values[0] = calc_P_comp(cv->U[0], cv->U[4], species_of(cv, cv->U), real_air_block(cv->U, cv->subdomain));
  if ((m_flags & kInterpPorous) != 0 && m_valueCount > 3) {
    const double p = porosity_of(cv);
    if (p > 0.0) {
      // With porosity 0.5 and volume ratio 0.4, the combined flags scale values 1 to 3 by 0.4 * (2
      // - 1) + 1 = 1.4, and the porous flag alone by 2. A porosity of 0 leaves them unscaled,
      // which avoids the division.
      const double factor = (m_flags & kInterpPlain) != 0 ? GetCellVolumeRatio(cv) * (1.0 / p - 1.0) + 1.0 : 1.0 / p;
      for (int a = 1; a <= 3; ++a) c->values[a] *= factor;
    }
  }
  return true;
}

void CInterpolator2::AddContribution(CV* cv) {
  // Contributions are filed under their brick because DirectNode later decides brick by brick
  // which of them reach a node. Collect must therefore have run before; a cv of a brick it did not
  // collect is ignored.
  const int i = FindCollected(cv->brick);
  if (i < 0) return;
  // The simple bits rest on how many cvs of each brick contribute: they
  // are counted, their weights and values are not made.
  if (m_simpleBuild) {
    if (GivesValues(cv)) ++m_collected[static_cast<size_t>(i)].counted;
    return;
  }
  SContribution c{cv, Weight(cv, m_collected[i].level), {}};
  if (ContributionValues(&c)) m_collected[i].contributions.push_back(std::move(c));
}

// Three sweeps across the a-faces from the cv, each over the cvs the
// previous one took, latest first; a cv of a brick beside the centre brick
// along an axis is expanded only toward the centre along that axis.
void CInterpolator2::SweepFaces(CV* start) {
  // The set keeps a cv reached over several faces from being counted twice. The start is entered
  // beforehand because Contribute has already added it.
  m_taken.Clear();
  m_taken.Insert(start, 0);
  std::vector<CV*>& previous = m_sweepFrom;
  std::vector<CV*>& added = m_sweepAdded;
  previous.assign(1, start);
  const int32_t* clo = m_collected[0].lo;
  const int32_t cext = m_collected[0].extent;
  // A brick across a corner is three face steps away and one across an edge two, so three sweeps
  // can reach every kind of neighbour collected. Cvs hidden behind a wall are not reached unless
  // some path of faces leads around it.
  for (int sweep = 0; sweep < 3; ++sweep) {
    added.clear();
    for (auto it = previous.rbegin(); it != previous.rend(); ++it) {
      CV* cv = *it;
      const SCollected& home = m_collected[FindCollected(cv->brick)];
      for (int side = 0; side < 6; ++side) {
        const int a = side / 2;
        const bool below = home.lo[a] + home.extent <= clo[a], above = home.lo[a] >= clo[a] + cext;
        if ((below && side % 2 == 0) || (above && side % 2 == 1)) continue;
        for (int f = cv->side_start[side]; f < cv->side_start[side + 1]; ++f) {
          const FACE_A* face = cv->fa[f];
          CV* other = face == nullptr ? nullptr : (face->cv0 == cv ? face->cv1 : face->cv0);
          if (other == nullptr || other->id < 0 || FindCollected(other->brick) < 0) continue;
          if (!m_taken.Insert(other, 0)) continue;
          // The cv joins the next sweep even when AddContribution finds no values in it, so an
          // excluded cv still lets the walk pass through.
          added.push_back(other);
          AddContribution(other);
        }
      }
    }
    previous.swap(added);
  }
}

bool CInterpolator2::Contribute(bool full) {
  for (SCollected& c : m_collected) {
    c.contributions.clear();
    c.counted = 0;
  }
  // A set bit says that the sweep would reach every fluid cv of the collected bricks, so they can
  // be taken directly. IsSimple passes full = true, because it must establish this by walking and
  // not rely on bits from before.
  const bool all = !full && !m_simpleBuild && m_flags == kInterpPlain && simple_bit(m_cv);
  if (all) {
    for (SCollected& c : m_collected)
      for (int i = 0; i < c.brick->n_fluid && c.brick->cv != nullptr; ++i)
        if (c.brick->cv[i].id >= 0) AddContribution(&c.brick->cv[i]);
    return true;
  }
  AddContribution(m_cv);
  if (m_cv->fa != nullptr) SweepFaces(m_cv);
  return true;
}

// Both sides are in doubled units, so that the middle of a brick one unit wide is still a whole
// number: from 8 to 9 the middle is 17. The bounds are inclusive, since a node on a shared face
// belongs to both bricks.
bool CInterpolator2::Touches(const SCollected& c, const int32_t p[3]) const {
  for (int a = 0; a < 3; ++a)
    if (p[a] < 2 * c.lo[a] || p[a] > 2 * (c.lo[a] + c.extent)) return false;
  return true;
}

void CInterpolator2::DirectNode(int node) {
  int idx[3];
  node_grid(node, idx);
  const SCollected& centre = m_collected[0];
  const int32_t p[3] = {2 * centre.lo[0] + idx[0] * centre.extent, 2 * centre.lo[1] + idx[1] * centre.extent,
                        2 * centre.lo[2] + idx[2] * centre.extent};
  const int type = node_type(node);
  SNode& out = m_nodes[node];
  std::vector<double> sum(size_t(m_valueCount), 0.0);
  double total = 0.0;
  for (size_t i = 0; i < m_collected.size(); ++i) {
    const SCollected& c = m_collected[i];
    // The factor 4 sets the centre brick against the four finer bricks that meet at a face centre.
    // With one full cv per brick, a level 2 centre gives 4 * 4 = 16 and four level 3 neighbours 4
    // * 8 = 32, so the centre supplies a third.
    double factor = 0.0;
    if (type == 3) factor = Touches(c, p) ? 1.0 : 0.0;
    else if (i == 0) factor = type == 1 ? 4.0 : 1.0;  // the centre brick beside its finer neighbours
    else factor = c.level > centre.level && Touches(c, p) ? 1.0 : 0.0;
    if (factor == 0.0) continue;
    for (const SContribution& k : c.contributions) {
      const double w = factor * k.weight;
      for (int32_t v = 0; v < m_valueCount; ++v) sum[size_t(v)] += w * k.values[size_t(v)];
      total += w;
    }
  }
  // Written as a negation so that a NaN total also marks the node empty and keeps it out of later
  // averages.
  out.empty = !(total > 0.0);
  if (out.empty) return;
  out.values.resize(size_t(m_valueCount));
  for (int32_t v = 0; v < m_valueCount; ++v) out.values[size_t(v)] = sum[size_t(v)] / total;
}

// A node without direct contributions: the mean of the present nodes it
// lies between (edge: 2 ends, face: 4 corners, centre: 6 faces).
void CInterpolator2::DerivedNode(int node) {
  int idx[3];
  node_grid(node, idx);
  std::vector<int> from;
  const int type = node_type(node);
  if (type == 0) {
    for (int a = 0; a < 3; ++a)
      for (int e : {0, 2}) {
        int f[3] = {1, 1, 1};
        f[a] = e;
        from.push_back(node_index(f));
      }
  } else {
    // Each middle axis is replaced by both of its ends. Node 1 at (1, 0, 0) has one such axis and
    // is the mean of nodes 0 and 2; a face centre has two and gets its four corners. Empty nodes
    // are left out of the mean.
    std::vector<int> middle;
    for (int a = 0; a < 3; ++a)
      if (idx[a] == 1) middle.push_back(a);
    for (int m = 0; m < (1 << middle.size()); ++m) {
      int f[3] = {idx[0], idx[1], idx[2]};
      for (size_t b = 0; b < middle.size(); ++b) f[middle[b]] = ((m >> b) & 1) ? 2 : 0;
      from.push_back(node_index(f));
    }
  }
  SNode& out = m_nodes[node];
  out.values.assign(size_t(m_valueCount), 0.0);
  int present = 0;
  for (int n : from) {
    if (m_nodes[n].empty) continue;
    for (int32_t v = 0; v < m_valueCount; ++v) out.values[size_t(v)] += m_nodes[n].values[size_t(v)];
    ++present;
  }
  out.empty = present == 0;
  for (double& v : out.values) v = present > 0 ? v / present : 0.0;
}

void CInterpolator2::ZeroNormalVelocity(int node) {
  if (m_source != kInterpFlow || m_nodes[node].empty) return;
  int idx[3];
  node_grid(node, idx);
  for (int side = 0; side < 6; ++side) {
    const int a = side / 2;
    if ((SolverCells.zeroNormalSides & (1u << side)) == 0 || idx[a] != (side % 2 ? 2 : 0)) continue;
    // The component is cleared only where no brick lies beyond the side, so a flagged side has no
    // effect inside the domain or across a periodic boundary. A node on the edge of two such sides
    // loses both components.
    if (m_brick->get_neighbour_periodic(side) != nullptr || m_valueCount <= 1 + a) continue;
    m_nodes[node].values[size_t(1 + a)] = 0.0;
  }
}

void CInterpolator2::ComputeNodes() {
  const SCollected& centre = m_collected[0];
  m_octants = false;
  for (int node = 0; node < kStencilNodes; ++node) {
    const int type = node_type(node);
    // Corners are always direct. An edge or face node is direct only if a finer brick touches it,
    // and then the eight corners no longer describe the field along that side, so m_octants makes
    // Interpolate work in one eighth of the brick.
    bool direct = type == 3;
    if (type == 1 || type == 2) {
      int idx[3];
      node_grid(node, idx);
      const int32_t p[3] = {2 * centre.lo[0] + idx[0] * centre.extent, 2 * centre.lo[1] + idx[1] * centre.extent,
                            2 * centre.lo[2] + idx[2] * centre.extent};
      for (size_t i = 1; i < m_collected.size() && !direct; ++i)
        direct = m_collected[i].level > centre.level && Touches(m_collected[i], p);
    }
    m_nodes[node] = SNode{};
    m_nodes[node].direct = direct;
    if (direct) {
      DirectNode(node);
      m_octants = m_octants || type != 3;
    }
  }
  // Edges and faces are derived from corners, and the centre from the faces, so the centre must
  // come last. Normal velocities are cleared after that; done earlier, the zeros would be averaged
  // into nodes away from the boundary.
  for (int type : {2, 1, 0})
    for (int node = 0; node < kStencilNodes; ++node)
      if (node_type(node) == type && !m_nodes[node].direct) DerivedNode(node);
  for (int node = 0; node < kStencilNodes; ++node) ZeroNormalVelocity(node);
}

bool CInterpolator2::Build(bool full) {
  // Only a leaf brick can carry a stencil. m_rebuild is cleared at the very end, so a failed step
  // leaves the slot marked as not built.
  if (m_brick == nullptr || m_brick->next != nullptr) return false;
  m_brick->get_bounds(m_box);
  if (!Collect() || !Contribute(full)) return false;
  ComputeNodes();
  m_rebuild = false;
  return true;
}

int CInterpolator2::Interpolate(const double point[3], double* values) {
  if (m_unusable || values == nullptr) return 0;
  if (m_rebuild && !Build(false)) {
    m_unusable = true;
    return 0;
  }
  // With octants, the box shrinks to the half holding the point on each axis and the nodes are one
  // grid step apart; otherwise the eight corners of the whole brick are used.
  int octant[3] = {0, 0, 0};
  double lo[3], hi[3];
  for (int a = 0; a < 3; ++a) {
    lo[a] = m_box[2 * a];
    hi[a] = m_box[2 * a + 1];
    if (!m_octants) continue;
    const double mid = 0.5 * (lo[a] + hi[a]);
    octant[a] = point[a] >= mid ? 1 : 0;
    (octant[a] ? lo[a] : hi[a]) = mid;
  }
  std::vector<double>& sum = m_sum;  // kept between calls: a cached call allocates nothing
  sum.assign(size_t(m_valueCount), 0.0);
  double total = 0.0;
  for (int vertex = 0; vertex < 8; ++vertex) {
    int idx[3];
    double w = 1.0;
    for (int a = 0; a < 3; ++a) {
      const int u = (vertex >> a) & 1;
      idx[a] = m_octants ? octant[a] + u : 2 * u;
      // The product is not divided by the box volume, since the division by total cancels it. A
      // quarter of the way along an axis the ends count 3 to 1, and when a node is empty the
      // remaining ones share its weight.
      w *= u ? point[a] - lo[a] : hi[a] - point[a];
    }
    const SNode& node = m_nodes[node_index(idx)];
    if (node.empty) continue;
    for (int32_t v = 0; v < m_valueCount; ++v) sum[size_t(v)] += w * node.values[size_t(v)];
    total += w;
  }
  if (total == 0.0) return 0;
  for (int32_t v = 0; v < m_valueCount; ++v) values[v] = sum[size_t(v)] / total;
  if (m_source != kInterpFlow || m_valueCount <= 4) return 1;
  // A zero in value 4 counts as failure, before calc_E_comp uses it. The output array has been
  // written by then, so callers must go by the return value.
  if (values[4] == 0.0) return 0;
  if (SolverCells.energy) values[0] = calc_E_comp(values[0], values[4], species_of(m_cv, values), real_air_block(values, m_cv->subdomain));
  return 1;
}

// Tells whether the face sweep from this cv reaches every fluid cv of the collected bricks and
// finds values in each. The slot is left in counting mode, so it needs a new Configure before it
// can interpolate.
int CInterpolator2::IsSimple(CV* cv) {
  if (!Configure(cv, kInterpFlow, kInterpPlain, 0)) return 0;
  m_simpleBuild = true;
  // The answer rests on the collected bricks and their contributions
  // alone: the stencil's nodes, the costly part of a build, are not made.
  if (m_brick->next != nullptr || !Collect() || !Contribute(true)) return 0;
  for (const SCollected& c : m_collected) {
    size_t fluid = 0;
    for (int i = 0; i < c.brick->n_fluid && c.brick->cv != nullptr; ++i)
      if (c.brick->cv[i].id >= 0) ++fluid;
    if (size_t(c.counted) != fluid) return 0;
  }
  return 1;
}

/* ============================ the cache ============================ */

void ResetInterpolatorCache(int32_t slots) {
  // At least one slot always remains, and a request for 0 is how the cache is switched off.
  // Replacing the slots drops every built stencil, so the next calls read the current field.
  const size_t n = size_t(std::max(slots, int32_t{1}));
  Cache.slots.assign(n, CInterpolator2{});
  Cache.ages.assign(n, -1);
  Cache.total = Cache.optimised = 0;
}

void InterpolatorCacheStats(int32_t* total, int32_t* optimised, int32_t* slots) {
  if (total != nullptr) *total = Cache.total;
  if (optimised != nullptr) *optimised = Cache.optimised;
  if (slots != nullptr) *slots = static_cast<int32_t>(Cache.slots.size());
}

int InterpolateAtPointEx(const double point[3], double* values, int32_t source, int32_t flags, int32_t tag) {
  double p[3];
  if (point == nullptr || !wrap_point(point, p)) return 0;
  CV* cv = find_cv_by_point(p, nullptr, nullptr);
  if (cv == nullptr || cv->id < 0) return 0;
  if (Cache.slots.empty()) ResetInterpolatorCache(1);
  ++Cache.total;
  // A single slot is configured anew on each call and so never reuses a stencil, which is what
  // "off" amounts to.
  if (Cache.slots.size() == 1) {
    CInterpolator2& slot = Cache.slots[0];
    slot.Configure(cv, source, flags, tag);
    return slot.Interpolate(p, values);
  }
  for (int32_t& age : Cache.ages)
    if (age >= 0) ++age;
  size_t chosen = Cache.slots.size();
  for (size_t i = 0; i < Cache.slots.size() && chosen == Cache.slots.size(); ++i)
    if (Cache.ages[i] >= 0 && Cache.slots[i].SameKey(cv, source, flags, tag)) chosen = i;
  if (chosen < Cache.slots.size()) {
    ++Cache.optimised;
  } else {
    // A slot that was never used is taken first, otherwise the one with the largest age. Only this
    // path calls Configure; on a hit it would set m_rebuild and throw away the stencil the hit was
    // meant to save.
    chosen = 0;
    for (size_t i = 0; i < Cache.slots.size(); ++i) {
      if (Cache.ages[i] < 0) {
        chosen = i;
        break;
      }
      if (Cache.ages[i] > Cache.ages[chosen]) chosen = i;
    }
    Cache.slots[chosen].Configure(cv, source, flags, tag);
  }
  Cache.ages[chosen] = 0;
  return Cache.slots[chosen].Interpolate(p, values);
}

int InterpolateAtPoint(const double point[3], double* values, int32_t mode, int32_t tag) {
  // Mode 100 falls back to mode 0 when the calculation has no porous cells. Modes other than 0, 2
  // and 100 are refused with 0 and leave the values untouched.
  if (mode == 100) mode = SolverCells.porous ? 100 : 0;
  const int32_t flags = mode == 0 ? kInterpPlain : mode == 2 ? kInterpPorous : mode == 100 ? 5 : -1;
  if (flags < 0) return 0;
  return InterpolateAtPointEx(point, values, kInterpFlow, flags, tag);
}

void UpdateInterpolatorCache() {
  const int32_t it = SolverRunState.iteration;
  const double first = SolverRunState.firstIteration;
  const int32_t period = std::max(SolverRunState.reportPeriod, int32_t{1});
  // Without calls the rate counts as 100, so an idle cache is not judged inefficient. With 40 hits
  // in 1000 calls it is 4 %, below the limit, and the cache goes off. The rate must be taken
  // before the resets below clear the counters.
  const double rate = Cache.total > 0 ? 100.0 * Cache.optimised / Cache.total : 100.0;
  if (it % period == 0 && it != first && Cache.total > 0)
    slv_printf("Interpolator cache: total calls %d, optimised calls %d (%.1f %%)\n", static_cast<int>(Cache.total),
               static_cast<int>(Cache.optimised), rate);
  if (rate < kCacheMinHitRate && it == first + kCacheTrialIterations) {
    slv_printf("Interpolator cache: OFF, due to inefficiency\n");
    ResetInterpolatorCache(0);
  } else if (it != 0 && it != first) {
    // Keeping the present size means that a cache reduced to one slot stays off until the first
    // iteration of a run or iteration 0 gives it kCacheSlots again.
    ResetInterpolatorCache(static_cast<int32_t>(Cache.slots.size()));
  } else {
    ResetInterpolatorCache(kCacheSlots);
  }
}

namespace {

int32_t value_count_of(const CV* cv) {
  return cv->subdomain != nullptr && cv->subdomain->n_total > 0 ? cv->subdomain->n_total : SolverCells.valueCount;
}

double distance2(const double a[3], const double b[3]) {
  double d = 0.0;
  for (int k = 0; k < 3; ++k) d += (a[k] - b[k]) * (a[k] - b[k]);
  return d;
}

// The fluid cv nearest to the point among the bricks around `brick`.
CV* nearest_fluid_cv(const BRICK* brick, const double p[3]) {
  BRICK** list = nullptr;
  int32_t count = 0;
  if (!CBrickNeighbours::Get(brick->cell, &list, &count)) return nullptr;
  CV* best = nullptr;
  double bestDistance = 0.0;
  for (int32_t i = 0; i < count; ++i)
    for (int k = 0; k < list[i]->n_cv && list[i]->cv != nullptr; ++k) {
      CV* cv = &list[i]->cv[k];
      if (cv->is_solid()) continue;
      double c[3];
      cv->get_center(c);
      // Squared distances order the cvs just as distances do, so no root is needed. On a tie the
      // cv found first stays.
      const double d = distance2(c, p);
      if (best == nullptr || d < bestDistance) best = cv, bestDistance = d;
    }
  return best;
}

// One record of the face-neighbour evaluator: a centre, values and weight.
struct SFaceRecord {
  double centre[3];
  std::vector<double> values;
  double weight = 0.0;
};

// The mean centre and values of the cvs across one side; false when none.
bool across_side(const CV* cv, int side, int32_t count, SFaceRecord* r) {
  int n = 0;
  r->values.assign(size_t(count), 0.0);
  for (int k = 0; k < 3; ++k) r->centre[k] = 0.0;
  // Several smaller cvs may lie across one side; their centres and values are averaged with equal
  // weight, whatever the face areas. Neighbours without values are passed over.
  for (int f = cv->side_start[side]; f < cv->side_start[side + 1]; ++f) {
    const FACE_A* face = cv->fa[f];
    const CV* other = face == nullptr ? nullptr : (face->cv0 == cv ? face->cv1 : face->cv0);
    if (other == nullptr || other->U == nullptr) continue;
    double c[3];
    other->get_center(c);
    for (int k = 0; k < 3; ++k) r->centre[k] += c[k];
    for (int32_t v = 0; v < count; ++v) r->values[size_t(v)] += other->U[v];
    ++n;
  }
  if (n == 0) return false;
  for (int k = 0; k < 3; ++k) r->centre[k] /= n;
  for (double& v : r->values) v /= n;
  return true;
}

}  // namespace

int InterpolateByFaceNeighbours(const double point[3], double* values) {
  if (point == nullptr || values == nullptr) return 0;
  for (int a = 0; a < 3; ++a)
    if (!std::isfinite(point[a])) return 0;
  CV* cv = find_cv_by_point(point, nullptr, nullptr);
  if (cv != nullptr && cv->is_solid()) cv = nearest_fluid_cv(cv->brick, point);
  if (cv == nullptr || cv->U == nullptr) return 0;
  const int32_t count = value_count_of(cv);
  std::vector<SFaceRecord> records(1);
  cv->get_center(records[0].centre);
  records[0].values.assign(cv->U, cv->U + count);
  // A copy, not a reference: the push_back calls below may move the records, while the centre is
  // still needed for the next axis.
  const double c[3] = {records[0].centre[0], records[0].centre[1], records[0].centre[2]};
  double ownWeight = 0.0;
  for (int a = 0; a < 3 && cv->fa != nullptr; ++a) {
    SFaceRecord r;
    if (!across_side(cv, 2 * a + (point[a] > c[a] ? 1 : 0), count, &r)) continue;
    const double span = r.centre[a] - c[a];
    if (span == 0.0) continue;  // coinciding centres give no direction
    // Each axis is a linear interpolation between this cv and the mean of its neighbours. With t =
    // 0.3 along x and 0.5 along y, the cv itself weighs 0.7 + 0.5 = 1.2 and the total is 2, so the
    // result is the mean of the two interpolations.
    const double t = (point[a] - c[a]) / span;
    r.weight = t;
    ownWeight += 1.0 - t;
    records.push_back(std::move(r));
  }
  records[0].weight = ownWeight;
  double total = 0.0;
  for (const SFaceRecord& r : records) total += r.weight;
  for (int32_t v = 0; v < count; ++v) {
    double sum = 0.0;
    for (const SFaceRecord& r : records) sum += r.weight * r.values[size_t(v)];
    // If no axis had a usable neighbour, the total is 0 and the cv's own values are returned
    // unchanged.
    values[v] = total > 0.0 ? sum / total : records[0].values[size_t(v)];
  }
  return 1;
}

double GetCellVolumeRatio(const CV* cv) {
  if (cv == nullptr || cv->id < 0) return 0.0;
  const double geometric = cv->get_volume();
  if (SolverCells.volume == nullptr || !(geometric > 0.0)) return 1.0;
  const double ratio = SolverCells.volume[cv->id] / geometric;
  // Rounding and ratios above 1 both end at exactly 1: 0.9995 gives 1, while 0.4 stays. Without a
  // volume array or a positive geometric volume the cell counts as full.
  return ratio > 0.999 ? 1.0 : ratio;
}

/* ============================ the simple bits ============================ */

namespace {
// One spare byte when the count is a multiple of 8: 16 cvs take 3 bytes, and 0 cvs still take 1.
// ReadSimpleInterpolator compares a file's count with this, so another formula would make it
// refuse files already written.
uint32_t simple_bytes() { return uint32_t(SolverCells.fluidCount) / 8 + 1; }
}  // namespace

void FreeSimpleInterpolator() { m_free(&simple_interp_arr); }

int InitSimpleInterpolator(void*) {
  slv_printf("Init simple interpolator... ");
  const std::clock_t start = std::clock();
  FreeSimpleInterpolator();
  if (SolverCells.fluidCount < 0) return 0;
  auto* bits = static_cast<uint8_t*>(m_calloc(simple_bytes(), 1, mem__interpolator2__simple_interp_arr));
  if (bits == nullptr) return 0;
  // One slot serves every cv: each test configures it afresh and keeps
  // only its storage from the last.
  CInterpolator2 slot;
  for (int32_t id = 0; id < SolverCells.fluidCount; ++id) {
    if (SolverCells.fluid[id] != nullptr && slot.IsSimple(SolverCells.fluid[id])) bits[id >> 3] |= uint8_t(1u << (id & 7));
  }
  // The array is published only when all bits are set, so no lookup sees it half filled.
  simple_interp_arr = bits;
  slv_printf("OK (%.3f sec)\n", double(std::clock() - start) / CLOCKS_PER_SEC);
  return 1;
}

int WriteSimpleInterpolator(CFldFile* file) {
  if (file == nullptr || simple_interp_arr == nullptr) return 0;
  const int32_t count = static_cast<int32_t>(simple_bytes());
  if (file->int_write(&count, 1) != 1 || stream_open_write2(file->file) == nullptr) return 0;
  const bool written = uchr_write2(simple_interp_arr, count) == count;
  // The stream is closed first in the condition, so it is closed after a short write as well.
  return stream_close2() == 1 && written ? 1 : 0;
}

int ReadSimpleInterpolator(CFldFile* file) {
  // The old bits go before anything is read, since they may belong to another mesh. After a failed
  // read the interpolator still works, with the face sweep in place of the bits.
  FreeSimpleInterpolator();
  int32_t count = 0;
  // Only the size this mesh needs is accepted.
  if (file == nullptr || file->int_read(&count, 1) != 1 || count != int32_t(simple_bytes())) return 0;
  auto* bits = static_cast<uint8_t*>(m_malloc(uint32_t(count), mem__interpolator2__simple_interp_arr));
  if (bits == nullptr || stream_open_read2(file->file) == nullptr) {
    m_free(&bits);
    return 0;
  }
  // The result is kept and the stream closed before it is tested, so that a short read does not
  // leave the stream open.
  const bool read = uchr_read2(bits, count) == count;
  stream_close2();
  if (!read) {
    m_free(&bits);
    return 0;
  }
  simple_interp_arr = bits;
  return 1;
}
