// The batch task as an object: its automation interface, copy, comparison,
// stored form and needs (the executors are CBRPTaskExecute.cpp).
#include "post/export/CBRPTask.h"

#include <new>

#include "platform/win/wtext.h"

namespace {

// Holds the data side of a batch task: access for automation, copying, comparison, storage, and
// the needs a run adds up before it starts. Copying and comparing leave the sequence number out.
// Needs follow from the kind, and for reports also from the template name.
constexpr const wchar_t* kInputDataReport = kBRPReportInputData;

}  // namespace

CBRPTask* CBRPTask::Create() { return new (std::nothrow) CPostObject<CBRPTask, IBRPTask>(); }

HRESULT CBRPTask::get_Kind(LONG* out) {
  if (out == nullptr) return E_POINTER;
  *out = kind;
  return S_OK;
}

HRESULT CBRPTask::put_Kind(LONG value) {
  kind = value;
  return S_OK;
}

HRESULT CBRPTask::get_Enabled(VARIANT_BOOL* out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = static_cast<VARIANT_BOOL>(enabled);
  return S_OK;
}

HRESULT CBRPTask::put_Enabled(VARIANT_BOOL value) {
  // Stored as given, so VARIANT_TRUE is held as -1; GetNeeds and Execute only test for zero.
  enabled = value;
  return S_OK;
}

HRESULT CBRPTask::get_Name(BSTR* out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = qv::bstr_from_wstring(name);
  return S_OK;
}

CBRPTask* CBRPTask::Clone() const {
  CBRPTask* copy = Create();
  if (copy != nullptr) *copy = *this;
  return copy;
}

// The document pointer is copied without taking a reference, and the target keeps its own sequence
// number.
CBRPTask& CBRPTask::operator=(const CBRPTask& other) {
  if (this == &other) return *this;
  enabled = other.enabled;
  document = other.document;
  name = other.name;
  kind = other.kind;
  key = other.key;
  return *this;
}

bool CBRPTask::operator==(const CBRPTask& other) const {
  return enabled == other.enabled && document == other.document && kind == other.kind && name == other.name &&
         qv::wcsicmp_qv(key, other.key) == 0;
}

// One list of exchanges serves loading and storing, so its order is the format.
void CBRPTask::Serialize(CArchive& ar) {
  ar.Exchange(enabled);
  ar.Exchange(kind);
  ar.Exchange(name);
  ar.Exchange(key);
}

int32_t CBRPTask::GetNeeds() const {
  if (enabled == 0) return 0;
  if (kind == brpReport)
    return name == kInputDataReport ? brpNeedReport : brpNeedReport | brpNeedFullResults;
  if (kind == brpGoalsPlot) return brpNeedSpreadsheet | brpNeedGoalResults;
  // Kinds 2 to 5 write tables; kinds 6 to 10 below need results but no spreadsheet.
  if (kind >= brpXYPlot && kind <= brpPointParams) return brpNeedSpreadsheet | brpNeedFullResults;
  if (kind >= brpExportCutPlot && kind <= brpParticleStudy) return brpNeedFullResults;
  return 0;
}
