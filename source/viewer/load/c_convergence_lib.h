// The binding of the convergence-options library QvConv, through which the
// results library reads the convergence options the user set for the
// project: loaded from the bin folder for one use and let go again.
#pragma once

#include <cstdint>

#include "platform/win/dynlib.h"

struct IUnknown;

// Creates the project's convergence-options object, lets the host fill it
// and hands it out (one reference for the caller).
using PFN_GetConvergenceOptions = int32_t (*)(IUnknown* project, IUnknown** options);
// 0 while the library must stay loaded.
using PFN_CanUnload = int32_t (*)();

class CConvergenceLib {
 public:
  CConvergenceLib() = default;
  ~CConvergenceLib() { Unbind(); }
  CConvergenceLib(const CConvergenceLib&) = delete;
  CConvergenceLib& operator=(const CConvergenceLib&) = delete;

  // Loads QvConv from the bin folder; ready only when it exports both
  // RunConvOptionsDlg and GetConvergenceOptions.
  void Bind();
  // Frees a ready binding's library when its CanUnload allows it.
  void Unbind();
  bool Ready() const { return m_ready != 0; }
  PFN_GetConvergenceOptions GetConvergenceOptions() const { return m_getOptions; }

 private:
  HMODULE m_module = nullptr;
  int32_t m_ready = 0;
  FARPROC m_runDialog = nullptr;
  PFN_GetConvergenceOptions m_getOptions = nullptr;
};

// The analysis window (travels) that the project's convergence options
// give: the options record's words 14-15 when the low byte of word 13 is
// set, else 0.5, also when no project is bound or the options cannot be
// read. Read through QvConv, which is loaded for the one call.
double analysis_window_of(IUnknown* project);
