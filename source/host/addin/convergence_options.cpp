// Convergence options of the stand-in host (see convergence_options.h).
#include "host/addin/convergence_options.h"

#include <cstring>

#include "platform/com/comobj.h"
#include "host/addin/project_conditions.h"
#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "platform/win/wtext.h"

namespace qvhost {

namespace {

constexpr size_t kRecordSize = 272;

// `word` counts 32-bit words, so word 3 is byte 12; a real put at word 10 takes bytes 40 to 47.
// The length of the vector is not checked, so the caller must size it first.
void put_word(std::vector<uint8_t>* r, int word, int32_t value) { std::memcpy(r->data() + 4 * word, &value, 4); }
void put_real(std::vector<uint8_t>* r, int word, double value) { std::memcpy(r->data() + 4 * word, &value, 8); }

// Both answers are worked out in the constructor and kept, so the getters copy from a snapshot and
// later changes to the calculation or the goals do not reach an object already made.
class CConvergenceOptions final : public qv::ComObject<IConvergenceOptions> {
 public:
  CConvergenceOptions(const SCalculation& calculation, const std::vector<SFeature>& goals)
      : m_record(ConvergenceRecord(calculation)), m_criteria(GoalCriteria(calculation, goals)) {}

  HRESULT GetGoalCriterionCount(LONG* count) override {
    if (count == nullptr) return E_POINTER;
    *count = static_cast<LONG>(m_criteria.names.size());
    return S_OK;
  }
  HRESULT GetRefinementMomentCount(LONG* count) override { return zero(count); }
  HRESULT GetSavingMomentCount(LONG* count) override { return zero(count); }
  HRESULT GetOptionsRecord(VARIANT* record) override {
    if (record == nullptr) return E_POINTER;
    SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(m_record.size()));
    void* data = nullptr;
    if (a == nullptr || FAILED(SafeArrayAccessData(a, &data))) return E_OUTOFMEMORY;
    std::memcpy(data, m_record.data(), m_record.size());
    SafeArrayUnaccessData(a);
    // VariantInit overwrites the caller's variant without freeing what it held, so it must come in
    // empty. The array then belongs to the caller, who frees it with VariantClear.
    VariantInit(record);
    record->vt = VT_ARRAY | VT_UI1;
    record->parray = a;
    return S_OK;
  }
  HRESULT GetRefinementMoments(VARIANT* moments, VARIANT* unused) override { return empty(moments, unused); }
  HRESULT GetSavingMoments(VARIANT* moments, VARIANT* unused) override { return empty(moments, unused); }
  HRESULT GetGoalCriteria(LONG* count, VARIANT* records, VARIANT* names, VARIANT* ids) override {
    if (count == nullptr || records == nullptr || names == nullptr || ids == nullptr) return E_POINTER;
    // The three are made empty before anything can fail, so that the clean-up below can clear each
    // one whether or not it got its array. With no criteria they stay empty and the count is 0.
    for (VARIANT* v : {records, names, ids}) VariantInit(v);
    *count = static_cast<LONG>(m_criteria.names.size());
    if (m_criteria.names.empty()) return S_OK;
    if (!put_bytes(records, m_criteria.records) || !put_texts(names, m_criteria.names) ||
        !put_texts(ids, m_criteria.names)) {
      for (VARIANT* v : {records, names, ids}) VariantClear(v);
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

 private:
  static HRESULT zero(LONG* count) {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  static HRESULT empty(VARIANT* a, VARIANT* b) {
    if (a == nullptr || b == nullptr) return E_POINTER;
    VariantInit(a);
    VariantInit(b);
    return S_OK;
  }
  static bool put_bytes(VARIANT* v, const std::vector<uint8_t>& bytes) {
    SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    void* data = nullptr;
    if (a == nullptr || FAILED(SafeArrayAccessData(a, &data))) return false;
    std::memcpy(data, bytes.data(), bytes.size());
    SafeArrayUnaccessData(a);
    // The type is set after the array is filled, so a failure before this point leaves the variant
    // empty.
    v->vt = VT_ARRAY | VT_UI1;
    v->parray = a;
    return true;
  }
  static bool put_texts(VARIANT* v, const std::vector<std::wstring>& texts) {
    SAFEARRAY* a = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(texts.size()));
    if (a == nullptr) return false;
    for (LONG i = 0; i < static_cast<LONG>(texts.size()); ++i) {
      // SafeArrayPutElement stores its own copy of a BSTR, so the array does not depend on `text`,
      // which ends with each pass.
      qv::Bstr text(texts[static_cast<size_t>(i)]);
      SafeArrayPutElement(a, &i, text.get());
    }
    v->vt = VT_ARRAY | VT_BSTR;
    v->parray = a;
    return true;
  }
  std::vector<uint8_t> m_record;
  SGoalCriteria m_criteria;
};

// The kind codes of the criterion records by goal kind (global, surface,
// volume, equation).
constexpr int32_t kGoalKindCodes[4] = {2, 3, 4, 13};
constexpr size_t kCriterionRecordSize = 40;

}  // namespace

std::vector<uint8_t> ConvergenceRecord(const SCalculation& calculation) {
  std::vector<uint8_t> r(kRecordSize, 0);
  put_word(&r, 0, 0);                                   // any condition finishes
  // The flags are single bytes inside words: byte 4 iterations, byte 7 travels, byte 8 goals, byte
  // 52 the interval. With an iteration limit of 0 byte 4 stays 0; without an analysis interval
  // byte 52 and bytes 56 to 63 stay 0 from the initial fill.
  const bool iterations = calculation.maxIterations > 0;
  r[4 * 1 + 0] = iterations ? 1 : 0;                    // iterations condition
  r[4 * 1 + 3] = 1;                                     // travels condition
  r[4 * 2 + 0] = 1;                                     // goals condition
  put_word(&r, 3, calculation.maxIterations);
  put_real(&r, 10, calculation.maxTravels);
  if (calculation.analysisInterval > 0.0) {
    r[4 * 13 + 0] = 1;                                  // analysis interval given
    put_real(&r, 14, calculation.analysisInterval);
  }
  return r;
}

SGoalCriteria GoalCriteria(const SCalculation& calculation, const std::vector<SFeature>& goals) {
  SGoalCriteria out;
  for (const SFeature& goal : goals) {
    const auto criterion = calculation.goalCriteria.find(goal.name);
    const int32_t kind = GoalKindOfType(goal.type);
    // `kind` indexes a table of four below, so negative kinds must be dropped first. Goals without
    // a criterion are dropped too, and record n, starting at byte 40 * n, therefore belongs to
    // names[n] rather than to goals[n].
    if (criterion == calculation.goalCriteria.end() || kind < 0) continue;
    std::vector<uint8_t> record(kCriterionRecordSize, 0);
    put_real(&record, 4, criterion->second);
    put_word(&record, 6, kGoalKindCodes[kind]);
    record[4 * 8] = 1;                                  // used for convergence
    out.records.insert(out.records.end(), record.begin(), record.end());
    out.names.push_back(qv::from_utf8(goal.name));
  }
  return out;
}

IConvergenceOptions* CreateConvergenceOptions(const SCalculation& calculation, const std::vector<SFeature>& goals) {
  return new CConvergenceOptions(calculation, goals);
}

}  // namespace qvhost
