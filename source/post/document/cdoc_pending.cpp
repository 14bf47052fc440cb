// IPostDoc methods whose operations come with later parts of the post
// document (features, plots, views, reports, batch runs). Each checks its
// pointers and indexes as every method does, then answers E_NOTIMPL and
// says so in the module journal. Feature methods free their key texts as
// the interface's callers expect.
#include "platform/com/bstr.h"
#include "post/document/cdoc.h"

namespace {

// Takes over a text the method frees.
qv::Bstr Adopt(BSTR text) {
  qv::Bstr owned;
  owned.reset(text);
  return owned;
}

}  // namespace

HRESULT CDoc::CreateReference(IUnknown* entity, BSTR* key) {  // slot 10
  if (entity == nullptr || key == nullptr) return E_POINTER;
  return NotAvailable("CreateReference");
}

HRESULT CDoc::DeleteSettingsArchive() {  // slot 11
  return NotAvailable("DeleteSettingsArchive");
}

HRESULT CDoc::AddLight(BSTR name, VARIANT* settings) {  // slot 13
  if (settings == nullptr) return E_POINTER;
  return NotAvailable("AddLight");
}

HRESULT CDoc::SetLightOn(BSTR name, VARIANT_BOOL on) {  // slot 14
  return NotAvailable("SetLightOn");
}

HRESULT CDoc::RemoveLight(BSTR name) {  // slot 16
  return NotAvailable("RemoveLight");
}

HRESULT CDoc::RemoveAllLights() {  // slot 17
  return NotAvailable("RemoveAllLights");
}

HRESULT CDoc::SetLightValue(BSTR name, LONG which, double value) {  // slot 18
  return NotAvailable("SetLightValue");
}

HRESULT CDoc::SetDomainProperties(const CCompDomainProp* properties, LONG clip) {  // slot 19
  if (properties == nullptr) return E_POINTER;
  return NotAvailable("SetDomainProperties");
}

HRESULT CDoc::ResetDomainBuffers() {  // slot 20
  return NotAvailable("ResetDomainBuffers");
}

HRESULT CDoc::SetDisplayVector(const float* vector) {  // slot 21
  if (vector == nullptr) return E_POINTER;
  return NotAvailable("SetDisplayVector");
}



HRESULT CDoc::CreateSettingsArchive(const void* first, const void* second) {  // slot 52
  if (first == nullptr || second == nullptr) return E_POINTER;
  return NotAvailable("CreateSettingsArchive");
}

HRESULT CDoc::BindReferences(IUnknown* feature) {  // slot 58
  if (feature == nullptr) return E_POINTER;
  return NotAvailable("BindReferences");
}

HRESULT CDoc::SelectReferences(IUnknown* feature) {  // slot 63
  if (feature == nullptr) return E_POINTER;
  return NotAvailable("SelectReferences");
}

HRESULT CDoc::IsNameUsedByStudies(BSTR name, VARIANT_BOOL* used) {  // slot 147
  const qv::Bstr name_owned = Adopt(name);
  if (used == nullptr) return E_POINTER;
  return NotAvailable("IsNameUsedByStudies");
}

HRESULT CDoc::RenameInStudies(BSTR oldName, BSTR newName) {  // slot 148
  const qv::Bstr oldName_owned = Adopt(oldName); const qv::Bstr newName_owned = Adopt(newName);
  return NotAvailable("RenameInStudies");
}

HRESULT CDoc::SelectResultsFile(BSTR* path) {  // slot 153
  if (path == nullptr) return E_POINTER;
  return NotAvailable("SelectResultsFile");
}

HRESULT CDoc::GetSelectionFilter(void** filter) {  // slot 170
  if (filter == nullptr) return E_POINTER;
  *filter = nullptr;
  return NotAvailable("GetSelectionFilter");
}

HRESULT CDoc::GetEntityFaces(IUnknown* entity, VARIANT* faces) {  // slot 172
  if (entity == nullptr || faces == nullptr) return E_POINTER;
  return NotAvailable("GetEntityFaces");
}

HRESULT CDoc::GetPlotSelectionState(LONG query, LONG* state) {  // slot 211
  if (state == nullptr) return E_POINTER;
  return NotAvailable("GetPlotSelectionState");
}

HRESULT CDoc::CreateBoundaryObject(IUnknown** object) {  // slot 213
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  return NotAvailable("CreateBoundaryObject");
}

