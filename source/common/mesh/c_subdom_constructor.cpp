// The subdomain constructor. See c_subdom_constructor.h.
#include "common/mesh/c_subdom_constructor.h"

#include <cstring>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/b_ray_parcon.h"
#include "common/mesh/c_mesh_iterators.h"
#include "common/runtime/c_threads.h"
#include "common/runtime/m_alloc.h"

namespace {

const char kModule[] = "c_subdom_constructor";

// Kinds of construction.
constexpr int kByMedium = 1;
// With this kind Accepts also turns down cvs whose id is -1, and Flood consults the two face
// filters; the other kind ignores both.
constexpr int kWithFilters = 3;

// Gives the same codes that callers pass as the medium, so the result can be compared with
// m_medium directly.
int16_t medium_of(const CV* cv) { return cv->is_solid() ? -1 : 1; }

// The result may be null where a face has no second cv; Accepts takes care of that case.
CV* across_a_face(const FACE_A* f, const CV* from) { return f->cv0 == from ? f->cv1 : f->cv0; }
CV* across_w_face(const FACE_W* f, const CV* from) { return f->l_cv == from ? f->r_cv : f->l_cv; }

}  // namespace

// The pointer leads into m_list, so it goes stale when the list grows, and on Free or the next
// construction. An index out of range gives null.
SSubdomCells* CSubdomConstructor::GetSubdomain(int32_t index) const {
  return (index >= 0 && index < m_count) ? &m_list[index] : nullptr;
}

// The cv arrays go before m_list, which holds their pointers. The face filters are kept, because
// Construct passes through here after ConstructWithFilters has set them.
void CSubdomConstructor::Free() {
  for (int32_t i = 0; i < m_count; ++i) m_free(&m_list[i].cv);
  m_free(&m_list);
  m_count = 0;
  m_capacity = 0;
  m_free(&m_CvAll);
  m_free(&m_CvFront);
  m_free(&m_CvVisited);
  m_nAll = m_nFront = 0;
}

// Sizes the arrays for both media together, since cv->number runs over fluid and solid cvs alike.
// The visited flags must start at zero. After a false return some arrays may exist, and the
// callers clear them with Free.
bool CSubdomConstructor::AllocateArrays() {
  m_nAll = nCV_fluid + nCV_solid;
  if (m_nAll <= 0) return false;
  const auto n = static_cast<uint32_t>(m_nAll);
  m_CvAll = static_cast<CV**>(m_calloc(n, sizeof(CV*), mem__c_subdom_constructor__m_CvAll));
  m_CvFront = static_cast<CV**>(m_calloc(n, sizeof(CV*), mem__c_subdom_constructor__m_CvFront));
  m_CvVisited = static_cast<uint8_t*>(m_calloc(n, 1, mem__c_subdom_constructor__m_CvVisited));
  return m_CvAll != nullptr && m_CvFront != nullptr && m_CvVisited != nullptr;
}

// Fluid cvs fill the slots from 0 and solid ones those from nCV_fluid: with 5 fluid and 3 solid
// cvs, the second solid cv met goes to slot 6.
bool CSubdomConstructor::FillAllCvs() {
  if (!AllocateArrays()) return false;
  int32_t fluid = 0, solid = 0;
  CBrickIterator it;
  it.InitWholeMesh();
  for (BRICK* b = it.NextLeaf(); b != nullptr; b = it.NextLeaf()) {
    for (int c = 0; c < b->n_cv && b->cv != nullptr; ++c) {
      CV* cv = &b->cv[c];
      if (!cv->is_solid() && fluid < nCV_fluid) m_CvAll[fluid] = cv;
      if (cv->is_solid() && solid < nCV_solid) m_CvAll[nCV_fluid + solid] = cv;
      // Counts also the cvs that found no slot, so a surplus shows up in the comparison below
      // while the writes stay inside the array.
      ++(cv->is_solid() ? solid : fluid);
    }
  }
  const bool counts_match = fluid == nCV_fluid && solid == nCV_solid;
  report_assertion(counts_match, kModule, __LINE__, nullptr);
  return counts_match;
}

// The range check on number has to come before the look into m_CvVisited, which is indexed by it.
bool CSubdomConstructor::Accepts(const CV* cv) const {
  if (cv == nullptr || cv->number < 0 || cv->number >= m_nAll || m_CvVisited[cv->number] != 0) return false;
  if (medium_of(cv) != m_medium) return false;
  return m_kind != kWithFilters || cv->id != -1;
}

// The cv is marked when it is queued, not when it is taken from the front. A cv reached over
// several faces is thus entered once, which keeps both arrays within m_nAll entries.
void CSubdomConstructor::Visit(CV* cv, int32_t* next_front, SSubdomCells* out) {
  m_CvVisited[cv->number] = 1;
  out->cv[out->count++] = cv;
  m_CvFront[(*next_front)++] = cv;
}

// Breadth-first fill from the seed; the front is kept in one array, the
// current front ahead of the next one.
void CSubdomConstructor::Flood(CV* seed) {
  SSubdomCells cells{};
  cells.gi = CV_geom != nullptr ? CV_geom[seed->number] : -1;
  cells.medium = medium_of(seed);
  // Sized for the worst case of one subdomain holding every cv, because the final count is unknown
  // until the flood ends.
  cells.cv = static_cast<CV**>(m_calloc(static_cast<uint32_t>(m_nAll), sizeof(CV*), mem__c_subdom_constructor__cv));
  if (cells.cv == nullptr) return;
  // Entries from head to tail are still to be expanded. Both restart at 0 for each flood, so the
  // floods of one constructor share m_CvFront and must run one after the other.
  int32_t head = 0, tail = 0;
  Visit(seed, &tail, &cells);
  while (head < tail) {
    CV* cv = m_CvFront[head++];
    for (int k = 0; k < cv->n_fa(); ++k) {
      const FACE_A* f = cv->fa[k];
      // Without an a-face filter all a-faces are crossed.
      if (f == nullptr || (m_kind == kWithFilters && m_a_faces != nullptr && !m_a_faces(f))) continue;
      CV* other = across_a_face(f, cv);
      if (Accepts(other)) Visit(other, &tail, &cells);
    }
    // The opposite default holds for wall faces: without a filter none is crossed.
    for (int k = 0; m_kind == kWithFilters && m_walls != nullptr && k < cv->n_fw; ++k) {
      const FACE_W* f = cv->fw[k];
      if (f == nullptr || !m_walls(f)) continue;
      CV* other = across_w_face(f, cv);
      if (Accepts(other)) Visit(other, &tail, &cells);
    }
  }
  if (m_count == m_capacity) {
    const int32_t grown = m_capacity + 10;
    auto* list = static_cast<SSubdomCells*>(
        m_realloc(m_list, static_cast<uint32_t>(grown) * sizeof(SSubdomCells), mem__c_list__m_data));
    if (list == nullptr) {
      m_free(&cells.cv);
      return;
    }
    // m_list is replaced only after the growth succeeded, so the subdomains found earlier survive
    // a failure.
    m_list = list;
    m_capacity = grown;
  }
  // The struct copy hands the cv array over to the list, and Free releases it from there.
  m_list[m_count++] = cells;
}

void CSubdomConstructor::Begin(int16_t medium, int kind) {
  Free();
  m_kind = kind;
  m_medium = medium;
}

// Each cv still accepted here was reached by no earlier flood and so seeds a new subdomain. The
// subdomains are therefore ordered by their first cv in m_CvAll.
void CSubdomConstructor::FloodAll() {
  for (int32_t i = 0; i < m_nAll; ++i) {
    if (Accepts(m_CvAll[i])) Flood(m_CvAll[i]);
  }
}

// The cvs of `filled`, whose FillAllCvs succeeded.
bool CSubdomConstructor::CopyAllCvs(const CSubdomConstructor& filled) {
  // Only the cv pointers are shared; the front and the visited flags are separate for each
  // constructor, which lets the floods run side by side.
  if (!AllocateArrays() || m_nAll != filled.m_nAll) return false;
  std::memcpy(m_CvAll, filled.m_CvAll, sizeof(CV*) * static_cast<size_t>(m_nAll));
  return true;
}

// A result of 1 means that the cvs were collected, even if no subdomain of the medium was found.
int CSubdomConstructor::Construct(int16_t medium, int kind) {
  Begin(medium, kind);
  if (!FillAllCvs()) {
    Free();
    return 0;
  }
  FloodAll();
  return 1;
}

int CSubdomConstructor::ConstructByMedium(int16_t medium) { return Construct(medium, kByMedium); }

void CSubdomConstructor::ConstructByMedia(CSubdomConstructor* constructors, const int16_t* media, int count) {
  // The leaves are walked once, on the calling thread (the walk polls for
  // a stop); the floods read the mesh and write only their own constructor.
  std::vector<uint8_t> ready(static_cast<size_t>(count), 0);
  for (int i = 0; i < count; ++i) {
    CSubdomConstructor& c = constructors[i];
    c.Begin(media[i], kByMedium);
    // If the first walk failed there is nothing to copy, and each later constructor walks the
    // leaves itself.
    ready[i] = i > 0 && ready[0] != 0 ? c.CopyAllCvs(constructors[0]) : c.FillAllCvs();
  }
  parallel_groups(count, [&](int64_t i) {
    if (ready[i] != 0) constructors[i].FloodAll();
  });
  for (int i = 0; i < count; ++i) {
    if (ready[i] == 0) constructors[i].Free();
  }
}

// The filters must be stored before Construct, since the flood reads them. The ids are copied into
// new arrays, so the lists stay valid after this constructor is freed.
int CSubdomConstructor::ConstructWithFilters(int16_t medium, wall_face_filter walls, a_face_filter a_faces,
                                             int32_t** counts, int32_t*** lists) {
  m_walls = walls;
  m_a_faces = a_faces;
  *counts = nullptr;
  *lists = nullptr;
  if (!Construct(medium, kWithFilters) || m_count == 0) return 0;
  const auto n = static_cast<uint32_t>(m_count);
  *counts = static_cast<int32_t*>(m_calloc(n, sizeof(int32_t), mem__c_subdom_constructor__NC_subdom));
  *lists = static_cast<int32_t**>(m_calloc(n, sizeof(int32_t*), mem__c_subdom_constructor__nCell_in_SubDomn));
  if (*counts == nullptr || *lists == nullptr) {
    m_free(counts);
    m_free(lists);
    return 0;
  }
  for (int32_t i = 0; i < m_count; ++i) {
    (*counts)[i] = m_list[i].count;
    (*lists)[i] = static_cast<int32_t*>(
        m_calloc(static_cast<uint32_t>(m_list[i].count), sizeof(int32_t), mem__c_subdom_constructor__nCell_in_SubDomn));
    // No id of -1 can appear here, because Accepts rejects such cvs for the filtered kind.
    for (int32_t k = 0; (*lists)[i] != nullptr && k < m_list[i].count; ++k) (*lists)[i][k] = m_list[i].cv[k]->id;
  }
  return m_count;
}
