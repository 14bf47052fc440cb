// FlowPath_mt on the pool: a rigid rotation (u = -3y, v = 3x) in the box
// [-1,1] x [-1,1] x [0,0.25] of 16 x 16 x 2 cells, loaded in this process.
// One worker and eight give the same trajectories and the same file; a
// million threads asked start 64; a second call while one runs is refused
// and leaves the first intact; bad particle inputs are refused; a second
// call on a record replaces its trajectories.
#include "viewer/paths/w_flowpath_mt.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/flowpar/fpar_catalogue.h"
#include "common/flowpar/s_commonstruct.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "platform/win/wtext.h"
#include "support/field_fixture.h"
#include "common/results/flowpath_records.h"
#include "viewer/viewer_fixture.h"

extern "C" {
int32_t InitUserDLL3();
int32_t LoadFlowField(const void* path);
int32_t set_v_int_arr(int32_t index, int32_t value);
int32_t SetProjectData(IUnknown* project);
void FreeMemory();
}

namespace {

namespace fs = std::filesystem;

std::u16string PressureGuid() {
  for (const SFparDesc* row = FparScalarTable; row->name != nullptr; ++row)
    if (std::wstring(row->name) == L"Pressure" && row->guid != nullptr) return qv::to_utf16(row->guid);
  return {};
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string{std::istreambuf_iterator<char>(in), {}};
}

class FlowPathMt : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qv_fpmt_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    testsupport::SFieldSetup setup = testsupport::default_field();
    const int32_t cells[3] = {16, 16, 2};
    const double box[6] = {-1, 1, -1, 1, 0, 0.25};
    std::memcpy(setup.cells, cells, sizeof cells);
    std::memcpy(setup.box, box, sizeof box);
    const std::string field = testsupport::write_field_file((dir_ / "rotation.fld").string(), setup);
    ASSERT_FALSE(field.empty());
    project_ = new viewertest::FolderProject(dir_.string());
    SetProjectData(project_);
    ASSERT_EQ(InitUserDLL3(), 1);
    set_v_int_arr(106, 1);
    const std::u16string wide(field.begin(), field.end());
    ASSERT_EQ(LoadFlowField(wide.c_str()), 1);
    for (int32_t c = 0; c < nCells; ++c) Cells[c]->cv[0].subdomain->slot_T = testsupport::FIELD_SLOT_T;
    slv_log_set_run_path((dir_ / "run.stdout").wstring());
    guid_ = PressureGuid();
    ASSERT_FALSE(guid_.empty());
    guids_[0] = guid_.c_str();
  }
  void TearDown() override {
    FlowPathTraceHook = nullptr;
    set_v_int_arr(109, 1);
    slv_log_set_run_path(L"");
    FreeMemory();
    SetProjectData(nullptr);
    project_->Release();
    fs::remove_all(dir_);
  }

  // n starts on rings about the axis, forward, for `time` seconds, the
  // pressure recorded, no thinning.
  void Request(FLOW_PATH* r, std::vector<FP_START>* starts, int n, double time = 0.3) {
    starts->assign(size_t(n), FP_START{});
    for (int i = 0; i < n; ++i) {
      const double radius = 0.1 + 0.8 * double(i % 37) / 36, angle = 0.7 * i;
      (*starts)[size_t(i)].position[0] = float(radius * std::cos(angle));
      (*starts)[size_t(i)].position[1] = float(radius * std::sin(angle));
      (*starts)[size_t(i)].position[2] = float(0.02 + 0.2 * double(i % 11) / 10);
    }
    *r = FLOW_PATH{};
    r->starts = starts->data();
    r->start_count = n;
    r->options.mesh_walls = 1;
    r->options.plane_normal[1] = 1;
    r->options.max_length = 100;
    r->options.max_time = time;
    r->options.flags = FP_FLAG_FORWARD;
    r->options.param_guid_count = 1;
    r->options.param_guids = guids_;
    r->options.colour_param = -1;
  }
  std::string Log() const { return ReadFile(dir_ / "run.stdout"); }

  fs::path dir_;
  viewertest::FolderProject* project_ = nullptr;
  std::u16string guid_;
  const char16_t* guids_[1] = {nullptr};
};

void ExpectSameTrajectories(const std::vector<FP_TRAJECTORY>& a, const std::vector<FP_TRAJECTORY>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(i);
    const FP_TRAJECTORY &p = a[i], &q = b[i];
    ASSERT_EQ(p.point_count, q.point_count);
    EXPECT_EQ(p.stop_code, q.stop_code);
    EXPECT_EQ(p.steps, q.steps);
    EXPECT_EQ(p.time, q.time);
    EXPECT_EQ(p.length, q.length);
    const size_t n = size_t(p.point_count);
    ASSERT_GE(p.positions.count, int32_t(3 * n));
    ASSERT_GE(q.positions.count, int32_t(3 * n));
    EXPECT_EQ(std::memcmp(p.positions.data, q.positions.data, 3 * n * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(p.times.data, q.times.data, n * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(p.lengths.data, q.lengths.data, n * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(p.values.data, q.values.data, n * sizeof(double)), 0);
  }
}

TEST_F(FlowPathMt, OneWorkerAndEightGiveTheSameTrajectoriesAndFile) {
  std::vector<FP_START> starts[2];
  FLOW_PATH r[2];
  std::u16string paths[2];
  for (int k = 0; k < 2; ++k) {
    Request(&r[k], &starts[k], 1000, 0.1);
    paths[k] = qv::to_utf16(qv::from_utf8((dir_ / ("w" + std::to_string(k) + ".txt")).string()));
    r[k].write_file = 1;
    r[k].file_path = paths[k].c_str();
    set_v_int_arr(109, k == 0 ? 0 : 7);
    ASSERT_EQ(FlowPath_mt(&r[k]), 1);
    EXPECT_EQ(flowpath_mt_last_worker_count(), k == 0 ? 1 : 8);
    ASSERT_NE(r[k].trajectories, nullptr);
    EXPECT_EQ(r[k].options.param_list, nullptr);
    EXPECT_EQ(r[k].options.recorded_count, 1);
  }
  int traced = 0;
  for (const FP_TRAJECTORY& t : *r[0].trajectories) traced += t.point_count > 1 ? 1 : 0;
  EXPECT_EQ(traced, 1000);
  ExpectSameTrajectories(*r[0].trajectories, *r[1].trajectories);
  const std::regex created("Created [^\r\n]*");
  const std::string one = std::regex_replace(ReadFile(dir_ / "w0.txt"), created, "");
  EXPECT_EQ(one, std::regex_replace(ReadFile(dir_ / "w1.txt"), created, ""));
  EXPECT_NE(one.find("[FP999 DATA]"), std::string::npos);
  for (FLOW_PATH& each : r) {
    FREE_FlowPath_mt(&each);
    EXPECT_EQ(each.trajectories, nullptr);
    FREE_FlowPath_mt(&each);
  }
}

TEST_F(FlowPathMt, AMillionThreadsAskedRunSixtyFour) {
  std::vector<FP_START> starts;
  FLOW_PATH r;
  Request(&r, &starts, 100);
  set_v_int_arr(109, 1000000);
  ASSERT_EQ(FlowPath_mt(&r), 1);
  EXPECT_EQ(flowpath_mt_last_worker_count(), 64);
  for (const FP_TRAJECTORY& t : *r.trajectories) EXPECT_GT(t.point_count, 1);
  FREE_FlowPath_mt(&r);
  // No start: the workers find the queue empty.
  Request(&r, &starts, 0);
  ASSERT_EQ(FlowPath_mt(&r), 1);
  ASSERT_NE(r.trajectories, nullptr);
  EXPECT_TRUE(r.trajectories->empty());
  FREE_FlowPath_mt(&r);
}

// A FlowPath_mt call on a thread of its own, held inside its trace (by the
// trace hook) until Finish lets it go: what another caller does meanwhile
// meets a call being served.
class CHeldCall {
 public:
  explicit CHeldCall(FLOW_PATH* request) {
    inside_ = release_ = false;
    FlowPathTraceHook = [](int32_t) {
      std::unique_lock<std::mutex> hold(lock_);
      inside_ = true;
      changed_.notify_all();
      changed_.wait(hold, [] { return release_; });
    };
    caller_ = std::thread([this, request] { result_ = FlowPath_mt(request); });
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [] { return inside_; });
  }
  ~CHeldCall() {
    if (caller_.joinable()) Finish();
  }
  // Lets the call go on and returns what it returned.
  int32_t Finish() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      release_ = true;
    }
    changed_.notify_all();
    caller_.join();
    FlowPathTraceHook = nullptr;
    return result_;
  }

 private:
  static inline std::mutex lock_;
  static inline std::condition_variable changed_;
  static inline bool inside_ = false, release_ = false;
  std::thread caller_;
  int32_t result_ = -1;
};

// A second call while the first traces is refused with the error line; the
// first call's trajectories come out as an undisturbed run gives them.
TEST_F(FlowPathMt, AConcurrentSecondCallIsRefused) {
  std::vector<FP_START> starts, otherStarts, referenceStarts;
  FLOW_PATH first, other, reference;
  set_v_int_arr(109, 3);
  Request(&reference, &referenceStarts, 40);
  ASSERT_EQ(FlowPath_mt(&reference), 1);

  Request(&first, &starts, 40);
  CHeldCall call(&first);
  Request(&other, &otherStarts, 5);
  EXPECT_EQ(FlowPath_mt(&other), 0);
  EXPECT_EQ(other.trajectories, nullptr);
  EXPECT_EQ(call.Finish(), 1);
  ExpectSameTrajectories(*first.trajectories, *reference.trajectories);
  EXPECT_NE(Log().find("Error in FlowPath_mt() source/viewer/paths/w_flowpath_mt("), std::string::npos) << Log();
  // The instance serves the next call.
  EXPECT_EQ(FlowPath_mt(&other), 1);
  for (FLOW_PATH* each : {&first, &other, &reference}) FREE_FlowPath_mt(each);
}

// A second call on a record that still holds trajectories destroys them and
// makes new ones; releasing frees the options' owned data too.
TEST_F(FlowPathMt, ASecondCallReplacesTheTrajectories) {
  std::vector<FP_START> starts;
  FLOW_PATH r;
  Request(&r, &starts, 12);
  ASSERT_EQ(FlowPath_mt(&r), 1);
  std::vector<int32_t> counts;
  for (const FP_TRAJECTORY& t : *r.trajectories) counts.push_back(t.point_count);
  r.start_count = 3;
  ASSERT_EQ(FlowPath_mt(&r), 1);
  ASSERT_EQ(r.trajectories->size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ((*r.trajectories)[i].point_count, counts[i]);
  r.options.owned[2] = m_malloc(64, 0);
  r.options.dependencies[1] = new CDependency;
  FREE_FlowPath_mt(&r);
  EXPECT_EQ(r.trajectories, nullptr);
  EXPECT_EQ(r.options.owned[2], nullptr);
  EXPECT_EQ(r.options.dependencies[1], nullptr);
}

// Heap bytes in use, over every arena.
double HeapInUse() { return double(mallinfo2().uordblks); }

// Bytes of the per-point arrays a request's trajectories hold.
double PointArrayBytes(const FLOW_PATH& r) {
  double bytes = 0;
  for (const FP_TRAJECTORY& t : *r.trajectories)
    bytes += double(t.positions.capacity + t.times.capacity + t.lengths.capacity) * sizeof(float) +
             double(t.values.capacity) * sizeof(double) + double(t.flags.capacity);
  return bytes;
}

// Releasing a request's trajectories: on the kept workers when no call is
// being served, on the calling thread alone while one is (the workers are
// that call's); either way the memory comes back and the call being served
// comes out as an undisturbed run gives it.
TEST_F(FlowPathMt, ReleasingGivesTheMemoryBackWhetherOrNotACallIsServed) {
  set_v_int_arr(109, 7);
  std::vector<FP_START> starts[3];
  FLOW_PATH held, traced, reference;
  Request(&reference, &starts[0], 300, 1.0);
  ASSERT_EQ(FlowPath_mt(&reference), 1);
  Request(&held, &starts[1], 300, 1.0);
  ASSERT_EQ(FlowPath_mt(&held), 1);
  const double holding = PointArrayBytes(held);
  ASSERT_GT(holding, 100000);

  Request(&traced, &starts[2], 300, 1.0);
  CHeldCall call(&traced);
  FREE_FlowPath_mt(&held);
  EXPECT_EQ(held.trajectories, nullptr);
  ASSERT_EQ(call.Finish(), 1);
  ExpectSameTrajectories(*traced.trajectories, *reference.trajectories);

  int64_t points = 0;
  for (const FP_TRAJECTORY& t : *traced.trajectories) points += t.point_count;
  ASSERT_GE(points, 8192) << "too few points for the workers to release them";
  const double tracing = HeapInUse();
  FREE_FlowPath_mt(&traced);
  EXPECT_EQ(traced.trajectories, nullptr);
  EXPECT_LT(HeapInUse(), tracing - holding);
  // The workers serve the next call after a release round.
  ASSERT_EQ(FlowPath_mt(&traced), 1);
  ExpectSameTrajectories(*traced.trajectories, *reference.trajectories);
  for (FLOW_PATH* each : {&traced, &reference}) FREE_FlowPath_mt(each);
}

// Two requests' results released in either order: those of the request
// served last go back to the workers that traced them, those of an earlier
// one (or of another worker count) a few at a time to whichever worker
// takes them. Either way all of their memory comes back.
TEST_F(FlowPathMt, ResultsOfTheLastOrAnEarlierRequestGiveTheirMemoryBack) {
  const struct {
    int32_t workers[2];
    bool lastFirst;
  } cases[] = {{{8, 8}, false}, {{8, 8}, true}, {{8, 4}, false}, {{4, 8}, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.workers[0] << " then " << c.workers[1] << " workers, last first "
                                    << c.lastFirst);
    std::vector<FP_START> starts[2];
    FLOW_PATH r[2];
    double bytes[2] = {};
    for (int k = 0; k < 2; ++k) {
      Request(&r[k], &starts[k], 300, 1.0);
      set_v_int_arr(109, c.workers[k] - 1);
      ASSERT_EQ(FlowPath_mt(&r[k]), 1);
      bytes[k] = PointArrayBytes(r[k]);
      ASSERT_GT(bytes[k], 100000);
    }
    for (int k : {c.lastFirst ? 1 : 0, c.lastFirst ? 0 : 1}) {
      const double before = HeapInUse();
      FREE_FlowPath_mt(&r[k]);
      EXPECT_EQ(r[k].trajectories, nullptr);
      EXPECT_LT(HeapInUse(), before - bytes[k]) << k;
    }
  }
}

// The workers are kept after a call; when the process exits they end after
// the library's other static data, the store of spare evaluators
// included, and the exit completes.
TEST_F(FlowPathMt, TheProcessExitsCleanlyWithKeptWorkers) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::vector<FP_START> starts;
        FLOW_PATH r;
        Request(&r, &starts, 40);
        set_v_int_arr(109, 3);
        if (FlowPath_mt(&r) != 1) std::_Exit(2);
        FREE_FlowPath_mt(&r);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(FlowPathMt, BadParticleInputsAreRefused) {
  const double temperatures[3] = {300, 400, 350}, values[3] = {1000, 1100, 1200};
  const double ascending[3] = {300, 350, 400}, negative[3] = {1000, -5, 1200};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* id;
    FP_PROPERTY density;
    double specificHeat;
    double diameter;
  } cases[] = {
      {"density 0", {0, 0.0, nullptr, nullptr, 0}, 1000, 1e-3},
      {"density below 0", {0, -1000.0, nullptr, nullptr, 0}, 1000, 1e-3},
      {"density NaN", {0, nan, nullptr, nullptr, 0}, 1000, 1e-3},
      {"table of no rows", {1, 1000.0, values, ascending, 0}, 1000, 1e-3},
      {"table not ascending", {1, 1000.0, values, temperatures, 3}, 1000, 1e-3},
      {"table value below 0", {1, 1000.0, negative, ascending, 3}, 1000, 1e-3},
      {"specific heat 0", {0, 1000.0, nullptr, nullptr, 0}, 0, 1e-3},
      {"diameter 0", {0, 1000.0, nullptr, nullptr, 0}, 1000, 0},
      {"diameter NaN", {0, 1000.0, nullptr, nullptr, 0}, 1000, nan},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    std::vector<FP_START> starts;
    FLOW_PATH r;
    Request(&r, &starts, 4);
    r.options.particle_mode = 1;
    r.options.material.density = c.density;
    r.options.material.specific_heat.constant = c.specificHeat;
    starts[2].diameter = c.diameter;
    for (size_t i = 0; i < starts.size(); ++i)
      if (i != 2) starts[i].diameter = 1e-3;
    EXPECT_EQ(FlowPath_mt(&r), 0);
    EXPECT_EQ(r.trajectories, nullptr);
    FREE_FlowPath_mt(&r);
  }
  EXPECT_NE(Log().find("Error in FlowPath_mt() source/viewer/paths/w_flowpath_mt("), std::string::npos);
}

}  // namespace
