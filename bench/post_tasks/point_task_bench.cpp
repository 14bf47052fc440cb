// The point-parameter task's evaluation, 10^4 points x every parameter of
// the results, on the fixture field (the unit cube in 16^3 cells, one
// results set):
//   - BM_PointTask: CPointParamsThread's mode 0 on a document (the whole
//     step: the parameter list, the request, the library's evaluation, the
//     rows, the feature's registration);
//   - BM_PlainLoop: the results library's get_Point_Value called directly
//     on batches of 1000 points with the same parameters and flags;
//   - BM_TevlorProbe: `tevlor probe FILE --at ... --param ...` with the
//     same points in one call, asking the parameters the verb knows by
//     name (the catalogue's; the results' fluid-specific and wall
//     parameters are not among them): a process of its own, which also
//     loads the file, so BM_TevlorProbeLoad times that with one point.
// items_per_second counts point x parameter values of each program's own
// parameter count (the counter `parameters`), per second of wall time.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>

#include <chrono>
#include <cwctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/flowpar/fpar_catalogue.h"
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
BENCHMARK(BM_PointTask)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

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
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Runs tevlor with the arguments, its output thrown away; false when it
// did not end with 0 or 1 (the probe's 1: a parameter has no value at
// some point, as the wall parameters away from walls).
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
  return spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) <= 1;
}

bool SameText(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  return true;
}

// The catalogue's name of a parameter key; empty when it has none.
std::wstring CatalogueName(const std::wstring& key) {
  for (const SFparDesc* table : {FparScalarTable, FparVectorTable})
    for (const SFparDesc* row = table; row->name != nullptr; ++row)
      if (row->guid != nullptr && SameText(row->guid, key)) return row->name;
  return std::wstring();
}

// The catalogue's names of the evaluated parameters that have one.
std::vector<std::wstring> ProbeNames(const PointSetup& s) {
  std::vector<std::wstring> names;
  for (const std::wstring& key : s.keys_)
    if (const std::wstring name = CatalogueName(key); !name.empty()) names.push_back(name);
  return names;
}

std::vector<std::string> ProbeArgs(const PointSetup& s, int points) {
  std::vector<std::string> args{TEVLOR_BIN, "probe", s.file_};
  char text[96];
  for (int i = 0; i < points; ++i) {
    std::snprintf(text, sizeof text, "%.17g,%.17g,%.17g", s.points_[3 * i], s.points_[3 * i + 1], s.points_[3 * i + 2]);
    args.insert(args.end(), {"--at", text});
  }
  for (const std::wstring& name : ProbeNames(s)) args.insert(args.end(), {"--param", qv::to_utf8(name)});
  return args;
}

void BM_TevlorProbe(benchmark::State& state) {
  PointSetup* s = Setup();
  if (s == nullptr) return state.SkipWithError("the fixture field did not load");
  const std::vector<std::string> args = ProbeArgs(*s, kPoints);
  for (auto _ : state)
    if (!RunTevlor(args)) return state.SkipWithError("tevlor probe failed");
  const size_t parameters = ProbeNames(*s).size();
  state.SetItemsProcessed(state.iterations() * kPoints * static_cast<int64_t>(parameters));
  state.counters["parameters"] = static_cast<double>(parameters);
}
BENCHMARK(BM_TevlorProbe)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_TevlorProbeLoad(benchmark::State& state) {
  PointSetup* s = Setup();
  if (s == nullptr) return state.SkipWithError("the fixture field did not load");
  const std::vector<std::string> args = ProbeArgs(*s, 1);
  for (auto _ : state)
    if (!RunTevlor(args)) return state.SkipWithError("tevlor probe failed");
}
BENCHMARK(BM_TevlorProbeLoad)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
