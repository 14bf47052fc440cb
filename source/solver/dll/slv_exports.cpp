// The solver library's exports of the host channel and the log: the host's
// thread calls them at any time while a run goes on, so neither lets an
// exception out, and both only touch state that is safe across threads
// (the atomic control flags, the locked log).
#include "common/services/c_solver_log.h"
#include "common/services/c_terminal.h"
#include "platform/export.h"

// Pause, resume, stop with or without saving, save, refine, picture, reload
// options (codes 0 to 8); other codes do nothing. Returns 0.
QV_EXPORT int32_t CalculationControlAction(int32_t code) {
  try {
    Terminal.ControlAction(code);
  } catch (...) {
  }
  return 0;
}

// Adds one line of UTF-16 text to the run's log, taken literally.
QV_EXPORT int32_t printf_export(const char16_t* text) {
  try {
    return slv_printf_export(text);
  } catch (...) {
    return 0;
  }
}
