// The stirred box of the rotating-region tests: a paddle turning in a
// cylindrical rotating region of a closed tank of water. Declared here
// without the modelling headers, whose GUID clashes with the host's.
#pragma once

#include <filesystem>
#include <string>

namespace stirredbox {

constexpr double kOmega = 2.0;  // rad/s about +z through the origin

// Writes the model as `model.step` in `folder`; false when it cannot.
bool WriteModel(const std::filesystem::path& folder);
// The project text: the region of body "Region", a torque goal "Torque"
// about z on the paddle's faces, and the iteration limit, which ends the
// run (the torque's criterion is too fine to be met first).
std::string ProjectText(int iterations);

}  // namespace stirredbox
