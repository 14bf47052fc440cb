// The min/max test (see the header).
#include "common/results/rt_min_max_test.h"

#include <string>

#include "common/results/c_preview.h"
#include "common/results/rt_nb_min_max_test.h"
#include "common/services/rt_config.h"
#include "common/services/slv_run_state.h"
#include "platform/com/bstr.h"
#include "common/results/fieldviewer_objects.h"

namespace {

// Writes the heading once and numbers the parameters: 0 means nothing is written yet, and the
// first Begin leaves 1.
struct SMinMaxLog {
  int32_t number = 0;
  void Begin() {
    if (number++ != 0) return;
    rt_log_printf("\nTest_Begin: min_max_test\n");
    // The counter has already advanced, so the step just finished is one less.
    rt_log_printf("After iteration: %d\n", SolverRunState.iteration - 1);
  }
};

// Names go to the log as single-byte text: every unit above 255 becomes '?'.
std::string narrowed(const std::wstring& name) {
  // The test for c >= 0 matters where wchar_t is signed, as a negative unit would otherwise pass
  // as below 256.
  std::string out;
  for (wchar_t c : name) out += c >= 0 && c < 256 ? static_cast<char>(c) : '?';
  return out;
}

// Begin comes first, so the first parameter prints as 001. The name is released only after the
// print has used it.
void log_parameter_range(IVisualizationParameter* parameter, int32_t, void* context) {
  auto* log = static_cast<SMinMaxLog*>(context);
  log->Begin();
  BSTR name = nullptr;
  parameter->GetName(&name);
  double minimum = 0.0, maximum = 0.0;
  parameter->GetMinMax(&minimum, &maximum);
  rt_log_printf("%.3d.%s:\nMin = %g, Max = %g;\n", log->number, narrowed(qv::bstr_to_wstring(name)).c_str(), minimum,
                maximum);
  SysFreeString(name);
}

}  // namespace

void rt_min_max_test() {
  const SRtTestSettings& s = RtTestSettings;
  if (s.minMaxTestOn == 0) return;
  // -1 selects every step. A chosen step 5 matches when the counter reads 6, and the heading then
  // says 5.
  if (s.minMaxIteration != -1 && SolverRunState.iteration != s.minMaxIteration + 1) return;
  SMinMaxLog log;
  if (!ForEachPreviewParameter(log_parameter_range, &log)) return;
  log.Begin();  // a collection with nothing to show still brackets its lines
  rt_log_printf("\nTest_End: min_max_test\n");
}

void rt_end_of_step_tests() {
  rt_min_max_test();
  rt_nb_min_max_test();
}
