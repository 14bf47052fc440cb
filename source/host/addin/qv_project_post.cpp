// The project's answers to the post-processor's plot geometry: the model
// and domain boxes, the region flags, the reference length, the exclusion
// test, identifiers of faces and bodies, the listed bodies, the condition
// collections and the bodies of faces.
#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "host/addin/qv_project.h"
#include "host/cad/host_body.h"
#include "host/cad/host_face.h"
#include "hostapi/IQVCollection.h"
#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "platform/com/variant.h"

namespace qvhost {

namespace {

int16_t Flag(bool on) { return on ? 1 : 0; }

// A model face's identifier: its id as decimal text.
std::wstring FaceIdentifier(const CHostModel& model, int32_t index) {
  return std::to_wstring(model.Faces()[static_cast<size_t>(index)].id);
}

// The model face index of a decimal face identifier; -1 for none.
int32_t FaceOfIdentifier(const CHostModel& model, const std::wstring& text) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of(L"0123456789") != std::wstring::npos) return -1;
  return model.FaceIndexOfId(static_cast<int32_t>(std::wcstol(text.c_str(), nullptr, 10)));
}

// Texts into a VT_ARRAY | VT_BSTR.
HRESULT PutTexts(const std::vector<std::wstring>& texts, VARIANT* out) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(texts.size()));
  if (array == nullptr) return E_OUTOFMEMORY;
  for (LONG i = 0; i < static_cast<LONG>(texts.size()); ++i) {
    BSTR text = qv::bstr_from_wstring(texts[static_cast<size_t>(i)]);
    const HRESULT hr = SafeArrayPutElement(array, &i, text);
    SysFreeString(text);
    if (FAILED(hr)) {
      SafeArrayDestroy(array);
      return hr;
    }
  }
  V_VT(out) = VT_ARRAY | VT_BSTR;
  V_ARRAY(out) = array;
  return S_OK;
}

// Objects into a VT_ARRAY | VT_UNKNOWN, which takes their references over;
// VT_EMPTY for none.
HRESULT PutObjects(std::vector<IUnknown*> objects, VARIANT* out) {
  HRESULT hr = S_OK;
  SAFEARRAY* array = objects.empty() ? nullptr : SafeArrayCreateVector(VT_UNKNOWN, 0, static_cast<ULONG>(objects.size()));
  if (!objects.empty() && array == nullptr) hr = E_OUTOFMEMORY;
  for (LONG i = 0; array != nullptr && SUCCEEDED(hr) && i < static_cast<LONG>(objects.size()); ++i)
    hr = SafeArrayPutElement(array, &i, objects[static_cast<size_t>(i)]);
  for (IUnknown* object : objects) object->Release();
  if (FAILED(hr)) {
    if (array != nullptr) SafeArrayDestroy(array);
    return hr;
  }
  if (array == nullptr) return S_OK;
  V_VT(out) = VT_ARRAY | VT_UNKNOWN;
  V_ARRAY(out) = array;
  return S_OK;
}

// The texts of a VT_ARRAY | VT_BSTR; false for any other form.
bool TextsOf(const VARIANT* in, std::vector<std::wstring>* texts) {
  if (in == nullptr || V_VT(in) != (VT_ARRAY | VT_BSTR) || V_ARRAY(in) == nullptr) return false;
  LONG low = 0, high = -1;
  SafeArrayGetLBound(V_ARRAY(in), 1, &low);
  SafeArrayGetUBound(V_ARRAY(in), 1, &high);
  for (LONG i = low; i <= high; ++i) {
    BSTR text = nullptr;
    if (FAILED(SafeArrayGetElement(V_ARRAY(in), &i, &text))) return false;
    texts->push_back(qv::bstr_to_wstring(text));
    SysFreeString(text);
  }
  return true;
}

// The bodies of faces by identifier, each body once, in the order of the
// faces; identifiers of no face are passed over.
HRESULT BodiesOfFaces(const std::shared_ptr<CHostModel>& model, const VARIANT* faceIds, VARIANT* bodies) {
  if (faceIds == nullptr || bodies == nullptr) return E_POINTER;
  VariantInit(bodies);
  std::vector<std::wstring> ids;
  if (!TextsOf(faceIds, &ids)) return E_INVALIDARG;
  std::vector<int32_t> found;
  for (const std::wstring& id : ids) {
    const int32_t face = FaceOfIdentifier(*model, id);
    if (face < 0) continue;
    const int32_t body = model->Faces()[static_cast<size_t>(face)].body;
    if (std::find(found.begin(), found.end(), body) == found.end()) found.push_back(body);
  }
  std::vector<IUnknown*> objects;
  for (int32_t body : found) objects.push_back(CreateHostBody(model, body));
  return PutObjects(std::move(objects), bodies);
}

// A condition or source with the identifiers of its faces.
class CFaceCondition final : public ComObject<IQVFaceCondition> {
 public:
  explicit CFaceCondition(std::vector<std::wstring> ids) : m_ids(std::move(ids)) {}
  HRESULT GetEnabled(int16_t* enabled) override {
    if (enabled == nullptr) return E_POINTER;
    *enabled = 1;  // the project file has no switched-off features
    return S_OK;
  }
  HRESULT GetFaceReferences(VARIANT* ids) override {
    if (ids == nullptr) return E_POINTER;
    VariantInit(ids);
    return PutTexts(m_ids, ids);
  }

 private:
  std::vector<std::wstring> m_ids;
};

class CBodyService final : public ComObject<IQVBodyService> {
 public:
  explicit CBodyService(std::shared_ptr<CHostModel> model) : m_model(std::move(model)) {}
  HRESULT GetPostBodies(const VARIANT* faceIds, VARIANT* bodies) override {
    return BodiesOfFaces(m_model, faceIds, bodies);
  }

 private:
  std::shared_ptr<CHostModel> m_model;
};

}  // namespace

HRESULT CQVProject::GetBox(int32_t which, VARIANT* box) {
  if (box == nullptr) return E_POINTER;
  VariantInit(box);
  if (which != 0 && which != 1) return E_INVALIDARG;
  double values[6];
  for (int k = 0; k < 3; ++k) {
    // The domain is kept in per-axis pairs, the model box as minima then maxima.
    values[k] = which == 1 ? m_domain[2 * k] : m_model->Box()[k];
    values[k + 3] = which == 1 ? m_domain[2 * k + 1] : m_model->Box()[k + 3];
  }
  SAFEARRAY* array = SafeArrayCreateVector(VT_R8, 0, 6);
  if (array == nullptr) return E_OUTOFMEMORY;
  for (LONG i = 0; i < 6; ++i) SafeArrayPutElement(array, &i, &values[i]);
  V_VT(box) = VT_ARRAY | VT_R8;
  V_ARRAY(box) = array;
  return S_OK;
}

HRESULT CQVProject::GetFluidRegionFlag(int16_t* on) {
  if (on == nullptr) return E_POINTER;
  *on = Flag(!m_file.solidsOnly);
  return S_OK;
}

HRESULT CQVProject::GetPorousRegionFlag(int16_t* on) {
  if (on == nullptr) return E_POINTER;
  *on = Flag(!PorousBodies().empty());
  return S_OK;
}

HRESULT CQVProject::GetSolidRegionFlag(int16_t* on) {
  if (on == nullptr) return E_POINTER;
  bool solids = false;
  for (size_t b = 0; b < m_model->Bodies().size() && !solids; ++b) solids = IsSolidBody(static_cast<int32_t>(b));
  *on = Flag(m_file.heatConductionInSolids && solids);
  return S_OK;
}

HRESULT CQVProject::GetReferenceLength(double* length) {
  if (length == nullptr) return E_POINTER;
  const std::array<double, 6>& box = m_model->Box();
  *length = std::max({box[3] - box[0], box[4] - box[1], box[5] - box[2]});
  return S_OK;
}

HRESULT CQVProject::IsExcluded(BSTR name, int16_t* excluded) {
  if (excluded == nullptr) return E_POINTER;
  *excluded = 0;
  return S_OK;
}

HRESULT CQVProject::ResolveIdentifier(BSTR id, IUnknown** entity) {
  if (entity == nullptr) return E_POINTER;
  *entity = nullptr;
  const std::wstring text = qv::bstr_to_wstring(id);
  if (const int32_t face = FaceOfIdentifier(*m_model, text); face >= 0) {
    *entity = CreateModelFace(m_model, face);
  } else if (const int32_t body = m_model->BodyIndexOfName(text); body >= 0) {
    *entity = CreateHostBody(m_model, body);
  }
  return S_OK;
}

// The bodies listed apart from the analysis, which the plot geometry cuts
// out of the solids' sections: the project file excludes no body (see
// IsExcluded), so the collection is empty.
HRESULT CQVProject::GetListedBodies(IQVCollection** bodies) {
  if (bodies == nullptr) return E_POINTER;
  *bodies = CreateCollection({});
  return S_OK;
}

HRESULT CQVProject::GetConditionCollection(int32_t which, IQVCollection** conditions) {
  if (conditions == nullptr) return E_POINTER;
  *conditions = nullptr;
  if (which != 1 && which != 2) return E_INVALIDARG;
  std::vector<IUnknown*> items;
  for (const SResolvedFeature& feature : which == 1 ? m_conditions : m_sources) {
    std::vector<std::wstring> ids;
    for (int32_t face : feature.faces) ids.push_back(FaceIdentifier(*m_model, face));
    items.push_back(new CFaceCondition(std::move(ids)));
  }
  *conditions = CreateCollection(std::move(items));
  return S_OK;
}

HRESULT CQVProject::GetPostBodies(const VARIANT* faceIds, VARIANT* bodies) {
  return BodiesOfFaces(m_model, faceIds, bodies);
}

HRESULT CQVProject::GetBodyService(IUnknown** service) {
  if (service == nullptr) return E_POINTER;
  *service = static_cast<IQVBodyService*>(new CBodyService(m_model));
  return S_OK;
}

}  // namespace qvhost
