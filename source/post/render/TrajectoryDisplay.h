// Flow trajectories on the screen: the trajectory request of one batch as
// the display, the animation and the trajectory output task build it, the
// glyph detail that the user's glyph resolution gives, and the drawing of
// one trajectory in the six styles (lines, bands, lines with arrows,
// arrows, spheres, pipes). The drawings emit immediate-mode OpenGL into
// whatever the caller has open; they never open a list.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/results/flowpath_records.h"
#include "viewer/fieldviewer_api.h"

class CModelView;

// The display styles of flow-trajectory and particle-study plots.
enum TrajectoryStyle : int32_t {
  kTrajectoryLines = 0,
  kTrajectoryBands = 1,
  kTrajectoryLinesWithArrows = 2,
  kTrajectoryArrows = 3,
  kTrajectorySpheres = 4,
  kTrajectoryPipes = 5,
};

// Start points per request.
inline constexpr int32_t kTrajectoryBatch = 10;

// One batch's request: the results library's record and the storage its
// pointers point into (start records, parameter identifiers, path file).
// The library's results are released with the request (FREE_FlowPath_mt of
// the library that traced it), on every path.
class CTrajectoryRequest {
 public:
  CTrajectoryRequest() = default;
  CTrajectoryRequest(const CTrajectoryRequest&) = delete;
  CTrajectoryRequest& operator=(const CTrajectoryRequest&) = delete;
  ~CTrajectoryRequest() { Release(); }

  // Start records of `points` (three floats each), `count` of them.
  void SetStarts(const float* points, int32_t count);
  // Points the record at the names and the path file; call after the last
  // change to either.
  void Bind();
  // Traces the batch; the library's answer (1 done).
  int32_t Trace(PFN_FlowPath_mt trace, PFN_FREE_FlowPath_mt release);
  // Hands the results back to the library and empties the name list.
  void Release();

  size_t Count() const { return path.trajectories != nullptr ? path.trajectories->size() : 0; }
  FP_TRAJECTORY& At(size_t k) { return (*path.trajectories)[k]; }
  const FP_TRAJECTORY& At(size_t k) const { return (*path.trajectories)[k]; }

  FLOW_PATH path{};
  std::vector<FP_START> starts;
  // The parameter-name list (the results' parameter identifiers).
  std::vector<std::wstring> parameterNames;
  std::wstring pathFile;
  // The plot's segment-animation setting (the library has no use for it).
  int32_t segments = 0;
  // Per trajectory, the animation's random phase and whether it is set.
  std::vector<float> phases;
  std::vector<uint8_t> phaseSet;

 private:
  std::vector<std::u16string> m_ids;
  std::vector<const char16_t*> m_idPointers;
  std::u16string m_pathFile16;
  PFN_FREE_FlowPath_mt m_release = nullptr;
};

// Every option of a new request zero, the name list empty (the start
// records, the count, the two file flags and the results are the
// caller's).
void InitTrajectoryRequest(CTrajectoryRequest* request);

// The glyph detail of a "GlyphResolution" value (clamped to 1..100 first):
// the facet count of pipes and arrows, 4 to 25, and the sphere detail, 1
// to 10.
struct STrajectoryGlyphDetail {
  int32_t facets = 6;
  int32_t sphereDetail = 2;
};
STrajectoryGlyphDetail TrajectoryGlyphDetail(int32_t resolution);
// The same for the user's setting.
STrajectoryGlyphDetail UserTrajectoryGlyphDetail();

// One trajectory as the drawing reads it. Lengths are needed by styles 2
// to 4; colours (three floats per point) only when colouring by parameter.
struct STrajectoryPoints {
  int32_t count = 0;
  const float* points = nullptr;
  const float* lengths = nullptr;
  const uint8_t* flags = nullptr;
  const float* colours = nullptr;
};

struct STrajectoryLook {
  int32_t style = kTrajectoryBands;
  double width = 1.0;
  float lineWidth = 2.0f;
  bool reversed = false;  // arrows point from each point to the one before
  STrajectoryGlyphDetail detail;
  // Detail of the sphere at a trajectory's last point (style 4).
  int32_t lastSphereDetail = 2;
};

// Draws one trajectory in its style; a style outside 0..5 draws nothing.
// Style 2 calls `rand` once per segment: the caller seeds it.
void DrawTrajectory(const STrajectoryPoints& trajectory, const STrajectoryLook& look);

// The line strips of styles 0 and 2, without the line width (a strip
// restarts at every point whose flag is 0).
void DrawTrajectoryLineStrips(const STrajectoryPoints& trajectory);

// The colours of a trajectory's points by the palette (three floats each):
// value i of the point is values[i * stride + index].
std::vector<float> TrajectoryColours(int32_t count, const double* values, int32_t stride, int32_t index,
                                     int32_t levels, int32_t kind, double minimum, double maximum);

// A ready trajectory of a particle study: row count, column names,
// column-major doubles (column c, row r at c * rows + r) and one
// continuity flag per row.
struct STrajectoryTable {
  int32_t rows = 0;
  std::vector<std::wstring> columns;
  std::vector<double> values;
  std::vector<uint8_t> flags;
  // The column of that name, case-insensitive, searched from the last
  // column down; -1 when absent.
  int32_t FindColumn(const std::wstring& name) const;
  const double* Column(int32_t c) const { return values.data() + static_cast<size_t>(c) * rows; }
};

// What the drawing of a particle study's tables reads of the study and
// the view.
struct SStudyTrajectoryDraw {
  std::wstring xName, yName, zName, lengthName;
  STrajectoryLook look;
  uint32_t colour = 0;
  bool colourByParameter = false;
  std::wstring colourParameter;
  int32_t levels = 30;
  int32_t paletteKind = 5;
  double minimum = 0.0, maximum = 0.0;
};

// Draws the study's trajectory tables: tables with fewer than 2 rows,
// without flags or without a coordinate column are skipped. The number of
// tables drawn.
int32_t DrawStudyTrajectories(const std::vector<STrajectoryTable>& tables, const SStudyTrajectoryDraw& draw);
