// Face triangles (job 15) and body triangles (job 12) fetched from the
// stand-in host's pipe project: a worker thread asks, the test's thread
// plays the host's thread and serves the project's job queue.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <string>
#include <vector>

#include "common/geometry/c_geometry_triangles.h"
#include "common/geometry/c_triangulated_geometries.h"
#include "common/geometry/geom_log.h"
#include "common/services/c_terminal.h"
#include "common/services/host_thread.h"
#include "host/cad/host_body.h"
#include "host/cad/host_face.h"
#include "host/addin/qv_project.h"

namespace {

using qv::ComPtr;
using qvhost::CQVProject;

std::string& job_log() {
  static std::string text;
  return text;
}
void job_log_sink(const char* text) { job_log() += text; }

class HostThreadJobs : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    project_ = ComPtr<CQVProject>::attach(
        CQVProject::Open(std::string(QV_SOURCE_DIR) + "/examples/pipe", nullptr, &error));
    ASSERT_TRUE(project_) << error;
    Terminal.Connect(project_.get());
    record_host_thread();
    project_->HostJobs().Attach(&construct_body, &collect_face_triangles);
    const auto& model = project_->Model();
    for (int32_t f = 0; f < int32_t(model->Faces().size()); ++f)
      faces_.push_back(qvhost::CreateModelFace(model, f));
    list_ = SHostFaceList{int32_t(faces_.size()), faces_.data()};
    job_log().clear();
    geom_set_log_sink(job_log_sink);
  }
  void TearDown() override {
    geom_set_log_sink(nullptr);
    project_->HostJobs().Detach();
    for (IUnknown* face : faces_) face->Release();
    free_face_triangles();
    forget_host_thread();
    Terminal.Disconnect();
  }

  // Runs `work` on a worker thread while this thread serves the jobs; the
  // worker's result, or -99 when it did not finish within a few seconds
  // (a job nobody would serve).
  template <class Work>
  int32_t OnWorker(Work work, bool serve = true) {
    auto result = std::async(std::launch::async, work);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
      if (std::chrono::steady_clock::now() > until) {
        project_->HostJobs().Detach();
        result.wait();
        return -99;
      }
      if (serve) project_->HostJobs().Serve(std::chrono::milliseconds(10));
      else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return result.get();
  }

  ComPtr<CQVProject> project_;
  std::vector<IUnknown*> faces_;
  SHostFaceList list_{};
};

TEST_F(HostThreadJobs, WorkersFaceTrianglesMatchTheHostsTessellation) {
  const auto& model = project_->Model();
  for (int32_t f = 0; f < list_.count; ++f) {
    SCOPED_TRACE(f);
    EXPECT_EQ(OnWorker([&] { return request_face_triangles(&list_, f, 0); }), 1);
    const qvhost::SFaceMesh mesh = model->FaceMesh(f);
    ASSERT_EQ(nLocalTriangles, mesh.count);
    ASSERT_GT(nLocalTriangles, 0);
    for (size_t i = 0; i < mesh.triangles.size(); ++i) {
      const double expected = std::fabs(double(mesh.triangles[i])) <= 1e-12 ? 0.0 : mesh.triangles[i];
      ASSERT_EQ(pLocalTriangles[i], expected);
    }
  }
  EXPECT_EQ(FaceTrianglesList, nullptr);  // nothing stays pending
}

TEST_F(HostThreadJobs, NothingPendingMeansNoJobAndNoHostCall) {
  // Not serving: a job sent to the host would never come back.
  EXPECT_EQ(OnWorker([] { return collect_face_triangles(); }, false), 0);
  EXPECT_EQ(OnWorker([] { return construct_body(); }, false), 0);
  EXPECT_EQ(collect_face_triangles(), 0);
  EXPECT_EQ(construct_body(), 0);
  EXPECT_EQ(project_->LastState(), -1);
}

// A failed job reaches the asking worker as a failure, and the previous
// response stays as it was.
TEST_F(HostThreadJobs, FailedFaceJobReportsFailureAndKeepsTheResponse) {
  ASSERT_EQ(request_face_triangles(&list_, 0, 0), 1);  // inline on the host's thread
  const int32_t kept = nLocalTriangles;
  const double* keptValues = pLocalTriangles;
  for (int32_t index : {-1, list_.count}) {
    EXPECT_EQ(OnWorker([&] { return request_face_triangles(&list_, index, 0); }), 0);
    EXPECT_EQ(nLocalTriangles, kept);
    EXPECT_EQ(pLocalTriangles, keptValues);
  }
  EXPECT_NE(job_log().find("(1011)\n"), std::string::npos) << job_log();
  SHostFaceList noArray{3, nullptr};
  EXPECT_EQ(request_face_triangles(&noArray, 0, 0), 0);
  EXPECT_EQ(nLocalTriangles, kept);
}

TEST_F(HostThreadJobs, BodiesAreLoadedOnTheHostsThread) {
  const auto& model = project_->Model();
  ASSERT_FALSE(model->Bodies().empty());
  int32_t expected = 0;
  for (int32_t f : model->Bodies()[0].faces) expected += model->FaceMesh(f).count;
  ComPtr<IHostBody> body = ComPtr<IHostBody>::attach(qvhost::CreateHostBody(model, 0));
  IUnknown* bodies[] = {body.get()};
  CTriangulatedGeometries geometries;
  EXPECT_EQ(OnWorker([&] { return int32_t(geometries.SetBodies(bodies, 1)); }), 1);
  ASSERT_EQ(geometries.bodies.size(), 1u);
  EXPECT_EQ(geometries.bodies[0]->TriangleCount(), expected);
  // Loaded once: a second load asks nobody (nothing is served here).
  EXPECT_EQ(OnWorker([&] { return int32_t(geometries.bodies[0]->LoadTriangles()); }, false), 1);
  EXPECT_EQ(construct_body(), 0);  // outside ConstructBodies
}

// A host failure is a failure, not a body without triangles.
TEST_F(HostThreadJobs, FailedBodyLoadIsReported) {
  IUnknown* bodies[] = {nullptr};
  CTriangulatedGeometries geometries;
  EXPECT_EQ(OnWorker([&] { return int32_t(geometries.SetBodies(bodies, 1)); }), 0);
  EXPECT_EQ(geometries.bodies[0]->TriangleCount(), 0);
}

}  // namespace
