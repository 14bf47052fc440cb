// run_slv and run_slv_stand_alone with a scripted project, through the
// built library as the host calls it: what is refused, that one run goes
// at a time, and that every run reports its outcome and lets go of the
// project whatever happened.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "services/fake_host.h"
#include "solver/fakes/fake_items.h"

namespace {

namespace fs = std::filesystem;

using RunFn = int32_t (*)(IUnknown*);
using StandAloneFn = int32_t (*)(IUnknown*, const wchar_t*);
using NoArgsFn = int32_t (*)();

constexpr int32_t kSolverFailed = 2;

// The slots a run reads before its main routine; slot 107 can be held
// until the test lets the run end.
class RunProject : public intaketest::Project {
 public:
  RunProject(IUnknown* monitor, std::wstring document)
      : intaketest::Project(monitor), document_(std::move(document)) {}

  size_t settings_words = 100;
  int16_t detached = 0;
  bool hold_outcome = false;

  HRESULT GetIntegerSettings(std::vector<int32_t>* values) override {
    values->assign(settings_words, 0);
    return S_OK;
  }
  HRESULT GetDocumentPath(std::wstring* path) override {
    *path = document_;
    return S_OK;
  }
  HRESULT GetRunFlag(int16_t* on) override {
    *on = detached;
    return S_OK;
  }
  HRESULT SetState(int32_t state) override {
    std::unique_lock<std::mutex> lock(mutex_);
    outcome_ = state;
    reported_.notify_all();
    reported_.wait(lock, [this] { return !hold_outcome; });
    return S_OK;
  }
  // The outcome once reported within `ms`, else -1.
  int32_t WaitOutcome(int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    reported_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return outcome_ >= 0; });
    return outcome_;
  }
  void LetRunEnd() {
    std::lock_guard<std::mutex> lock(mutex_);
    hold_outcome = false;
    reported_.notify_all();
  }

 private:
  std::wstring document_;
  std::mutex mutex_;
  std::condition_variable reported_;
  int32_t outcome_ = -1;
};

class SlvRun : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("Tevlorx");  // no installation: the results library cannot be bound
    std::string pattern = (fs::temp_directory_path() / "slvXXXXXX").string();
    folder_ = mkdtemp(pattern.data());
    handle_ = dlopen((std::string(QV_TEST_BIN_DIR) + "/libflowsolver.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    run_ = reinterpret_cast<RunFn>(dlsym(handle_, "run_slv"));
    standAlone_ = reinterpret_cast<StandAloneFn>(dlsym(handle_, "run_slv_stand_alone"));
    disconnect_ = reinterpret_cast<NoArgsFn>(dlsym(handle_, "DisconnectFromCAD"));
    monitor_ = new fake::Monitor();
    project_ = new RunProject(monitor_, (folder_ / "model.step").wstring());
  }
  void TearDown() override {
    project_->LetRunEnd();
    WaitReleased();
    project_->Release();
    monitor_->Release();
    if (handle_ != nullptr) dlclose(handle_);
    fs::remove_all(folder_);
  }
  // True once the library holds no reference to the project (the run's end
  // releases it after the outcome).
  bool WaitReleased() {
    for (int waited = 0; waited < 5000; waited += 10) {
      if (project_->references() == 1) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  fs::path folder_;
  void* handle_ = nullptr;
  RunFn run_ = nullptr;
  StandAloneFn standAlone_ = nullptr;
  NoArgsFn disconnect_ = nullptr;
  fake::Monitor* monitor_ = nullptr;
  RunProject* project_ = nullptr;
};

TEST_F(SlvRun, AShortSettingsBlockIsRefusedAndNothingIsHeld) {
  project_->settings_words = 99;
  EXPECT_EQ(run_(project_), -1);
  EXPECT_EQ(standAlone_(project_, L"/p/model.step"), -1);
  EXPECT_EQ(project_->references(), 1u);
  EXPECT_EQ(project_->WaitOutcome(0), -1) << "a refused run reports nothing";
}

TEST_F(SlvRun, WithoutAMonitorOnlyADetachedRunStarts) {
  RunProject* lonely = new RunProject(nullptr, (folder_ / "model.step").wstring());
  EXPECT_EQ(run_(lonely), -1);
  EXPECT_EQ(lonely->references(), 1u);
  lonely->detached = 1;
  EXPECT_EQ(run_(lonely), 1);
  EXPECT_EQ(lonely->WaitOutcome(5000), kSolverFailed);
  for (int waited = 0; lonely->references() != 1 && waited < 5000; waited += 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(lonely->references(), 1u);
  lonely->Release();
}

// While a run is going, a second run is refused and the host's disconnect
// only asks for a stop; the run still reports and releases at its end.
TEST_F(SlvRun, OneRunAtATime) {
  project_->hold_outcome = true;
  ASSERT_EQ(run_(project_), 1);
  EXPECT_EQ(project_->WaitOutcome(5000), kSolverFailed);
  EXPECT_EQ(run_(project_), -1);
  EXPECT_EQ(standAlone_(project_, L"/p/model.step"), -1);
  EXPECT_EQ(disconnect_(), 1);
  EXPECT_GT(project_->references(), 1u) << "the release waits for the run's end";
  project_->LetRunEnd();
  EXPECT_TRUE(WaitReleased());
  for (int waited = 0; waited < 5000; waited += 10) {
    if (run_(project_) == 1) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(WaitReleased()) << "the next run starts and ends as well";
}

// A project without a model object or without initial conditions has
// nothing to calculate: the run does not start.
TEST_F(SlvRun, WithoutAModelOrInitialConditionsNoRunStarts) {
  for (int missing = 0; missing < 2; ++missing) {
    SCOPED_TRACE(missing);
    project_->hasModel = missing != 0;
    project_->hasInitialConditions = missing == 0;
    EXPECT_EQ(run_(project_), -1);
    EXPECT_EQ(project_->references(), 1u);
    EXPECT_EQ(project_->WaitOutcome(0), -1);
  }
}

// A residuals file of an unfinished meshing: without a main window the
// question counts as answered with OK; the monitor gets notice 12 and the
// run starts.
TEST_F(SlvRun, AnUnfinishedMeshIsNoticedAndTheRunGoesOn) {
  std::ofstream(folder_ / "model.rsq") << "1";
  ASSERT_EQ(run_(project_), 1);
  EXPECT_EQ(project_->WaitOutcome(5000), kSolverFailed);
  EXPECT_TRUE(WaitReleased());
  bool noticed = false;
  for (const std::string& call : monitor_->calls) noticed = noticed || call == "slot12 12 0";
  EXPECT_TRUE(noticed);
}

// The file of results to transfer is the run's: it is gone once the run
// has ended.
TEST_F(SlvRun, TheTransferFileGoesWithTheRunsEnd) {
  const fs::path transfer = folder_ / "transfer.fld";
  std::ofstream(transfer) << "fields";
  project_->transferFile = transfer.wstring();
  ASSERT_EQ(run_(project_), 1);
  EXPECT_EQ(project_->WaitOutcome(5000), kSolverFailed);
  EXPECT_TRUE(WaitReleased());
  EXPECT_FALSE(fs::exists(transfer));
}

// A stand-alone run whose intake fails still ends with outcome 2 and
// lets go of the project.
TEST_F(SlvRun, AStandAloneRunWhoseIntakeFailsStillEnds) {
  ASSERT_EQ(standAlone_(project_, (folder_ / "no_extension").wstring().c_str()), 1);
  EXPECT_EQ(project_->WaitOutcome(5000), kSolverFailed);
  EXPECT_TRUE(WaitReleased());
}

}  // namespace
