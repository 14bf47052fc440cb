// The control-volume matcher (see the header).
#include "common/anatomizer/ca_c_cvmatcher.h"

#include "common/anatomizer/ca_brickstruct.h"
#include "common/anatomizer/ca_c_brickanatomizer.h"
#include "common/anatomizer/ca_c_edgepart.h"
#include "common/anatomizer/ca_main.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/b_ray_parcon.h"
#include "common/properties/v_codes.h"
#include "common/runtime/m_alloc.h"
#include "common/runtime/mem_owners.h"

namespace {

const char kSource[] = "source/common.src/ca_c_cvmatcher";

// The pair arrays grow by this many entries.
constexpr int32_t kStep = 10;

// One brick as the matcher sees it: position, size and structure (null
// when whole).
struct SMatchBrick {
  int32_t position[3];
  int32_t size;
  int32_t level;
  const CBrickStruct* structure;
};

// The coordinate of an edge's line along `axis` (not the edge's own axis).
int32_t edge_line(const SMatchBrick& b, int edge, int axis) {
  for (int side : kAnatomEdgeSides[edge]) {
    if (side / 2 == axis) return b.position[axis] + (side % 2) * b.size;
  }
  return b.position[axis];
}

// The cv of edge part k along a rib: the cv of the a-face on the edge's
// first side; -1 when the entry is out of range.
int32_t part_cv(const CBrickStruct* s, int edge, int k) {
  if (k < 0 || k >= s->rib_count[edge]) return -1;
  const uint8_t fa = s->rib_fa_ind[edge][2 * k];
  if (fa >= s->n_a || s->mface_a[fa].cv >= s->n_cv) return -1;
  return s->mface_a[fa].cv;
}

}  // namespace

CCvMatcher::CCvMatcher() { anatomizer_create_instance(); }

CCvMatcher::~CCvMatcher() {
  m_free(&m_first);
  m_free(&m_second);
  anatomizer_free_instance();
}

bool CCvMatcher::Add(int32_t a, int32_t b) {
  if (a < 0 || b < 0) return false;
  if (m_count == m_capacity) {
    const uint32_t bytes = static_cast<uint32_t>(m_capacity + kStep) * sizeof(int32_t);
    void* first = m_realloc(m_first, bytes, mem__c_list__m_data);
    if (first == nullptr) return false;
    m_first = static_cast<int32_t*>(first);
    void* second = m_realloc(m_second, bytes, mem__c_list__m_data);
    if (second == nullptr) return false;
    m_second = static_cast<int32_t*>(second);
    m_capacity += kStep;
  }
  m_first[m_count] = a;
  m_second[m_count] = b;
  ++m_count;
  return true;
}

bool CCvMatcher::Holds(const int32_t* array, int32_t value) const {
  for (int32_t i = 0; i < m_count; ++i) {
    if (array[i] == value) return true;
  }
  return false;
}

int32_t CCvMatcher::Match(const BRICK* old_brick, const int32_t new_position[3], int32_t new_level,
                          const int32_t** first, const int32_t** second) {
  m_count = 0;
  *first = m_first;
  *second = m_second;
  const int32_t old_level = old_brick->level;
  if (new_level - old_level > 1 || old_level - new_level > 1) {
    report_assertion(0, kSource, __LINE__, "Brick level difference > 1.");
    return 0;
  }
  if (g_pAnatomizer == nullptr) return 0;
  SAnatomStat stat{};
  SBrickGeom made;
  g_pAnatomizer->AnatomizeAt(new_position, new_level, ANATOM_ALL_GEOMETRIES, nullptr, &stat);
  g_pAnatomizer->MakeBrickStructure(&made);
  const SMatchBrick nb{{new_position[0], new_position[1], new_position[2]},
                       int32_t{1} << (MaxLevel - new_level), new_level, made.structure()};
  const SMatchBrick ob{{old_brick->ix, old_brick->iy, old_brick->iz}, old_brick->extent(), old_level,
                       old_brick->mb.structure()};
  // The finer brick F (the old one at equal levels) and the coarser C.
  const bool new_is_finer = new_level > old_level;
  const SMatchBrick& f = new_is_finer ? nb : ob;
  const SMatchBrick& c = new_is_finer ? ob : nb;
  // Pairs are kept as (F's cv, C's cv) and handed out as (new, old).
  auto add = [&](int32_t cv_f, int32_t cv_c) { return new_is_finer ? Add(cv_f, cv_c) : Add(cv_c, cv_f); };
  if (f.structure == nullptr && c.structure == nullptr) {
    add(0, 0);
  } else {
    for (int e = 0; e < 12; ++e) {
      const int a = edge_axis(e), j1 = (a + 1) % 3, j2 = (a + 2) % 3;
      if (edge_line(f, e, j1) != edge_line(c, e, j1) || edge_line(f, e, j2) != edge_line(c, e, j2)) continue;
      const bool from_second = f.position[a] != c.position[a];
      if (c.structure == nullptr) {
        add(part_cv(f.structure, e, 0), 0);
        break;
      }
      const int32_t nf = f.structure != nullptr ? f.structure->rib_count[e] : 0;
      const int32_t nc = c.structure->rib_count[e];
      auto counted = [&](int32_t k, int32_t n) { return from_second ? n - 1 - k : k; };
      if (f.structure == nullptr) {
        add(0, part_cv(c.structure, e, counted(0, nc)));
        break;
      }
      report_assertion(nc >= nf, kSource, __LINE__, nullptr);
      for (int32_t k = 0; k < nf && k < nc; ++k) {
        const int32_t cv_f = part_cv(f.structure, e, counted(k, nf));
        if (!Holds(new_is_finer ? m_first : m_second, cv_f)) add(cv_f, part_cv(c.structure, e, counted(k, nc)));
      }
    }
  }
  brickstruct_release_slot(&made, -2);
  *first = m_first;
  *second = m_second;
  return m_count;
}
