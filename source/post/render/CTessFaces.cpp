// The faces of a body list tessellated directly, face by face as the host
// answers each face's triangles, into one flat buffer: the point plots'
// second way when the body-list tessellation gave no triangles.
#include <algorithm>
#include <vector>

#include "common/runtime/m_alloc.h"
#include "post/document/cdoc.h"
#include "post/geometry/CFaceTriangleList.h"
#include "post/render/CTess.h"
#include "post/render/CTessData.h"

namespace {

// The face's triangles appended: positions, and a normal per vertex (a
// per-triangle normal repeated for its three corners).
void AppendFace(const CFaceTriangles& face, bool perVertex, std::vector<float>* x, std::vector<float>* n) {
  if (face.nVertices <= 0 || !face.positions || !face.normals) return;
  const int32_t vertices = face.nVertices - face.nVertices % 3;
  x->insert(x->end(), face.positions, face.positions + 3 * vertices);
  for (int32_t v = 0; v < vertices; ++v) {
    const float* normal = face.normals + 3 * (perVertex ? v : v / 3);
    n->insert(n->end(), normal, normal + 3);
  }
}

template <class T>
T* TrackedCopy(const std::vector<T>& values) {
  auto* out = static_cast<T*>(m_malloc(static_cast<uint32_t>(values.size() * sizeof(T)), 0));
  if (out) std::copy(values.begin(), values.end(), out);
  return out;
}

}  // namespace

int32_t CTess::TessellateFaces(const CHostBodyList& bodies, CTessData* tess) {
  if (!tess || !m_doc) return 0;
  std::vector<float> x, n;
  for (IHostModelerBody* body : bodies) {
    CFaceTriangleList list;
    list.normalsRequest = 1;
    if (!body || !m_doc->GetBodyFaceTriangles(body, &list)) continue;
    const bool perVertex = list.normalKind == CFaceTriangleList::kNormalsPerVertex;
    for (int32_t f = 0; f < list.GetCount(); ++f)
      if (list[f]) AppendFace(*list[f], perVertex, &x, &n);
  }
  if (x.empty()) return 0;
  float* positions = TrackedCopy(x);
  float* normals = TrackedCopy(n);
  if (!positions || !normals) {
    m_free(&positions);
    m_free(&normals);
    return 0;
  }
  tess->Free();
  tess->X = positions;
  tess->N = normals;
  tess->nX = static_cast<int32_t>(x.size() / 3);
  return 1;
}
