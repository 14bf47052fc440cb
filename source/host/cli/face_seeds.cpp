// Start points on a model face (see face_seeds.h).
#include "host/cli/face_seeds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "host/addin/project_file.h"
#include "host/cli/host_module.h"

namespace tevlor {

namespace {

// The fractional part of k times this spreads the seeds across their
// triangles without clustering.
constexpr double kGoldenFraction = 0.6180339887498949;
// A seed's place in its triangle is drawn halfway to the triangle's
// centre, so that no seed lies on the face's rim, where the cells cut by
// the neighbouring wall may hold it in the solid.
constexpr double kInset = 0.5;

std::array<double, 3> Corner(const std::vector<float>& t, size_t triangle, int corner) {
  const size_t at = 9 * triangle + 3 * size_t(corner);
  return {double(t[at]), double(t[at + 1]), double(t[at + 2])};
}

// Twice the area and the unit normal of a triangle.
double Measure(const std::vector<float>& t, size_t triangle, std::array<double, 3>* normal) {
  const auto a = Corner(t, triangle, 0), b = Corner(t, triangle, 1), c = Corner(t, triangle, 2);
  const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  const std::array<double, 3> n = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (normal != nullptr && length > 0) *normal = {n[0] / length, n[1] / length, n[2] / length};
  return length;
}

}  // namespace

std::vector<SFaceSeed> StratifiedSeeds(const std::vector<float>& triangles, int32_t count) {
  const size_t n = triangles.size() / 9;
  std::vector<double> areas(n);
  double total = 0;
  for (size_t i = 0; i < n; ++i) total += areas[i] = Measure(triangles, i, nullptr);
  std::vector<SFaceSeed> seeds;
  if (!(total > 0) || count <= 0) return seeds;
  size_t t = 0;
  double before = 0;  // the area of the triangles ahead of t
  for (int32_t k = 0; k < count; ++k) {
    const double target = (k + 0.5) / count * total;
    while (t + 1 < n && (areas[t] <= 0 || before + areas[t] <= target)) before += areas[t++];
    const double u = areas[t] > 0 ? std::clamp((target - before) / areas[t], 0.0, 1.0) : 0.0;
    const double across = std::fmod((k + 0.5) * kGoldenFraction, 1.0);
    const double a = std::sqrt(u);
    const auto p = Corner(triangles, t, 0), q = Corner(triangles, t, 1), r = Corner(triangles, t, 2);
    SFaceSeed seed{};
    for (size_t c = 0; c < 3; ++c) {
      seed.centre[c] = (p[c] + q[c] + r[c]) / 3;
      const double point = (1 - a) * p[c] + a * (1 - across) * q[c] + a * across * r[c];
      seed.point[c] = seed.centre[c] + kInset * (point - seed.centre[c]);
    }
    Measure(triangles, t, &seed.normal);
    seeds.push_back(seed);
  }
  return seeds;
}

EFaceSeeds FaceSeeds(const std::string& folder, const std::array<double, 3>& at, int32_t count,
                     std::vector<SFaceSeed>* seeds, std::string* error) {
  std::error_code missing;
  if (!std::filesystem::exists(std::filesystem::path(folder) / qvhost::kProjectFileName, missing)) {
    *error = "no project beside the file (" + folder + ")";
    return EFaceSeeds::kNoProject;
  }
  std::vector<float> triangles;
  const EFaceSeeds found = HostModule().faceTriangles(folder, at, &triangles, error);
  if (found == EFaceSeeds::kDone) *seeds = StratifiedSeeds(triangles, count);
  return found;
}

namespace {

// The seed's point moved off the face along the normal (out of the face's
// body first, then into it) by kSeedShift of the smallest extent of the
// cell there, when that lies in the fluid.
bool ShiftedIntoFluid(const std::array<double, 3>& point, const std::array<double, 3>& normal,
                      const PointLocator& where, double diagonal, std::array<double, 3>* out) {
  for (double side : {1.0, -1.0}) {
    // A seed on the mesh's edge lies in no cell: the cell just inside
    // gives the extent.
    double box[6] = {};
    std::array<double, 3> probe = point;
    if (where(probe.data(), box) < 0) {
      for (size_t c = 0; c < 3; ++c) probe[c] = point[c] + side * 1e-9 * diagonal * normal[c];
      if (where(probe.data(), box) < 0) continue;
    }
    const double extent = std::min({box[1] - box[0], box[3] - box[2], box[5] - box[4]});
    std::array<double, 3> q{};
    for (size_t c = 0; c < 3; ++c) q[c] = point[c] + side * kSeedShift * extent * normal[c];
    double unused[6] = {};
    if (where(q.data(), unused) == 1) {
      *out = q;
      return true;
    }
  }
  return false;
}

}  // namespace

std::vector<std::array<double, 3>> SeedsInFluid(const std::vector<SFaceSeed>& seeds, const PointLocator& where,
                                                double diagonal) {
  std::vector<std::array<double, 3>> out;
  for (size_t k = 0; k < seeds.size(); ++k) {
    const SFaceSeed& s = seeds[k];
    // A seed near the face's rim may lie where a cut cell's plane, which
    // only approximates the walls meeting at the rim, holds the solid: the
    // seed is then drawn toward its triangle's centre, halving the way
    // left each time, and stays on the face.
    std::array<double, 3> point = s.point, placed{};
    bool found = false;
    for (int pull = 0; pull <= kSeedPulls && !found; ++pull) {
      found = ShiftedIntoFluid(point, s.normal, where, diagonal, &placed);
      for (size_t c = 0; c < 3; ++c) point[c] = 0.5 * (point[c] + s.centre[c]);
    }
    if (found) {
      out.push_back(placed);
    } else {
      std::fprintf(stderr, "tevlor: warning: seed %zu at %g,%g,%g is not in the fluid; dropped\n", k, s.point[0],
                   s.point[1], s.point[2]);
    }
  }
  return out;
}

}  // namespace tevlor
