// The parameter list of the loaded field (see w_paramslist.cpp).
#pragma once

#include <cstdint>

#include "platform/export.h"

// Flag 1 after a file load, 0 after a field from the solver; 1 built, 0 not.
QV_EXPORT int32_t InitParamsList(int32_t flag);
