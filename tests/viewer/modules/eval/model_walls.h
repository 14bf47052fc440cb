// The model's wall triangles put into the geometry cache for the tests
// whose headers cannot meet the wall store's (the section records declare
// a c_array of their own); see wall_store.h.
#pragma once

#include <array>
#include <vector>

namespace evaltest {

// Every triangle (three corners) listed for every leaf brick, class 0.
void put_model_walls(const std::vector<std::array<float, 9>>& triangles);
void free_model_walls();

}  // namespace evaltest
