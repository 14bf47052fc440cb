// The finite test (see rt_finite_test.h).
#include "common/services/rt_finite_test.h"

#include <cmath>
#include <cstring>

#include "common/runtime/m_alloc.h"
#include "common/services/rt_config.h"

namespace {

// Scans blocks of listed owners for non-finite doubles as the allocator frees them, through the
// hook that rt_finite_test_install sets. The owner list comes from RtTestSettings, and
// finite_clean carries the result from the scans to the final report. The report must come after
// the frees to be checked, because it gives up the list.
constexpr const char* kSourceName = "rt_finite_test.cpp";
constexpr const char* kTestText = "/Search of INF's and NaN's/.";

// Cleared by the first finding; stays so while the library is loaded.
bool finite_clean = true;

// Matches the whole name with regard to case; null entries are passed over.
bool listed_owner(const char* owner) {
  for (int32_t i = 0; i < RtTestSettings.finiteOwnerCount; ++i) {
    const char* name = RtTestSettings.finiteOwnerNames[i];
    if (name != nullptr && std::strcmp(name, owner) == 0) return true;
  }
  return false;
}

}  // namespace

void rt_finite_test(const char* owner, const void* block, uint32_t size) {
  // Once one finding has cleared finite_clean, later frees return here, so at most one warning is
  // logged until a reset.
  if (!RtTestSettings.finiteTestOn || RtTestSettings.finiteOwnerNames == nullptr || !finite_clean) return;
  if (owner == nullptr || block == nullptr || !listed_owner(owner)) return;
  // Whole doubles only: a size of 20 gives 2, and the last 4 bytes are not examined.
  const int32_t count = static_cast<int32_t>(size / sizeof(double));
  for (int32_t i = 0; i < count; ++i) {
    double value = 0.0;
    std::memcpy(&value, static_cast<const char*>(block) + size_t(i) * sizeof(double), sizeof value);
    if (std::isfinite(value)) continue;
    rt_log_printf("\nTest_Name: WARNING: [%d] of [%d]: finite_test. %s. %s, %s(%d)\n", static_cast<int>(i),
                  static_cast<int>(count), owner, kTestText, kSourceName, __LINE__);
    finite_clean = false;
    return;
  }
}

void rt_finite_test_report() {
  if (!RtTestSettings.finiteTestOn) return;
  // The list is detached first, so that the frees below check nothing.
  char** names = RtTestSettings.finiteOwnerNames;
  const int32_t count = RtTestSettings.finiteOwnerCount;
  RtTestSettings.finiteOwnerNames = nullptr;
  RtTestSettings.finiteOwnerCount = 0;
  for (int32_t i = 0; i < count; ++i) m_free(&names[i]);
  m_free(&names);
  // After a finding no OK line is written, as the warning already stands in the log.
  if (finite_clean) rt_log_printf("\nTest_Name: OK: finite_test. %s\n", kTestText);
}

void rt_finite_test_install() { m_alloc_set_free_hook(rt_finite_test); }

void rt_finite_test_reset() {
  finite_clean = true;
  m_alloc_set_free_hook(nullptr);
}
