// The analysis window the user set in the project's convergence options,
// read through the convergence-options library (loaded from the bin folder
// for the one call and unloaded again), or the default 0.5.
#pragma once

#include <cstdint>

#include "platform/win/wintypes.h"

struct IQVProject;
struct IUnknown;

// The loader of the convergence-options library: loaded only when the
// library and both of its functions were found. One loader per library
// instance, so that a library that refused to unload is used again.
class CConvOptionsLib {
 public:
  using RunDialogFn = int32_t (*)(IQVProject* project);
  using GetOptionsFn = int32_t (*)(IQVProject* project, IUnknown** options);

  bool Load();
  // Frees the library only when its CanUnload answers non-zero.
  void Unload();
  bool Loaded() const { return m_loaded; }
  GetOptionsFn GetConvergenceOptions() const { return m_get; }

 private:
  HMODULE m_module = nullptr;
  bool m_loaded = false;
  RunDialogFn m_run = nullptr;
  GetOptionsFn m_get = nullptr;
};

inline constexpr double kDefaultAnalysisWindow = 0.5;

// The window of the bound project's options (the default without a
// project or a readable record); the loaders of goal histories take it too.
double analysis_window();

extern "C" double GetAnalysisWindow();
