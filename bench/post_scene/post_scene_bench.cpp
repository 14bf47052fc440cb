// The channel's mesh display with all five switches (every leaf cell as
// box edges) in a 1000 x 1000 window surface, three ways:
//   - BM_SceneRenderThread: the scene's regeneration compiles the mesh list
//     on the view's render thread (sharing lists with the view), then the
//     view calls the list;
//   - BM_SceneOnCaller: the same with sharing refused (QV_GFX_SHARE_LISTS=0),
//     so the list is compiled on the calling thread;
//   - BM_PlainLoop: the same cells asked of the results library and their
//     edges drawn in immediate mode into the same surface, no list;
//   - BM_Repaint: the view calling the compiled list only;
//   - BM_Compile*: the regeneration alone (the list compiled, not called).
// Every row ends with glFinish, so the figures include the rasterizing.
// The results file comes from POST_SCENE_FLD (run.sh makes it with
// `tevlor run` on a copy of examples/channel).
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "post_view_doc.h"
#include "post/plots/CQVPostMeshPlot.h"
#include "post/render/CGLRenderThread.h"
#include "post/render/COpenGL.h"
#include "post/render/ModelView.h"
#include "viewer/cell_records.h"

namespace {

constexpr int kSize = 1000;

// A post document with the channel's results and one model view drawing
// into a window surface of its own.
class SceneSetup : public benchsupport::ResultsViewSetup {
 public:
  bool Open() {
    if (!OpenView("POST_SCENE_FLD", kSize)) return false;
    CQVPostMeshPlot& mesh = view_->MeshDisplay();
    link_->GetDomainBox(mesh.domainBox);
    mesh.cellSwitch0 = mesh.cellSwitch1 = mesh.cellSwitch2 = mesh.cellSwitch3 = mesh.cellSwitch4 = 1;
    view_->DisplayMap(kMeshMap)[kMeshFeatureName].hidden = 0;
    return true;
  }
  void Close() { CloseView(); }
  // Looks at the domain box from +z, filling the surface.
  void Project() {
    wglMakeCurrent(dc_, context_);
    const double* b = view_->MeshDisplay().domainBox;
    glViewport(0, 0, kSize, kSize);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(b[0], b[1], b[2], b[3], -b[5] - 1.0, -b[4] + 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  void Regenerate() {
    view_->DisplayMap(kMeshMap)[kMeshFeatureName].rebuild = 1;
    doc_->m_scene.GLRegenerate6(view_.get());
  }
  void CallList() {
    Project();
    glCallList(view_->DisplayMap(kMeshMap)[kMeshFeatureName].list);
    glFinish();
  }
  // The same cells from the library (the five switches' requests), all
  // their edges in one immediate-mode line batch.
  int64_t PlainDraw() {
    Project();
    int64_t cells = 0;
    const CQVPostMeshPlot& mesh = view_->MeshDisplay();
    struct SFilter {
      int32_t useKind, kind, wall30;
    };
    for (const SFilter& f : {SFilter{1, 0, 0}, SFilter{1, -1, 0}, SFilter{1, 1, 0}, SFilter{0, 1, 1}, SFilter{1, 2, 0}}) {
      GET_BRICKS request{};
      request.filter.use_box = 1;
      std::copy(mesh.domainBox, mesh.domainBox + 6, request.filter.box);
      request.filter.use_kind = f.useKind;
      request.filter.kind = f.kind;
      request.filter.fluid_wall30 = f.wall30;
      link_->Get_bricks(&request);
      glColor3f(0, 0, 1);
      glBegin(GL_LINES);
      for (int32_t i = 0; i < request.count; ++i) {
        const double* b = request.boxes[i].bounds;  // x min, x max, y min, ...
        for (int axis = 0; axis < 3; ++axis)
          for (int k = 0; k < 4; ++k) {
            double p[3];
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            p[u] = b[2 * u + (k & 1)];
            p[v] = b[2 * v + (k >> 1)];
            p[axis] = b[2 * axis];
            glVertex3d(p[0], p[1], p[2]);
            p[axis] = b[2 * axis + 1];
            glVertex3d(p[0], p[1], p[2]);
          }
      }
      glEnd();
      cells += request.count;
      link_->free_Get_bricks(&request);
    }
    glFinish();
    return cells;
  }
};

// The regeneration (the list compiled) and, with `call`, the view calling
// the new list: the scene's whole path from a changed mesh display to the
// picture.
void Scene(benchmark::State& state, bool share, bool call) {
  setenv("QV_GFX_SHARE_LISTS", share ? "1" : "0", 1);
  SceneSetup s;
  if (!s.Open()) {
    state.SkipWithError("no results: set POST_SCENE_FLD");
    return;
  }
  // The view's first regeneration starts its render thread (with sharing
  // refused, after the thread's wait for a shared context): not timed.
  s.Regenerate();
  for (auto _ : state) {
    s.Regenerate();
    if (call) s.CallList();
  }
  const auto counters = s.view_->m_renderThread != nullptr ? s.view_->m_renderThread->Counters()
                                                           : SRenderThreadCounters{};
  state.counters["shared"] = counters.shared ? 1 : 0;
  state.counters["on_caller"] = counters.on_caller;
  s.Close();
  unsetenv("QV_GFX_SHARE_LISTS");
}

void BM_SceneRenderThread(benchmark::State& state) { Scene(state, true, true); }
void BM_SceneOnCaller(benchmark::State& state) { Scene(state, false, true); }
void BM_CompileRenderThread(benchmark::State& state) { Scene(state, true, false); }
void BM_CompileOnCaller(benchmark::State& state) { Scene(state, false, false); }

void BM_PlainLoop(benchmark::State& state) {
  SceneSetup s;
  if (!s.Open()) {
    state.SkipWithError("no results: set POST_SCENE_FLD");
    return;
  }
  int64_t cells = 0;
  for (auto _ : state) cells = s.PlainDraw();
  state.counters["cells"] = static_cast<double>(cells);
  s.Close();
}

void BM_Repaint(benchmark::State& state) {
  SceneSetup s;
  if (!s.Open()) {
    state.SkipWithError("no results: set POST_SCENE_FLD");
    return;
  }
  s.Regenerate();
  for (auto _ : state) s.CallList();
  s.Close();
}

BENCHMARK(BM_SceneRenderThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SceneOnCaller)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CompileRenderThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CompileOnCaller)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Repaint)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
