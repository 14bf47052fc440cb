// What the results verbs ask of the project beside their file, answered
// in the host module (host_module.h's table).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "host/cli/host_module.h"

namespace tevlor {

// The triangles (9 floats each) of the model face through `at` of the
// project in `folder`, with FaceSeeds' outcomes.
EFaceSeeds ModelFaceTriangles(const std::string& folder, const std::array<double, 3>& at,
                              std::vector<float>* triangles, std::string* error);

// The project of the file's folder as `tevlor meshinfo` shows it; false
// when it does not open.
bool ReadProjectBeside(const std::string& path, SProjectBeside* out);

}  // namespace tevlor
