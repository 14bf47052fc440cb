// The parameter list of the loaded field (see w_paramslist.cpp).
#pragma once

#include <cstdint>

#include "platform/export.h"

// Flag 1 after a file load, 0 after a field from the solver; 1 built, 0 not.
QV_EXPORT int32_t InitParamsList(int32_t flag);

// The eleven analysis settings Q1 .. Q11 of the project, asked in their order.
struct SAnalysisSettings {
  int32_t species = 0;
  int16_t solids_only = 0;
  int32_t solids_present = 0;
  int16_t gas_first = 0;
  int32_t turbulence = -1;
  int16_t radiation = 0;
  int32_t rotating = 0;
  int16_t diagnostics = 0;
  int32_t gas_second = 0;
  int32_t humidity = 0;
  int32_t vapour = 0;
};

// Fills q from the project's results queries; false without a project that
// answers them.
bool ask_settings(SAnalysisSettings* q);
