// The per-item loops on threads live with the common runtime, where the
// mesher reaches them too; the solver's modules include them from here.
#pragma once

#include "common/runtime/c_threads.h"
