// Reading the point lists that the results library's get_from_triangle
// answers (next node, a point of three floats, then the vector's three
// components, its magnitude and the colouring value as doubles). Kept
// apart from the post headers: the library's records declare their own
// c_array.
#pragma once

#include <cstdint>

struct LINE_LIST;

inline constexpr int32_t kProbeValues = 5;

int32_t ProbeListCount(const LINE_LIST* list);
// Copies the nodes in list order: three floats each to `points`, `width`
// doubles each to `values` (the five values, zeros past them), `triangle`
// to `owners`; the number copied.
int32_t ProbeListCopy(const LINE_LIST* list, int32_t width, int32_t triangle, float* points, double* values,
                      int32_t* owners);
