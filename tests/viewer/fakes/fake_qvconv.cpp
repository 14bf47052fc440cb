// A stand-in for the convergence-options library QvConv, for the tests of
// the results library's binding. Its options record takes word 13 from
// QV_FAKE_CONV_FLAG and words 14-15 from QV_FAKE_CONV_WINDOW; with
// QV_FAKE_CONV_NONE set it hands out no options object, with
// QV_FAKE_CONV_KEEP set its CanUnload answers 0.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "hostapi/IConvergenceOptions.h"
#include "platform/com/comobj.h"
#include "platform/com/safearray.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

class Options : public qv::ComObject<IConvergenceOptions> {
 public:
  HRESULT GetGoalCriterionCount(LONG* count) override { return *count = 0, S_OK; }
  HRESULT GetRefinementMomentCount(LONG* count) override { return *count = 0, S_OK; }
  HRESULT GetSavingMomentCount(LONG* count) override { return *count = 0, S_OK; }
  HRESULT GetOptionsRecord(VARIANT* record) override {
    int32_t words[68] = {};
    const char* flag = std::getenv("QV_FAKE_CONV_FLAG");
    const char* window = std::getenv("QV_FAKE_CONV_WINDOW");
    words[13] = flag != nullptr ? static_cast<int32_t>(std::strtol(flag, nullptr, 0)) : 0;
    const double w = window != nullptr ? std::strtod(window, nullptr) : 0.0;
    std::memcpy(&words[14], &w, sizeof w);
    SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 0, sizeof words);
    void* data = nullptr;
    SafeArrayAccessData(a, &data);
    std::memcpy(data, words, sizeof words);
    SafeArrayUnaccessData(a);
    VariantInit(record);
    record->vt = VT_ARRAY | VT_UI1;
    record->parray = a;
    return S_OK;
  }
  HRESULT GetRefinementMoments(VARIANT*, VARIANT*) override { return E_NOTIMPL; }
  HRESULT GetSavingMoments(VARIANT*, VARIANT*) override { return E_NOTIMPL; }
  HRESULT GetGoalCriteria(LONG*, VARIANT*, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
};

}  // namespace

FAKE_EXPORT int32_t RunConvOptionsDlg() { return 0; }

FAKE_EXPORT int32_t GetConvergenceOptions(IUnknown* project, IUnknown** options) {
  *options = nullptr;
  if (project == nullptr || std::getenv("QV_FAKE_CONV_NONE") != nullptr) return 0;
  *options = static_cast<IConvergenceOptions*>(new Options());
  return 1;
}

FAKE_EXPORT int32_t CanUnload() { return std::getenv("QV_FAKE_CONV_KEEP") != nullptr ? 0 : 1; }
