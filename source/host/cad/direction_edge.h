// A porous medium's direction edge of the project file: a polyline the
// medium's local axes follow.
#pragma once

#include <array>
#include <vector>
#include "hostapi/IQVConditionItem.h"

namespace qvhost {

// The edge through `points` (two or more, no two neighbours equal),
// parametrised by the length along it from its first point; one reference
// for the caller; null for fewer than two points or two equal neighbours.
IQVDirectionEdgeItem* CreateDirectionEdge(const std::vector<std::array<double, 3>>& points);

}  // namespace qvhost
