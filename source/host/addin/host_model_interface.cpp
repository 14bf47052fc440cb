// The stand-in host's model interface; see host_model_interface.h.
#include "host/addin/host_model_interface.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "host/cad/host_face.h"
#include "hostapi/IHostBody.h"
#include "platform/com/safearray.h"

namespace qvhost {
namespace {

// One face of the model as a face part: a body object whose one face it is,
// seen turned (facing into its body). The surface parameters take a fluid
// element's area vector out of the fluid, as the mesh's wall faces give it,
// so that a flow into the fluid counts positive through faces the mesh
// resolves and through those handed over by their triangles alike.
class CFacePart final : public qv::ComObject<IHostBody> {
 public:
  CFacePart(std::shared_ptr<CHostModel> model, int32_t index) : m_model(std::move(model)), m_index(index) {}

  HRESULT GetName(std::wstring* name) override {
    if (name == nullptr) return E_POINTER;
    const int32_t body = m_model->FaceAt(m_index).body;
    *name = body >= 0 ? m_model->Bodies()[size_t(body)].name : std::wstring();
    return S_OK;
  }
  HRESULT GetFaces(std::vector<IModelFace*>* faces) override {
    if (faces == nullptr) return E_POINTER;
    faces->clear();
    if (IModelFace* face = CreateModelFace(m_model, m_index, true)) faces->push_back(face);
    return S_OK;
  }
  HRESULT GetBox(double box[6]) override {
    if (box == nullptr) return E_POINTER;
    const SFaceMesh mesh = m_model->FaceMesh(m_index);
    if (mesh.count == 0) return E_FAIL;
    for (int a = 0; a < 3; ++a) box[a] = box[3 + a] = mesh.triangles[size_t(a)];
    for (size_t i = 0; i < mesh.triangles.size(); ++i) {
      const int a = int(i % 3);
      box[a] = std::min(box[a], double(mesh.triangles[i]));
      box[3 + a] = std::max(box[3 + a], double(mesh.triangles[i]));
    }
    return S_OK;
  }
  HRESULT GetVolume(double* volume) override {
    if (volume == nullptr) return E_POINTER;
    *volume = 0.0;
    return S_OK;
  }
  HRESULT IsClosed(int16_t* closed) override {
    if (closed == nullptr) return E_POINTER;
    *closed = 0;
    return S_OK;
  }

 private:
  std::shared_ptr<CHostModel> m_model;
  int32_t m_index;
};

// A face object whose identifier the model interface does not resolve;
// every other answer, and the host's own face tag, come from the face.
class CUnresolvedFace final : public qv::ComObject<IModelFace> {
 public:
  explicit CUnresolvedFace(IModelFace* face) : m_face(face) {}
  ~CUnresolvedFace() override { m_face->Release(); }

  HRESULT QueryInterface(REFIID iid, void** object) override {
    const HRESULT own = ComObject::QueryInterface(iid, object);
    return own == S_OK ? own : m_face->QueryInterface(iid, object);
  }
  HRESULT GetClosestPoint(const double point[3], SFaceClosestPoint* result) override {
    return m_face->GetClosestPoint(point, result);
  }
  HRESULT GetReversed(int16_t* flag) override { return m_face->GetReversed(flag); }
  HRESULT GetBox(SFaceBox* box) override { return m_face->GetBox(box); }
  HRESULT GetSurface(IQVSurface** surface) override { return m_face->GetSurface(surface); }
  HRESULT GetUVRange(SFaceUVRange* range) override { return m_face->GetUVRange(range); }
  HRESULT GetId(int32_t* id) override {
    const HRESULT hr = m_face->GetId(id);
    if (hr == S_OK) *id = -*id;
    return hr;
  }

 private:
  IModelFace* m_face;
};

// An array VARIANT of one object (one reference held by the array).
HRESULT OneObject(IUnknown* object, VARIANT* out) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_UNKNOWN, 0, 1);
  if (array == nullptr) return E_OUTOFMEMORY;
  const LONG at = 0;
  const HRESULT put = SafeArrayPutElement(array, &at, object);
  if (put != S_OK) {
    SafeArrayDestroy(array);
    return put;
  }
  V_VT(out) = VT_ARRAY | VT_UNKNOWN;
  V_ARRAY(out) = array;
  return S_OK;
}

class CHostModelInterface final : public qv::ComObject<IQVHostModel> {
 public:
  explicit CHostModelInterface(std::shared_ptr<CHostModel> model) : m_model(std::move(model)) {}

  HRESULT ResolveFace(int32_t faceId, VARIANT* referenceFaces, int16_t* known) override {
    if (referenceFaces == nullptr || known == nullptr) return E_POINTER;
    VariantInit(referenceFaces);
    *known = 0;
    const int32_t index = m_model->FaceIndexOfId(faceId);
    if (index < 0 || faceId <= 0) return S_OK;
    SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, 1);
    if (array == nullptr) return E_OUTOFMEMORY;
    const LONG at = 0;
    SafeArrayPutElement(array, &at, &faceId);
    V_VT(referenceFaces) = VT_ARRAY | VT_I4;
    V_ARRAY(referenceFaces) = array;
    *known = 1;
    return S_OK;
  }

  HRESULT GetBodyCount(int32_t* count) override {
    if (count == nullptr) return E_POINTER;
    *count = static_cast<int32_t>(m_model->Bodies().size());
    return S_OK;
  }

  // The face itself, as the one part of the first array, for the body
  // that owns it; nothing for any other body or a foreign face object.
  HRESULT GetFaceParts(IUnknown* face, IUnknown*, int32_t body, VARIANT* first, VARIANT* second) override {
    if (first == nullptr || second == nullptr) return E_POINTER;
    VariantInit(first);
    VariantInit(second);
    const int32_t index = FaceIndexOf(face);
    if (index < 0 || size_t(index) >= m_model->Faces().size() || m_model->FaceAt(index).body != body) return S_OK;
    CFacePart* part = new CFacePart(m_model, index);
    const HRESULT made = OneObject(part, first);
    part->Release();
    return made;
  }

  HRESULT GetBodyKey(int32_t referenceFace, int32_t* key) override {
    if (key == nullptr) return E_POINTER;
    const int32_t index = referenceFace > 0 ? m_model->FaceIndexOfId(referenceFace) : -1;
    if (index < 0) return E_INVALIDARG;
    *key = m_model->FaceAt(index).body;
    return S_OK;
  }

 private:
  std::shared_ptr<CHostModel> m_model;
};

}  // namespace

IQVHostModel* CreateHostModelInterface(const std::shared_ptr<CHostModel>& model) {
  return model ? new CHostModelInterface(model) : nullptr;
}

IModelFace* CreateUnresolvedFace(const std::shared_ptr<CHostModel>& model, int32_t index) {
  if (!model || index < 0 || size_t(index) >= model->Faces().size()) return nullptr;
  IModelFace* face = CreateModelFace(model, index);
  return face != nullptr ? new CUnresolvedFace(face) : nullptr;
}

}  // namespace qvhost
