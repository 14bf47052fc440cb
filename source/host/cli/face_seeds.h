// Start points on a model face for `tevlor trajectories --from-face`: the
// face through a point, found as a face's "at" in the project file finds
// it, and seeds spread over its triangles by area (kept apart from the
// results library's binding, whose Windows names clash with the modelling
// kernel's).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tevlor {

// A seed on a face with the unit normal of its triangle (out of the
// face's body) and that triangle's centre.
struct SFaceSeed {
  std::array<double, 3> point;
  std::array<double, 3> normal;
  std::array<double, 3> centre;
};

// `count` seeds on triangles (9 floats each): seed k lies in the triangle
// that holds the area fraction (k + 1/2) / count of the triangles taken in
// order; inside it, the square root of the remaining fraction gives the
// distance from the first corner and the golden-ratio sequence the place
// across, and that point is drawn halfway to the triangle's centre. The
// same triangles always give the same seeds. Empty when the triangles
// have no area.
std::vector<SFaceSeed> StratifiedSeeds(const std::vector<float>& triangles, int32_t count);

enum class EFaceSeeds { kDone, kNoProject, kNoFace };

// The seeds on the face through `at` of the project in `folder`; the
// reason in `error` when the folder holds no project that opens or its
// model has no face there.
EFaceSeeds FaceSeeds(const std::string& folder, const std::array<double, 3>& at, int32_t count,
                     std::vector<SFaceSeed>* seeds, std::string* error);

// What lies at a point of the loaded field: -1 no cell, 1 a cell with a
// fluid part, 0 another cell; `box` gets the cell's box (x min, x max,
// y min, y max, z min, z max).
using PointLocator = std::function<int32_t(const double point[3], double box[6])>;

// A seed moves off its face by this share of its cell's smallest extent.
inline constexpr double kSeedShift = 0.01;
// How many times a seed that is not in the fluid is drawn halfway to its
// triangle's centre before it is given up (the last try lies within 1/64
// of the way from the centre).
inline constexpr int kSeedPulls = 6;

// The seeds moved into the fluid: off the face along its normal (out of
// the face's body first, then into it) by kSeedShift of the smallest
// extent of the cell there. A seed in the fluid on neither side is drawn
// halfway to its triangle's centre and tried again, up to kSeedPulls
// times; one that never reaches the fluid is dropped with a warning on
// standard error. `diagonal` is the domain's.
std::vector<std::array<double, 3>> SeedsInFluid(const std::vector<SFaceSeed>& seeds, const PointLocator& where,
                                                double diagonal);

}  // namespace tevlor
