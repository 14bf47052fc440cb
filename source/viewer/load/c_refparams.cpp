// The results library's collection of the wall reference values: the
// record and its collection are the common runtime's; this library exports
// the collection and lets it run only while results are loaded (a mesh
// alone has no wall values to refer to), without the solver's swapping of
// large arrays.
#include "common/flowpar/c_refparams.h"
#include "common/services/c_solver_log.h"
#include "platform/export.h"
#include "viewer/load/AdvancedField.h"

namespace {

int32_t field_has_results() { return FlowFileType == 2 ? 1 : 0; }

struct SResultsGate {
  SResultsGate() { refparams_set_results_gate(field_has_results); }
};
SResultsGate ResultsGate;

}  // namespace

// Exported under the collection's own name, which the C++ function of the
// common runtime carries too.
QV_EXPORT int32_t export_CollectRefParams(int32_t mask) __asm__("CollectRefParams");

int32_t export_CollectRefParams(int32_t mask) {
  try {
    return CollectRefParams(mask);
  } catch (...) {
    slv_printf("ERROR in CollectRefParams\n");
    return 0;
  }
}
