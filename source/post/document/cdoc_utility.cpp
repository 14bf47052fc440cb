// Small IPostDoc methods over the document's fields and its record: the
// domain clamp, the record's flag, batch mode, the pass-through call to
// the project and the fluids of the loaded results.
#include <array>

#include "common/properties/substance.h"
#include "hostapi/IQVProject.h"
#include "platform/com/bstr.h"
#include "post/core/DocProjects.h"
#include "post/core/FieldLink.h"
#include "post/document/cdoc.h"
#include "post/plots/CVariantArray.h"

namespace {

// The clamp's factors are single-precision constants.
constexpr double kLowShare = static_cast<double>(0.1f);
constexpr double kHighShare = static_cast<double>(0.9f);

// Moves one coordinate into [min, max]: below min it goes to 10 % of the
// range, above max to 90 %; a coordinate on a bound stays. True when moved.
bool ClampCoordinate(double* c, double min, double max) {
  if (*c < min) {
    *c = min + kLowShare * (max - min);
    return true;
  }
  if (*c > max) {
    *c = min + kHighShare * (max - min);
    return true;
  }
  return false;
}

}  // namespace

// The point into the domain box; S_OK with *moved telling whether any
// coordinate moved, or the box query's failure with the point unchanged.
HRESULT CDoc::ClampPointToDomain(double* x, double* y, double* z, bool* moved) {
  *moved = false;
  std::array<double, 6> box{};
  const HRESULT hr = GetDomainBox(box.data());
  if (hr != S_OK) return hr;
  *moved |= ClampCoordinate(x, box[0], box[1]);
  *moved |= ClampCoordinate(y, box[2], box[3]);
  *moved |= ClampCoordinate(z, box[4], box[5]);
  return S_OK;
}

HRESULT CDoc::ClampToDomain(double* x, double* y, double* z, VARIANT_BOOL* inside) {  // slot 85
  if (x == nullptr || y == nullptr || z == nullptr || inside == nullptr) return E_POINTER;
  bool moved = false;
  const HRESULT hr = ClampPointToDomain(x, y, z, &moved);
  *inside = moved ? 0 : 1;
  return hr;
}

HRESULT CDoc::ClampBoxToDomain(double* x, double* y, double* z) {  // slot 203
  if (x == nullptr || y == nullptr || z == nullptr) return E_POINTER;
  bool moved = false;
  const HRESULT hr = ClampPointToDomain(x, y, z, &moved);
  if (hr != S_OK) return hr;
  return moved ? S_FALSE : S_OK;
}

HRESULT CDoc::ProjectCall(VARIANT* arguments, LONG count) {  // slot 108
  if (arguments == nullptr) return E_POINTER;
  if (m_project == nullptr) return S_OK;
  return m_project->ProjectCall397(arguments, count);
}

// The record's flag is the one that suspends the handling of the host's
// selection changes (the document sink reads it).
HRESULT CDoc::GetRecordFlag(VARIANT_BOOL* flag) {  // slot 156
  if (flag == nullptr) return E_POINTER;
  if (m_docRecord == nullptr) return E_FAIL;
  *flag = static_cast<VARIANT_BOOL>(m_docRecord->selectionSuspended);
  return S_OK;
}

HRESULT CDoc::SetRecordFlag(VARIANT_BOOL flag) {  // slot 157
  if (m_docRecord == nullptr) return E_FAIL;
  m_docRecord->selectionSuspended = flag;
  return S_OK;
}

HRESULT CDoc::GetBatchMode(VARIANT_BOOL* quiet) {  // slot 180
  if (quiet == nullptr) return E_POINTER;
  *quiet = m_quiet;
  return S_OK;
}

HRESULT CDoc::SetBatchMode(VARIANT_BOOL quiet) {  // slot 181
  m_quiet = quiet;
  return S_OK;
}

// A null out pointer is refused: the list would otherwise be written
// through it.
HRESULT CDoc::GetFluidNames(void** names) {  // slot 64
  if (names == nullptr) return E_POINTER;
  *names = nullptr;
  CVariantArray* list = CVariantArray::CreateObject();
  FLUID_SUBST* fluids = nullptr;
  const bool bound = m_fieldLink != nullptr && m_fieldLink->get_FluidProperties != nullptr;
  const int32_t count = bound ? m_fieldLink->get_FluidProperties(&fluids) : 0;
  for (int32_t i = 0; fluids != nullptr && i < count; ++i) {
    VARIANT name;
    VariantInit(&name);
    name.vt = VT_BSTR;
    name.bstrVal = qv::bstr_from_wstring(fluids[i].name != nullptr ? *fluids[i].name : std::wstring());
    list->Add(name);
    VariantClear(&name);
  }
  return list->QueryInterface(IID_IQVVariantArray, names);
}
