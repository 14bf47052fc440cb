// A stand-in for the convergence-options library, for the tests of the
// analysis window: it exports RunConvOptionsDlg, GetConvergenceOptions and
// CanUnload, and answers an options record made from the environment:
// QVCONV_STANDIN_FLAG (word 13), QVCONV_STANDIN_WINDOW (words 14 and 15),
// QVCONV_STANDIN_BYTES (the record's length, 272 unless given) and
// QVCONV_STANDIN_CANUNLOAD ("0": refuse to unload). Each load appends a
// line to the file named by QVCONV_STANDIN_LOG.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hostapi/IConvergenceOptions.h"
#include "platform/com/comobj.h"
#include "platform/com/safearray.h"

#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

long env_long(const char* name, long fallback) {
  const char* text = std::getenv(name);
  return text != nullptr ? std::strtol(text, nullptr, 0) : fallback;
}

class COptions final : public qv::ComObject<IConvergenceOptions> {
 public:
  HRESULT GetGoalCriterionCount(LONG* count) override { return zero(count); }
  HRESULT GetRefinementMomentCount(LONG* count) override { return zero(count); }
  HRESULT GetSavingMomentCount(LONG* count) override { return zero(count); }
  HRESULT GetOptionsRecord(VARIANT* record) override {
    std::vector<uint8_t> bytes(size_t(env_long("QVCONV_STANDIN_BYTES", 272)), 0);
    const int32_t flag = static_cast<int32_t>(env_long("QVCONV_STANDIN_FLAG", 0));
    const char* window_text = std::getenv("QVCONV_STANDIN_WINDOW");
    const double window = window_text != nullptr ? std::strtod(window_text, nullptr) : 0.0;
    if (bytes.size() >= 64) {
      std::memcpy(bytes.data() + 52, &flag, 4);
      std::memcpy(bytes.data() + 56, &window, 8);
    }
    SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    void* data = nullptr;
    if (a == nullptr || FAILED(SafeArrayAccessData(a, &data))) return E_OUTOFMEMORY;
    std::memcpy(data, bytes.data(), bytes.size());
    SafeArrayUnaccessData(a);
    VariantInit(record);
    record->vt = VT_ARRAY | VT_UI1;
    record->parray = a;
    return S_OK;
  }
  HRESULT GetRefinementMoments(VARIANT*, VARIANT*) override { return E_NOTIMPL; }
  HRESULT GetSavingMoments(VARIANT*, VARIANT*) override { return E_NOTIMPL; }
  HRESULT GetGoalCriteria(LONG*, VARIANT*, VARIANT*, VARIANT*) override { return E_NOTIMPL; }

 private:
  static HRESULT zero(LONG* count) {
    *count = 0;
    return S_OK;
  }
};

__attribute__((constructor)) void note_load() {
  if (const char* path = std::getenv("QVCONV_STANDIN_LOG"))
    if (FILE* file = std::fopen(path, "a")) {
      std::fputs("loaded\n", file);
      std::fclose(file);
    }
}

}  // namespace

STANDIN_EXPORT int32_t RunConvOptionsDlg(void*) { return 0; }

STANDIN_EXPORT int32_t GetConvergenceOptions(void*, IUnknown** out) {
  *out = new COptions;
  return 1;
}

STANDIN_EXPORT int32_t CanUnload() { return static_cast<int32_t>(env_long("QVCONV_STANDIN_CANUNLOAD", 1)); }
