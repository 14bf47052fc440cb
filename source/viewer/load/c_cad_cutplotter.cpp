// Triangle walk of plots on model faces; see c_cad_cutplotter.h.
#include "viewer/load/c_cad_cutplotter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/mesh/3d_mesh.h"
#include "common/runtime/m_alloc.h"
#include "common/runtime/mem_owners.h"
#include "viewer/load/w_main.h"

namespace {

// Turns a triangle list into a welded surface and feeds the bricks its triangles cross to the
// caller's steps. Both loaders copy the corners into a temporary table of doubles, from which the
// connector is built and the extents are measured. Walk then picks the order and runs
// ProcessTriangle, which drives the scanner. The fourth double of a connector vertex is the shared
// mark: the steps may set it in SetTriangle, and the neighbour passes read it. A load and the
// setting of steps must come before Walk.
constexpr float kFloatEps = 1.1920929e-07f;

float largest_extent(const float* size) { return size[3]; }

// Marks t done and runs it; false when processing failed.
bool take(CCadCutTriangles* walk, uint8_t* done, int32_t t) {
  // Marked before the run, so a triangle is processed at most once in a walk.
  done[t] = 1;
  return walk->ProcessTriangle(t) == 1;
}

// Step 3: triangles next to a marked vertex, in passes until one finds
// none; the count of triangles still to do comes back in *left.
bool walk_neighbours(CCadCutTriangles* walk, uint8_t* done, int32_t* left) {
  // Processing may mark vertices that an earlier triangle shares, hence the repeated passes. In a
  // chain 0-1-2 started from 2, the first pass takes 1, the second takes 0 and the third finds
  // nothing. The last pass changes no marks, so its count in *left is exact.
  for (;;) {
    int32_t processed = 0;
    *left = 0;
    for (int32_t t = 0; t < walk->count; ++t) {
      if (done[t]) continue;
      double* v[3];
      if (!walk->connector.GetTriangle(t, v)) return false;
      if (v[0][3] == 0.0 && v[1][3] == 0.0 && v[2][3] == 0.0) {
        ++*left;
        continue;
      }
      if (!take(walk, done, t)) return false;
      ++processed;
    }
    if (processed == 0) return true;
  }
}

}  // namespace

void largest_base_widths(double widths[3]) {
  for (int a = 0; a < 3; ++a) {
    widths[a] = 0.0;
    // An axis has nBase + 1 planes, so i + 1 stays in range; planes at 0, 1 and 3 give 2. An axis
    // without planes keeps width 0, which makes Walk treat any triangle with an extent along it as
    // huge.
    for (int32_t i = 0; BasePlanes[a] != nullptr && i < nBase[a]; ++i)
      widths[a] = std::max(widths[a], BasePlanes[a][i + 1] - BasePlanes[a][i]);
  }
}

// The count is left as it was, so a new load has to follow before the next Walk, which reads
// tr_size.
void CCadCutTriangles::Free() {
  connector.Free();
  scanner.Clear();
  m_free(&tr_size);
}

int32_t CCadCutTriangles::ComputeSizes(const double* tr) {
  tr_size = static_cast<float*>(m_malloc(uint32_t(count) * 4u * sizeof(float), mem__c_cad_cutplotter__tr_size));
  if (tr_size == nullptr) return 0;
  for (int32_t t = 0; t < count; ++t) {
    const double* c = tr + 9 * t;
    float* size = tr_size + 4 * t;
    for (int a = 0; a < 3; ++a) {
      // The largest of the three pairwise distances is the side of the bounding box: corners at 0,
      // 2 and 5 give 5.
      const double d = std::max({std::fabs(c[3 + a] - c[a]), std::fabs(c[6 + a] - c[a]), std::fabs(c[6 + a] - c[3 + a])});
      size[a] = static_cast<float>(d);
    }
    size[3] = std::max({size[0], size[1], size[2]});
  }
  return 1;
}

// Connects the triangles and measures them; `tr` is freed here.
int32_t CCadCutTriangles::LoadDoubles(double* tr) {
  const int32_t built = connector.Build(tr, count);
  const int32_t sized = built ? ComputeSizes(tr) : 0;
  m_free(&tr);
  return built && sized ? 1 : 0;
}

int32_t CCadCutTriangles::Load(SCadTriangleTable* table) {
  Free();
  // The table is kept by pointer and written to during the walk, so it must outlive it.
  source = table;
  count = table != nullptr ? table->count : 0;
  scanMode = table != nullptr && table->mode == 1 ? 1 : 0;
  if (count <= 0) return 1;
  auto* tr = static_cast<double*>(m_malloc(uint32_t(count) * 9u * sizeof(double), mem__c_cad_cutplotter__tr));
  if (tr == nullptr) return 0;
  for (int32_t t = 0; t < count; ++t)
    for (int i = 0; i < 9; ++i) tr[9 * t + i] = table->records[t].corners[i];
  return LoadDoubles(tr);
}

int32_t CCadCutTriangles::LoadFloats(const float* list, int32_t mode) {
  Free();
  // The vertex count is stored as a float, and the integer division drops an incomplete triangle:
  // 7 vertices give 2 triangles.
  count = list != nullptr ? static_cast<int32_t>(list[0]) / 3 : 0;
  scanMode = mode == 1 ? 1 : 0;
  if (count <= 0) return 1;
  auto* tr = static_cast<double*>(m_malloc(uint32_t(count) * 9u * sizeof(double), mem__c_cad_cutplotter__tr));
  if (tr == nullptr) return 0;
  for (int32_t i = 0; i < 9 * count; ++i) tr[i] = list[1 + i];
  return LoadDoubles(tr);
}

int32_t CCadCutTriangles::ProcessTriangle(int32_t t) {
  if (steps == nullptr) {
    report_not_built("CCadCutTriangles::ProcessTriangle");
    return 0;
  }
  double* v[3];
  if (!connector.GetTriangle(t, v)) return 0;
  // Three of the four doubles are copied per vertex; the mark stays behind in the connector's
  // record.
  for (int c = 0; c < 3; ++c) std::memcpy(current + 3 * c, v[c], 3 * sizeof(double));
  if (plotBuilder) steps->SetTriangle(t, v);
  const bool started = scanner.Start(current);
  // The record receives the corners as the connector holds them, and is flagged as processed even
  // when the scanner finds no start.
  if (plotBuilder && source != nullptr && t < source->count) {
    SCadTriangleRecord& record = source->records[t];
    record.processed = 1;
    for (int i = 0; i < 9; ++i) record.corners[i] = static_cast<float>(current[i]);
    record.kind = kind;
  }
  // A triangle the scanner cannot start on sends no bricks but is no failure, and the builder's
  // finishing step still runs for it.
  while (started && scanner.Next())
    if (!steps->Brick(*scanner.current)) return 0;
  if (plotBuilder && !steps->Finish(scanner)) return 0;
  return 1;
}

int32_t CCadCutTriangles::Walk() {
  if (count <= 0) return 1;
  auto* done = static_cast<uint8_t*>(m_malloc(uint32_t(count), mem__c_arrays__arr));
  if (done == nullptr) return 0;
  std::memset(done, 0, size_t(count));
  double widths[3];
  largest_base_widths(widths);
  bool ok = true;
  // Triangles with practically no extent are marked done unprocessed, which also keeps them out of
  // the count of those left.
  for (int32_t t = 0; t < count; ++t)
    if (largest_extent(tr_size + 4 * t) < kFloatEps) done[t] = 1;
  for (int32_t t = 0; t < count && ok; ++t) {
    const float* size = tr_size + 4 * t;
    // Huge means longer than two of the widest cells along some axis: with a width of 0.5, an
    // extent of 1.2 qualifies.
    const bool huge = size[0] > 2 * widths[0] || size[1] > 2 * widths[1] || size[2] > 2 * widths[2];
    if (!done[t] && huge) ok = take(this, done, t);
  }
  int32_t left = 0;
  // When no marked neighbour remains, a new start is made from the largest triangles left. With
  // sizes 10, 9 and 7 the limit is 8, so 10 and 9 run now and 7 waits for the next neighbour
  // passes. The largest one exceeds its own limit, so each round makes progress and the loop ends.
  while (ok && (ok = walk_neighbours(this, done, &left)) && left > 0) {
    float largest = 0.0f;
    for (int32_t t = 0; t < count; ++t)
      if (!done[t]) largest = std::max(largest, largest_extent(tr_size + 4 * t));
    for (int32_t t = 0; t < count && ok; ++t)
      if (!done[t] && largest_extent(tr_size + 4 * t) > 0.8f * largest) ok = take(this, done, t);
  }
  scanner.Clear();
  m_free(&done);
  return ok ? 1 : 0;
}
