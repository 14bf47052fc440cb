// The condition scan's small collectors.
#include "platform/export.h"

#include <cstdint>

// Answers 1 whatever it is given: the run and the whole-mesh walks use it
// where a callback must always agree.
QV_EXPORT int32_t CollectGeometryTriangles() { return 1; }
