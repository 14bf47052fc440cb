// A project of the mesh generator for the tests: the recording fakes of the
// host channel with the slots a capture run reads, the capture stages that
// this program does not contain stood in by a plain all-fluid capture, and
// a scratch project folder.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "capture/3c_tst.h"
#include "capture/c_capture_geometries.h"
#include "capture/s_cb_capture.h"
#include "capture/s_global.h"
#include "capture/s_util.h"
#include "common/mesh/3d_mesh.h"
#include "common/services/c_solver_log.h"
#include "common/services/c_terminal.h"
#include "platform/win/binfolder.h"
#include "services/fake_host.h"

namespace cpttest {

// The slots of a capture run; settings arrays of the layout's sizes.
class CaptureProject : public fake::Project {
 public:
  explicit CaptureProject(IUnknown* monitor) : fake::Project(monitor), I(100, 0), D(100, 0.0), a(320, 0.0) {
    I[0] = I[1] = I[2] = 4;
    D = std::vector<double>(100, 0.0);
    D[1] = D[3] = D[5] = 1.0;
  }

  std::wstring document;
  std::vector<int32_t> I;
  std::vector<double> D, a;
  int32_t plane = 0;
  int16_t thinWallsPermission = 0;
  std::array<SControlPlanes, 3> planes;  // an axis without planes spans the domain
  std::atomic<int32_t> state{-1};

  HRESULT GetPlaneSetting(int32_t* axis) override { return *axis = plane, S_OK; }
  HRESULT GetThinWallsPermission(int16_t* on) override { return *on = thinWallsPermission, S_OK; }
  HRESULT GetOptimizeThinWalls(int16_t* on) override { return *on = 0, S_OK; }
  HRESULT SetState(int32_t s) override { return state = s, S_OK; }
  HRESULT GetRayService(IRayService** service) override { return *service = nullptr, S_OK; }
  HRESULT GetDocumentPath(std::wstring* path) override { return *path = document, S_OK; }
  HRESULT GetIntegerSettings(std::vector<int32_t>* values) override { return *values = I, S_OK; }
  HRESULT GetRunSettings(std::vector<double>* values) override { return *values = D, S_OK; }
  HRESULT GetRealSettings(std::vector<double>* values) override { return *values = a, S_OK; }
  HRESULT GetControlPlanes(int32_t axis, SControlPlanes* out) override {
    *out = planes[axis];
    if (out->planes.empty()) *out = SControlPlanes{{D[2 * axis], D[2 * axis + 1]}, {I[axis]}, {1.0}, {0}};
    return S_OK;
  }
};

// ---- the all-fluid capture of the tests ----
inline std::atomic<bool>& HoldCapture() {
  static std::atomic<bool> hold{false};
  return hold;
}
inline std::atomic<bool>& CaptureStarted() {
  static std::atomic<bool> started{false};
  return started;
}

inline int fluid_leaf(BRICK* brick, void*) {
  brick->state = BRICK_FLUID;
  return 1;
}
inline int count_leaf(BRICK*, void* count) { return ++*static_cast<int32_t*>(count), 1; }

inline SCaptureStages AllFluidStages() {
  SCaptureStages s = capture_stages_missing();
  s.init_geometries = [](IQVProject*, int) { return 1; };
  s.hash_geometries = [] { return 1; };
  s.prepare_capture_bricks = [] { return 1; };
  s.build_geometries = [] {
    CaptureStarted() = true;
    while (HoldCapture()) {
      if (cpt_check_pause_stop()) return 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    scan_mesh(fluid_leaf, nullptr, SCAN_LEAVES);
    return cpt_check_pause_stop() ? 0 : 1;
  };
  s.check_2d_symmetry = s.mark_bricks_near_vol_refd = s.finalize_brick_types = s.conserve_geometry = [] {};
  s.process_captured_mesh = [] { return 1; };
  s.count_geometry_cells = [](int32_t) {
    int32_t leaves = 0;
    scan_mesh(count_leaf, &leaves, SCAN_LEAVES);
    NC_Total = NC_Ingas = leaves;
  };
  s.publish_cell_counts = [] {};
  return s;
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The blocks of a block file: ids in file order and each payload.
struct SBlocks {
  int16_t code = 0;
  std::vector<int32_t> ids;
  std::map<int32_t, std::string> payload;
};
inline SBlocks ParseBlocks(const std::string& bytes) {
  SBlocks b;
  if (bytes.size() < 2) return b;
  std::memcpy(&b.code, bytes.data(), 2);
  size_t at = 2;
  while (at + 8 <= bytes.size()) {
    int32_t head[2];
    std::memcpy(head, bytes.data() + at, 8);
    if (head[1] < 0 || at + 8 + head[1] > bytes.size()) break;
    b.ids.push_back(head[0]);
    b.payload[head[0]] = bytes.substr(at + 8, head[1]);
    at += 8 + head[1];
  }
  return b;
}

// A project folder with a model document, the fakes and the all-fluid
// capture; every run is joined before the next test.
class CaptureRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "cptXXXXXX").string();
    folder_ = mkdtemp(pattern.data());
    qv::set_bin_folder(QV_TEST_BIN_DIR);
    slv_log_reset();
    s_util_reset();
    CaptureStages = AllFluidStages();
    HoldCapture() = false;
    CaptureStarted() = false;
    monitor_ = new fake::Monitor();
    project_ = new CaptureProject(monitor_);
    project_->document = Document();
  }
  void TearDown() override {
    HoldCapture() = false;
    cpt_join_worker();
    CaptureStages = capture_stages_built();
    project_->Release();
    monitor_->Release();
    slv_log_reset();
    std::error_code error;
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all, error);
    std::filesystem::remove_all(folder_, error);
  }

  std::wstring Document(const std::string& name = "part.sldprt") const {
    return qv::from_utf8((folder_ / name).string());
  }
  std::filesystem::path Path(const std::string& name) const { return folder_ / name; }

  // The state the run reported, after its worker ended (-1: none in time).
  int32_t WaitForState() {
    for (int i = 0; i < 2000 && project_->state < 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    cpt_join_worker();
    return project_->state;
  }
  std::string Log(const std::string& name = "part.cpt.stdout") const { return ReadFile(folder_ / name); }
  // Sends the log of calls outside a run to "test.log" of the folder.
  void LogToFile() { slv_log_set_run_path(qv::from_utf8((folder_ / "test.log").string())); }
  std::string TestLog() const { return ReadFile(folder_ / "test.log"); }

  std::filesystem::path folder_;
  fake::Monitor* monitor_ = nullptr;
  CaptureProject* project_ = nullptr;
};

}  // namespace cpttest
