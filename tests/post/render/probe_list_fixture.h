// Point lists as the results library's get_from_triangle answers them,
// made by the vector tests' stand-ins of the library. Kept apart from the
// post headers: the library's records declare their own c_array.
#pragma once

#include <array>
#include <vector>

struct LINE_LIST;

namespace qvtest {

struct SProbePoint {
  std::array<float, 3> at;
  std::array<double, 3> vector;
  double length;
  double value;
};

LINE_LIST* MakeProbeList(const std::vector<SProbePoint>& points);
void FreeProbeList(LINE_LIST* list);

}  // namespace qvtest
