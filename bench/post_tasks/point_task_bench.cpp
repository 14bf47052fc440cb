// The point-parameter task's evaluation, 10^4 points x every parameter of
// the results, on the fixture field (the unit cube in 16^3 cells, one
// results set):
//   - BM_PointTask: CPointParamsThread's mode 0 on a document (the whole
//     step: the parameter list, the request, the library's evaluation, the
//     rows, the feature's registration);
//   - BM_PlainLoop: the results library's get_Point_Value called directly
//     on batches of 1000 points with the same parameters and flags;
//   - BM_TevlorProbe: `tevlor probe FILE --at ... --param ...` with the
//     same points and parameters in one call (a process of its own, which
//     also loads the file: the load is timed once, BM_TevlorProbeLoad, with
//     one point, and the counters give both).
// items_per_second counts point x parameter values.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/wtext.h"
#include "post/core/FieldLink.h"
#include "post/document/cdoc.h"
#include "post/document/results_fixture.h"
#include "post/plots/CDataViewObject.h"
#include "post/plots/CQVPostPointParamsPlot.h"
#include "post/tasks/CPointParamsThread.h"
#include "support/field_fixture.h"
#include "viewer/point_value_records.h"

extern char** environ;

namespace {

constexpr int kPoints = 10000;
constexpr int kBatch = 1000;

class PointSetup : public qvtest::ResultsDocTest {
 public:
  void TestBody() override {}
  bool Open() {
    SetUp();
    testsupport::SFieldSetup setup = testsupport::default_field();
    setup.cells[0] = setup.cells[1] = setup.cells[2] = 16;
    file_ = testsupport::write_field_file(folder_ + "/cube.fld", setup);
    if (file_.empty() || Load(file_) != S_OK) return false;
    feature_ = CreatePostFeature<CQVPostPointParamsPlot>();
    feature_->SetDoc(doc_);
    CPointParamsDataView* set = CPointParamsDataView::CreateObject();
    set->name = doc_->GetLoadedPath();
    feature_->AddCalculator(set);
    // Points spread over the cube by a fixed linear congruential walk.
    uint32_t state = 12345;
    auto next = [&] {
      state = state * 1664525u + 1013904223u;
      return 0.02 + 0.96 * static_cast<double>(state >> 8) / 16777216.0;
    };
    CPointParamsThread locate(doc_, feature_, CPointParamsThread::kEvaluate);
    while (feature_->pointItems.size() < kPoints) {
      const double p[3] = {next(), next(), next()};
      locate.AddLocatedPoint(p);
    }
    CPointParamsThread::EvaluatedParameters(doc_, &keys_, &names_);
    for (const CPointItem* item : feature_->pointItems) {
      points_.insert(points_.end(), item->position, item->position + 3);
      flags_.push_back(CPointParamsThread::RequestFlag(item->regionCode, 0));
    }
    return !keys_.empty();
  }
  void Close() {
    if (feature_ != nullptr) feature_->Release();
    TearDown();
  }
  CDoc* doc() { return doc_; }
  CFieldLink* link() { return link_; }

  std::string file_;
  CQVPostPointParamsPlot* feature_ = nullptr;
  std::vector<std::wstring> keys_, names_;
  std::vector<double> points_;
  std::vector<int32_t> flags_;
};

PointSetup* Setup() {
  static PointSetup* setup = [] {
    auto* s = new PointSetup;
    if (!s->Open()) {
      s->Close();
      delete s;
      return static_cast<PointSetup*>(nullptr);
    }
    return s;
  }();
  return setup;
}

int64_t Values(const PointSetup& s) { return static_cast<int64_t>(kPoints) * static_cast<int64_t>(s.keys_.size()); }

void BM_PointTask(benchmark::State& state) {
  PointSetup* s = Setup();
  if (s == nullptr) return state.SkipWithError("the fixture field did not load");
  for (auto _ : state) {
    CPointParamsThread task(s->doc(), s->feature_, CPointParamsThread::kEvaluate);
    benchmark::DoNotOptimize(task.Run());
  }
  state.SetItemsProcessed(state.iterations() * Values(*s));
  state.counters["parameters"] = static_cast<double>(s->keys_.size());
}
BENCHMARK(BM_PointTask)->Unit(benchmark::kMillisecond);

void BM_PlainLoop(benchmark::State& state) {
  PointSetup* s = Setup();
  if (s == nullptr) return state.SkipWithError("the fixture field did not load");
  std::vector<std::u16string> ids;
  for (const std::wstring& k : s->keys_) ids.push_back(qv::to_utf16(k));
  std::vector<const char16_t*> items;
  for (const auto& id : ids) items.push_back(id.c_str());
  double sum = 0.0;
  for (auto _ : state) {
    for (int first = 0; first < kPoints; first += kBatch) {
      POINT_VALUE request{};
      request.points = s->points_.data() + 3 * first;
      request.point_flags = s->flags_.data() + first;
      request.n_points = kBatch;
      request.param_ids.items = items.data();
      request.param_ids.count = static_cast<int32_t>(items.size());
      if (s->link()->get_Point_Value(&request) == 1) sum += request.result_val[0];
      s->link()->FREE_Point_Value(&request);
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * Values(*s));
}
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMillisecond);

// Runs tevlor with the arguments, its output thrown away; false when it
// did not end with 0.
bool RunTevlor(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  return spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> ProbeArgs(const PointSetup& s, int points) {
  std::vector<std::string> args{TEVLOR_BIN, "probe", s.file_};
  char text[96];
  for (int i = 0; i < points; ++i) {
    std::snprintf(text, sizeof text, "%.17g,%.17g,%.17g", s.points_[3 * i], s.points_[3 * i + 1], s.points_[3 * i + 2]);
    args.insert(args.end(), {"--at", text});
  }
  for (const std::wstring& name : s.names_) args.insert(args.end(), {"--param", qv::to_utf8(name)});
  return args;
}

void BM_TevlorProbe(benchmark::State& state) {
  PointSetup* s = Setup();
  if (s == nullptr) return state.SkipWithError("the fixture field did not load");
  const std::vector<std::string> args = ProbeArgs(*s, kPoints);
  for (auto _ : state)
    if (!RunTevlor(args)) return state.SkipWithError("tevlor probe failed");
  state.SetItemsProcessed(state.iterations() * Values(*s));
}
BENCHMARK(BM_TevlorProbe)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_TevlorProbeLoad(benchmark::State& state) {
  PointSetup* s = Setup();
  if (s == nullptr) return state.SkipWithError("the fixture field did not load");
  const std::vector<std::string> args = ProbeArgs(*s, 1);
  for (auto _ : state)
    if (!RunTevlor(args)) return state.SkipWithError("tevlor probe failed");
}
BENCHMARK(BM_TevlorProbeLoad)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
