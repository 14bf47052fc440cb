/*
 * Walks a body tessellation face by face and facet by facet. Note measures a face and remembers
 * the largest count, Read fills one shared array with a face's facet identifiers, and ReadFacet
 * gets a facet's corners through the fins that FacetFins checks. Without a tessellation set, Note
 * gives 0 and Read gives null. Host results are compared with S_OK itself, so S_FALSE counts as a
 * failure.
 */
#include "post/geometry/TessellationWalk.h"

#include <cstdio>
#include <string>

#include "common/runtime/m_alloc.h"
#include "hostapi/IHostModeler.h"
#include "platform/win/prompt.h"

namespace qvpost::tess {

LONG CFacetIds::Note(IHostModelerFace* face) {
  LONG count = 0;
  if (!m_tess || m_tess->GetFaceFacetCount(face, &count) != S_OK || count < 0) count = 0;
  if (count > m_largest) {
    m_largest = count;
    Free();
  }
  return count;
}

// The returned array belongs to this object: the next Read may overwrite or replace it, and Free
// or a larger Note releases it.
LONG* CFacetIds::Read(IHostModelerFace* face, LONG count) {
  if (!m_tess || count <= 0) return nullptr;
  if (count > m_largest) m_largest = count;
  // Noting the faces first saves allocations: after counts 40 and 100, a Read of 40 makes room for
  // 100, which a later Read of 100 reuses.
  if (m_room < count) {
    Free();
    const uint64_t bytes = static_cast<uint64_t>(m_largest) * sizeof(LONG);
    if (bytes > UINT32_MAX) return nullptr;
    m_ids = static_cast<LONG*>(m_malloc(static_cast<uint32_t>(bytes), mem__Unknown));
    if (!m_ids) return nullptr;
    m_room = m_largest;
  }
  if (m_tess->GetFaceFacets(face, count, m_ids) != S_OK) return nullptr;
  return m_ids;
}

void CFacetIds::Free() {
  m_free(&m_ids);
  m_room = 0;
}

bool FacetFins(IHostBodyTessellation* tess, LONG facet, LONG fins[3]) {
  LONG count = 0;
  if (tess->GetFinCount(facet, &count) != S_OK || count == 0) return false;
  if (count != 3) {
    char text[32];
    std::snprintf(text, sizeof text, "fin_count=%d", static_cast<int>(count));
    const std::string narrow(text);
    MessageBoxW(nullptr, std::wstring(narrow.begin(), narrow.end()).c_str(), L"", MB_OK);
    return false;
  }
  return tess->GetFins(facet, fins) == S_OK;
}

bool FaceNormal(IHostModelerFace* face, double normal[3]) {
  normal[0] = normal[1] = normal[2] = 0.0;
  if (face->GetNormal(normal) != S_OK) {
    normal[0] = normal[1] = normal[2] = 0.0;
    return false;
  }
  qv::ComPtr<IHostSurface> surface;
  LONG kind = kHostSurfacePlane;
  // The kind starts as plane, so the normal is kept when the surface or its kind cannot be read.
  if (face->GetSurface(surface.out()) == S_OK && surface && surface->GetKind(&kind) == S_OK &&
      kind != kHostSurfacePlane)
    normal[0] = normal[1] = normal[2] = 0.0;
  return true;
}

// Corners are stored as they are read; after false, out may be partly filled and must be
// discarded.
bool ReadFacet(IHostBodyTessellation* tess, LONG facet, bool normals, SFacet* out, bool flip) {
  LONG fins[3] = {0, 0, 0};
  if (!FacetFins(tess, facet, fins)) return false;
  for (int k = 0; k < 3; ++k) {
    const LONG fin = fins[flip ? 2 - k : k];
    if (tess->GetFinVertex(fin, &out->vertex[k]) != S_OK) return false;
    if (tess->GetVertexPoint(out->vertex[k], out->point[k]) != S_OK) return false;
    if (normals && tess->GetVertexNormal(out->vertex[k], out->normal[k]) != S_OK) return false;
  }
  return true;
}

}  // namespace qvpost::tess
