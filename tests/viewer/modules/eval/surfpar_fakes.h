// Test stand-ins for the main add-in's objects that the surface-parameter
// collector asks: the model interface, face objects, face parts with their
// triangles and the project's geometry object that tessellates them.
#pragma once

#include <algorithm>
#include <map>
#include <vector>

#include "hostapi/IGeometryService.h"
#include "hostapi/IHostBody.h"
#include "hostapi/IModelFace.h"
#include "hostapi/IQVHostModel.h"
#include "platform/com/safearray.h"

namespace surfpartest {

class FakeFace final : public qv::ComObject<IModelFace> {
 public:
  explicit FakeFace(int32_t id) : id_(id) {}
  HRESULT GetClosestPoint(const double*, SFaceClosestPoint*) override { return E_NOTIMPL; }
  HRESULT GetReversed(int16_t*) override { return E_NOTIMPL; }
  HRESULT GetBox(SFaceBox*) override { return E_NOTIMPL; }
  HRESULT GetSurface(IQVSurface**) override { return E_NOTIMPL; }
  HRESULT GetUVRange(SFaceUVRange*) override { return E_NOTIMPL; }
  HRESULT GetId(int32_t* id) override {
    *id = id_;
    return S_OK;
  }

 private:
  int32_t id_;
};

// A face part: its triangles (9 floats each) and the triangle count its
// tessellation claims (-1: the true count).
class FakePart final : public qv::ComObject<IHostBody> {
 public:
  explicit FakePart(std::vector<float> t, int32_t claimed = -1) : triangles(std::move(t)), claimed(claimed) {}
  HRESULT GetName(std::wstring*) override { return E_NOTIMPL; }
  HRESULT GetFaces(std::vector<IModelFace*>*) override { return E_NOTIMPL; }
  HRESULT GetBox(double*) override { return E_NOTIMPL; }
  HRESULT GetVolume(double*) override { return E_NOTIMPL; }
  HRESULT IsClosed(int16_t*) override { return E_NOTIMPL; }
  std::vector<float> triangles;
  int32_t claimed;
};

// The tessellation of one part: it holds the part (one reference) and reads
// its triangles when asked, as a host reads its own model.
class FakeTessellation final : public qv::ComObject<IHostTessellation> {
 public:
  explicit FakeTessellation(FakePart* p) : part_(p) { part_->AddRef(); }
  ~FakeTessellation() override { part_->Release(); }
  HRESULT GetTriangleCount(int32_t* count) override {
    *count = part_->claimed >= 0 ? part_->claimed : static_cast<int32_t>(part_->triangles.size() / 9);
    return S_OK;
  }
  HRESULT SetOptions(int32_t, int32_t) override { return S_OK; }
  HRESULT GetTriangles(std::vector<float>* t, std::vector<float>* n) override {
    *t = part_->triangles;
    n->assign(part_->triangles.size() / 3, 0.0f);
    return S_OK;
  }
  HRESULT GetFaceCounts(IUnknown*, int32_t*, int32_t*) override { return E_NOTIMPL; }
  HRESULT GetFaceTriangles(IUnknown*, int32_t, std::vector<float>*, int32_t, int32_t*, int32_t*) override {
    return E_NOTIMPL;
  }

 private:
  FakePart* part_;
};

// Tessellates the fake parts; a part without triangles cannot be.
class FakeGeometry final : public qv::ComObject<IGeometryService> {
 public:
  int32_t tessellations = 0;  // parts asked for

  HRESULT GetFacePoints(IUnknown*, IPointSet**) override { return E_NOTIMPL; }
  HRESULT Tessellate(const std::vector<IUnknown*>&, int32_t, IHostTessellation**) override { return E_NOTIMPL; }
  HRESULT TessellateBody(IHostBody* body, IHostTessellation** out) override {
    ++tessellations;
    *out = nullptr;
    auto* part = static_cast<FakePart*>(body);
    if (part->triangles.empty()) return E_FAIL;
    *out = new FakeTessellation(part);
    return S_OK;
  }
};

// A model whose face i (id i) resolves into itself (or into the reference
// faces `refFaces` lists for it), body key body[i] (or farBody[i] past
// `body`); face ids listed in `unknown` are unknown to it and hand out the
// parts listed for them, `empty` resolve to an empty array. Two bodies.
class FakeModel final : public qv::ComObject<IQVHostModel> {
 public:
  struct SParts {
    int32_t face;
    int32_t body;
    std::vector<IUnknown*> first, second;
  };
  std::vector<int32_t> body;
  std::vector<int32_t> unknown, empty;
  std::vector<SParts> parts;
  std::map<int32_t, int32_t> farBody;
  std::map<int32_t, std::vector<int32_t>> refFaces;
  int32_t keyCalls = 0;
  std::vector<int32_t> keysAsked;  // the reference faces whose keys were asked, in order
  int32_t bodyCountCalls = 0;
  int32_t partsCalls = 0;
  std::vector<int32_t> resolved;  // the identifiers asked, in order

  ~FakeModel() override {
    for (SParts& p : parts) {
      for (IUnknown* o : p.first)
        if (o != nullptr) o->Release();
      for (IUnknown* o : p.second)
        if (o != nullptr) o->Release();
    }
  }

  HRESULT ResolveFace(int32_t id, VARIANT* refs, int16_t* known) override {
    resolved.push_back(id);
    VariantInit(refs);
    *known = 0;
    if (std::find(unknown.begin(), unknown.end(), id) != unknown.end()) return S_OK;
    std::vector<int32_t> list{id};
    if (std::find(empty.begin(), empty.end(), id) != empty.end()) list.clear();
    if (const auto listed = refFaces.find(id); listed != refFaces.end()) list = listed->second;
    SAFEARRAY* a = SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(list.size()));
    for (LONG i = 0; i < static_cast<LONG>(list.size()); ++i) SafeArrayPutElement(a, &i, &list[size_t(i)]);
    V_VT(refs) = VT_ARRAY | VT_I4;
    V_ARRAY(refs) = a;
    *known = 1;
    return S_OK;
  }
  HRESULT GetBodyCount(int32_t* count) override {
    ++bodyCountCalls;
    *count = 2;
    return S_OK;
  }
  HRESULT GetFaceParts(IUnknown* face, IUnknown*, int32_t b, VARIANT* first, VARIANT* second) override {
    ++partsCalls;
    VariantInit(first);
    VariantInit(second);
    IModelFace* f = nullptr;
    int32_t id = -1;
    if (face->QueryInterface(IID_IModelFace, reinterpret_cast<void**>(&f)) == S_OK) {
      f->GetId(&id);
      f->Release();
    }
    for (const SParts& p : parts)
      if (p.face == id && p.body == b) {
        Objects(p.first, first);
        Objects(p.second, second);
      }
    return S_OK;
  }
  HRESULT GetBodyKey(int32_t r, int32_t* key) override {
    ++keyCalls;
    keysAsked.push_back(r);
    const auto far = farBody.find(r);
    if (far != farBody.end()) {
      *key = far->second;
      return S_OK;
    }
    if (r < 0 || r >= static_cast<int32_t>(body.size())) return E_INVALIDARG;
    *key = body[size_t(r)];
    return S_OK;
  }

 private:
  static void Objects(const std::vector<IUnknown*>& list, VARIANT* out) {
    if (list.empty()) return;
    SAFEARRAY* a = SafeArrayCreateVector(VT_UNKNOWN, 0, static_cast<ULONG>(list.size()));
    for (LONG i = 0; i < static_cast<LONG>(list.size()); ++i) SafeArrayPutElement(a, &i, list[size_t(i)]);
    V_VT(out) = VT_ARRAY | VT_UNKNOWN;
    V_ARRAY(out) = a;
  }
};

// The unit square at x = x0 of the cube (y, z in [0, 1]) as two triangles
// whose normal is -x: the face of the cube's low x side seen from outside.
inline std::vector<float> square_at_x(float x0) {
  return {x0, 0, 0, x0, 0, 1, x0, 1, 1, x0, 0, 0, x0, 1, 1, x0, 1, 0};
}

}  // namespace surfpartest
