// Convergence options of the stand-in host (see convergence_options.h).
#include "host/convergence_options.h"

#include <cstring>

#include "platform/com/comobj.h"
#include "platform/com/safearray.h"

namespace qvhost {

namespace {

// In bytes. The helpers below count in 4-byte words, so valid word indexes run from 0 to 67, and a
// real can start at word 66 at the latest.
constexpr size_t kRecordSize = 272;

// Neither helper checks bounds or grows the vector, so it must already have its full size.
void put_word(std::vector<uint8_t>* r, int word, int32_t value) { std::memcpy(r->data() + 4 * word, &value, 4); }
// The index still counts 4-byte words although the value fills two: a real at word 10 takes bytes
// 40 to 47, so word 11 is used up as well.
void put_real(std::vector<uint8_t>* r, int word, double value) { std::memcpy(r->data() + 4 * word, &value, 8); }

class CConvergenceOptions final : public qv::ComObject<IConvergenceOptions> {
 public:
  explicit CConvergenceOptions(const SCalculation& calculation) : m_record(ConvergenceRecord(calculation)) {}

  HRESULT GetGoalCriterionCount(LONG* count) override { return zero(count); }
  HRESULT GetRefinementMomentCount(LONG* count) override { return zero(count); }
  HRESULT GetSavingMomentCount(LONG* count) override { return zero(count); }
  // Each call builds a new byte array that passes to the caller, who frees it with VariantClear.
  // Whatever the variant held before is overwritten, not freed.
  HRESULT GetOptionsRecord(VARIANT* record) override {
    if (record == nullptr) return E_POINTER;
    SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(m_record.size()));
    void* data = nullptr;
    if (a == nullptr || FAILED(SafeArrayAccessData(a, &data))) return E_OUTOFMEMORY;
    std::memcpy(data, m_record.data(), m_record.size());
    // The lock has to go before the array is handed out, because a locked array cannot be
    // destroyed.
    SafeArrayUnaccessData(a);
    VariantInit(record);
    record->vt = VT_ARRAY | VT_UI1;
    record->parray = a;
    return S_OK;
  }
  HRESULT GetRefinementMoments(VARIANT* moments, VARIANT* unused) override { return empty(moments, unused); }
  HRESULT GetSavingMoments(VARIANT* moments, VARIANT* unused) override { return empty(moments, unused); }
  HRESULT GetGoalCriteria(LONG* count, VARIANT* records, VARIANT* names, VARIANT* ids) override {
    if (count == nullptr || records == nullptr || names == nullptr || ids == nullptr) return E_POINTER;
    *count = 0;
    for (VARIANT* v : {records, names, ids}) VariantInit(v);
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
  std::vector<uint8_t> m_record;
};

}  // namespace

std::vector<uint8_t> ConvergenceRecord(const SCalculation& calculation) {
  std::vector<uint8_t> r(kRecordSize, 0);
  put_word(&r, 0, 0);                                   // any condition finishes
  // A limit of 0 or less leaves byte 4 at 0 but is still stored in word 3; with 500, byte 4 is 1
  // and word 3 holds 500.
  const bool iterations = calculation.maxIterations > 0;
  r[4 * 1 + 0] = iterations ? 1 : 0;                    // iterations condition
  r[4 * 1 + 3] = 1;                                     // travels condition
  r[4 * 2 + 0] = 1;                                     // goals condition
  put_word(&r, 3, calculation.maxIterations);
  put_real(&r, 10, calculation.maxTravels);
  return r;
}

IConvergenceOptions* CreateConvergenceOptions(const SCalculation& calculation) {
  return new CConvergenceOptions(calculation);
}

}  // namespace qvhost
