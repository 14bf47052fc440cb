// IPostDoc slot 7: the triangles of one host body in a holder. The body
// is tessellated with a chord tolerance of 0.05 of its box diagonal; a
// tessellation with fewer than n facets is made again with half the
// tolerance, one with more than 10 n with twice the tolerance, at most
// five attempts, and the last one is kept.
#include <cmath>
#include <vector>

#include "common/runtime/m_alloc.h"
#include "hostapi/IHostModeler.h"
#include "hostapi/IHostTessellation.h"
#include "post/core/PostJournal.h"
#include "post/document/CBodyTessellation.h"
#include "post/document/cdoc.h"
#include "postapi/IPostBody.h"

namespace {

constexpr int kMostAttempts = 5;

void ReleaseIf(IUnknown* p) {
  if (p) p->Release();
}

// The modeler body behind a host body or a body wrapper.
IHostModelerBody* ModelerBodyOf(IUnknown* body) {
  IHostModelerBody* host = nullptr;
  if (SUCCEEDED(body->QueryInterface(IID_IHostModelerBody, reinterpret_cast<void**>(&host))) && host) return host;
  IPostBody* post = nullptr;
  IDispatch* entity = nullptr;
  if (SUCCEEDED(body->QueryInterface(IID_IPostBody, reinterpret_cast<void**>(&post))) && post &&
      SUCCEEDED(post->GetEntity(&entity)) && entity)
    entity->QueryInterface(IID_IHostModelerBody, reinterpret_cast<void**>(&host));
  ReleaseIf(entity);
  ReleaseIf(post);
  return host;
}

// One tessellation of `body` at `tolerance`: its facet count, or -1.
IHostBodyTessellation* Tessellate(IHostModelerBody* body, double tolerance, LONG* facets) {
  IHostBodyTessellation* tessellation = nullptr;
  if (FAILED(body->CreateTessellation(&tessellation)) || !tessellation) return nullptr;
  int16_t ok = 0;
  if (FAILED(tessellation->SetSwitch(kTessSwitchFaceIds, 1)) || FAILED(tessellation->SetSwitch(kTessSwitchFins, 1)) ||
      FAILED(tessellation->SetTolerance(1, tolerance)) || FAILED(tessellation->SetTolerance(2, tolerance)) ||
      FAILED(tessellation->Tessellate(&ok)) || !ok || FAILED(tessellation->GetFacetCount(facets))) {
    tessellation->Release();
    return nullptr;
  }
  return tessellation;
}

// The three corners of every facet as vertex records (tracked allocator);
// facets whose fins cannot be read are left out.
SVertexRecord* Records(IHostBodyTessellation* tessellation, LONG facets, int32_t* count) {
  *count = 0;
  if (facets <= 0) return nullptr;
  auto* records = static_cast<SVertexRecord*>(m_malloc(static_cast<uint32_t>(3 * facets * sizeof(SVertexRecord)), 0));
  if (!records) return nullptr;
  for (LONG f = 0; f < facets; ++f) {
    LONG fins[3];
    LONG finCount = 0;
    if (FAILED(tessellation->GetFinCount(f, &finCount)) || finCount != 3 || FAILED(tessellation->GetFins(f, fins)))
      continue;
    SVertexRecord corner[3];
    bool whole = true;
    for (int i = 0; i < 3 && whole; ++i) {
      LONG vertex = 0;
      double p[3];
      whole = SUCCEEDED(tessellation->GetFinVertex(fins[i], &vertex)) &&
              SUCCEEDED(tessellation->GetVertexPoint(vertex, p));
      corner[i] = {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
    }
    if (!whole) continue;
    for (const SVertexRecord& c : corner) records[(*count)++] = c;
  }
  return records;
}

}  // namespace

HRESULT CDoc::TessellateBody(IUnknown* body, LONG count, IUnknown** triangles) {  // slot 7
  if (triangles == nullptr) return E_POINTER;
  *triangles = nullptr;
  if (body == nullptr || count < 1) return E_INVALIDARG;
  IHostModelerBody* host = ModelerBodyOf(body);
  double box[6];
  if (!host || FAILED(host->GetBodyBox(box))) {
    ReleaseIf(host);
    return S_FALSE;
  }
  const double diagonal = std::sqrt((box[3] - box[0]) * (box[3] - box[0]) + (box[4] - box[1]) * (box[4] - box[1]) +
                                    (box[5] - box[2]) * (box[5] - box[2]));
  double tolerance = static_cast<float>(0.05 * diagonal);
  IHostBodyTessellation* kept = nullptr;
  LONG facets = 0;
  for (int attempt = 0; attempt < kMostAttempts && tolerance > 0.0; ++attempt) {
    LONG made = 0;
    IHostBodyTessellation* tessellation = Tessellate(host, tolerance, &made);
    if (!tessellation) break;
    ReleaseIf(kept);
    kept = tessellation;
    facets = made;
    if (made < count) tolerance /= 2;
    else if (made > 10 * static_cast<int64_t>(count)) tolerance *= 2;
    else break;
  }
  host->Release();
  if (!kept) return E_FAIL;
  int32_t records = 0;
  SVertexRecord* data = Records(kept, facets, &records);
  kept->Release();
  CBodyTessellationObject* holder = CBodyTessellationObject::Create();
  holder->Set(records, data, nullptr);
  const HRESULT hr = holder->QueryInterface(IID_IBodyTessellation, reinterpret_cast<void**>(triangles));
  holder->Release();
  return hr;
}
