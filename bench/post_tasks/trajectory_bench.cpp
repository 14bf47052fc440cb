// The flow-trajectory display against the trajectories verb's own loop:
//   - BM_TrajectoryDisplay/STYLE: COpenGL::SetStreamCoordinates4 of a plot
//     of N starts on the pipe's inlet plane into a display list (batches of
//     ten through the document's results library, the trajectory table
//     beside the project, the drawing in STYLE 0, 1 or 5);
//   - BM_VerbLoop: what `tevlor trajectories` does with the same starts:
//     the same library export on batches of ten with the same options, the
//     trajectories read and released, nothing drawn.
// Counters: points traced per second (items_per_second) and, for the
// display, vertices emitted per point (the drawing's cost by style).
// The results file comes from POST_TRAJ_FLD (run.sh solves a copy of
// examples/pipe); the starts lie on z = POST_TRAJ_Z (0.005 by default)
// across the inlet.
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/results/flowpath_records.h"
#include "post/core/FieldLink.h"
#include "post/document/cdoc.h"
#include "post/plots/CQVPostFlowTrajPlot.h"
#include "post/render/COpenGL.h"
#include "post/render/ModelView.h"
#include "post/render/TrajectoryDisplay.h"
#include "post_view_doc.h"

namespace {

constexpr int kStarts = 100;

// kStarts points on a ring of radius 0.003 around the pipe's axis.
std::vector<double> Starts() {
  const char* z = std::getenv("POST_TRAJ_Z");
  const double at = z != nullptr ? std::atof(z) : 0.005;
  std::vector<double> points;
  for (int k = 0; k < kStarts; ++k) {
    const double a = 2.0 * M_PI * k / kStarts, r = 0.003 * (0.3 + 0.7 * (k % 7) / 6.0);
    points.insert(points.end(), {r * std::cos(a), r * std::sin(a), at});
  }
  return points;
}

class CTrajectorySetup : public benchsupport::ResultsViewSetup {
 public:
  CDoc* Doc() const { return doc_; }
};

// A document with the results loaded and its view, for one benchmark run.
struct SOpened {
  CTrajectorySetup setup;
  bool open = setup.OpenView("POST_TRAJ_FLD", 64);
  ~SOpened() { setup.CloseView(); }
};

CQVPostFlowTrajPlot* Plot(CDoc* doc, int32_t style) {
  CQVPostPlot* found = nullptr;
  const std::wstring name = L"bench" + std::to_wstring(style);
  if (doc->MapOfKind(4)->Lookup(name, &found)) return dynamic_cast<CQVPostFlowTrajPlot*>(found);
  auto* plot = CreatePostFeature<CQVPostFlowTrajPlot>();
  plot->identifier = plot->name = name;
  plot->SetDoc(doc);
  plot->PutSourceMode(1);
  const std::vector<double> starts = Starts();
  for (size_t k = 0; k < starts.size(); k += 3) {
    LONG index = 0;
    plot->AddPointItem(&starts[k], 0, &index);
  }
  plot->drawStyle = style;
  plot->scale = 0.0005;
  plot->trajOption = 1;  // forward, as the verb
  plot->trajValue1 = 1.0;
  plot->trajValue2 = 3600.0;
  doc->MapOfKind(4)->SetAt(name, plot);
  return plot;
}

// Vertices of every kind counted by a display list compiled from the
// drawing: the feedback buffer of one replay.
int64_t VerticesOf(GLuint list) {
  std::vector<GLfloat> buffer(1 << 24);
  glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D, buffer.data());
  glRenderMode(GL_FEEDBACK);
  glCallList(list);
  const GLint n = glRenderMode(GL_RENDER);
  int64_t vertices = 0;
  for (GLint i = 0; i < n;) {
    const auto token = static_cast<GLint>(buffer[static_cast<size_t>(i)]);
    if (token == GL_POLYGON_TOKEN) {
      const auto count = static_cast<GLint>(buffer[static_cast<size_t>(i) + 1]);
      vertices += count, i += 2 + 3 * count;
    } else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
      vertices += 2, i += 7;
    } else if (token == GL_POINT_TOKEN) {
      vertices += 1, i += 4;
    } else {
      i += 2;
    }
  }
  return vertices;
}

int64_t TracedPoints(CDoc* doc, const std::vector<double>& starts, int64_t* trajectories) {
  CFieldLink* link = doc->GetFieldLink();
  int64_t points = 0;
  *trajectories = 0;
  for (size_t first = 0; first < starts.size() / 3; first += kTrajectoryBatch) {
    const int32_t n = std::min<int32_t>(kTrajectoryBatch, static_cast<int32_t>(starts.size() / 3 - first));
    std::vector<float> batch;
    for (size_t k = 3 * first; k < 3 * (first + n); ++k) batch.push_back(static_cast<float>(starts[k]));
    CTrajectoryRequest request;
    request.SetStarts(batch.data(), n);
    request.path.options.plane_normal[1] = 1.0;
    request.path.options.max_length = 1.0;
    request.path.options.max_time = 3600.0;
    request.path.options.flags = FP_FLAG_FORWARD | FP_FLAG_THIN;
    request.path.options.colour_param = -1;
    if (request.Trace(link->FlowPath_mt, link->FREE_FlowPath_mt) != 1) return -1;
    for (size_t k = 0; k < request.Count(); ++k) points += request.At(k).point_count;
    *trajectories += static_cast<int64_t>(request.Count());
  }
  return points;
}

void BM_TrajectoryDisplay(benchmark::State& state) {
  SOpened opened;
  CTrajectorySetup* setup = &opened.setup;
  if (!opened.open) {
    state.SkipWithError("POST_TRAJ_FLD names no results file that loads");
    return;
  }
  CDoc* doc = setup->Doc();
  CModelView* view = setup->view_.get();
  wglMakeCurrent(setup->dc_, setup->context_);
  CQVPostFlowTrajPlot* plot = Plot(doc, static_cast<int32_t>(state.range(0)));
  int64_t traced = 0;
  const int64_t points = TracedPoints(doc, Starts(), &traced);
  const GLuint list = glGenLists(1);
  for (auto _ : state) {
    glNewList(list, GL_COMPILE);
    const int drawn = doc->m_scene.SetStreamCoordinates4(plot->name, view);
    glEndList();
    if (drawn != 1) state.SkipWithError("the drawing failed");
  }
  state.SetItemsProcessed(state.iterations() * points);
  state.counters["points"] = static_cast<double>(points);
  state.counters["vertices_per_point"] = static_cast<double>(VerticesOf(list)) / static_cast<double>(points);
  glDeleteLists(list, 1);
}
BENCHMARK(BM_TrajectoryDisplay)->Arg(0)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VerbLoop(benchmark::State& state) {
  SOpened opened;
  CTrajectorySetup* setup = &opened.setup;
  if (!opened.open) {
    state.SkipWithError("POST_TRAJ_FLD names no results file that loads");
    return;
  }
  const std::vector<double> starts = Starts();
  int64_t points = 0, trajectories = 0;
  for (auto _ : state) points = TracedPoints(setup->Doc(), starts, &trajectories);
  state.SetItemsProcessed(state.iterations() * points);
  state.counters["points"] = static_cast<double>(points);
  state.counters["trajectories"] = static_cast<double>(trajectories);
}
BENCHMARK(BM_VerbLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
