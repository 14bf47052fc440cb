// The surface-feature scan.
#include <cstdint>

#include "platform/export.h"
#include "solver/dll/s_util.h"

namespace {
const char kModule[] = "source/SOLVER/solver/sw_goalscan";
}  // namespace

QV_EXPORT int32_t CollectSurfaceFeatures() {
  try {
    return slv_stage_missing(kModule, __LINE__, "The surface-feature scan");
  } catch (...) {
    return 0;
  }
}
