// Anisotropic material directions: direction data from the host's material
// condition, their evaluation and the per-face projection bytes.
#include "common/properties/3d_eigenvectors.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/runtime/mem_owners.h"
#include "hostapi/IQVMaterialCondition.h"
#include "platform/com/safearray.h"
#include "services/fake_host.h"

namespace {

// The sink lambda in SetUp captures nothing, so it has to reach the text through a function. The
// string outlives each test and is therefore cleared in SetUp.
std::string& Log() {
  static std::string text;
  return text;
}

// A material condition answering from its fields and counting its calls.
class FakeCondition : public qv::ComObject<IQVMaterialCondition> {
 public:
  // The defaults describe one constant direction along z with equal weights; each test changes
  // only what it is about.
  int16_t varying = 0, success = 1;
  int32_t count = 1;
  double weights[3] = {1, 1, 1};
  std::vector<double> values{0, 0, 1};
  int32_t reported = -1;  // the count the condition reports; -1: the values' size
  uint8_t status = 1;
  bool fail = false;
  int evaluations = 0, ended = 0;

  HRESULT GetVarying(int16_t* v) override { return *v = varying, S_OK; }
  // With fail set, none of the outputs is written, so the caller must not read them after the
  // error.
  HRESULT InitDirectionData(IQVProject*, int32_t* n, double* w1, double* w2, double* w3, int16_t* ok) override {
    if (fail) return E_FAIL;
    *n = count;
    *w1 = weights[0];
    *w2 = weights[1];
    *w3 = weights[2];
    *ok = success;
    return S_OK;
  }
  HRESULT EndDirectionData() override { return ++ended, S_OK; }
  // Both arrays pass to the caller inside the VARIANTs. The reported count is in doubles, not
  // directions: three directions are nine values.
  HRESULT EvaluateDirections(const VARIANT&, int32_t, VARIANT* d, VARIANT* s, int32_t* n) override {
    ++evaluations;
    SAFEARRAY* a = SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(values.size()));
    std::memcpy(a->pvData, values.data(), values.size() * sizeof(double));
    V_VT(d) = VT_ARRAY | VT_R8;
    V_ARRAY(d) = a;
    SAFEARRAY* b = SafeArrayCreateVector(VT_UI1, 0, 1);
    // One status byte stands for the whole answer, and the call returns S_OK even when that byte
    // is 0.
    static_cast<uint8_t*>(b->pvData)[0] = status;
    V_VT(s) = VT_ARRAY | VT_UI1;
    V_ARRAY(s) = b;
    *n = reported >= 0 ? reported : static_cast<int32_t>(values.size());
    return S_OK;
  }
};

// A project whose geometry 1 has the condition.
class ConditionProject : public fake::Project {
 public:
  ConditionProject() : fake::Project(nullptr) {}
  // Other geometries get a null condition together with S_OK, so the code under test has to look
  // at the pointer and not just at the result.
  HRESULT GetMaterialCondition(int32_t g, IQVMaterialCondition** out) override {
    *out = g == 1 ? condition : nullptr;
    if (*out != nullptr) (*out)->AddRef();
    return S_OK;
  }
  // Not counted: the fixture owns the reference and must keep the condition alive as long as the
  // project can hand it out.
  FakeCondition* condition = nullptr;
};

class Eigenvectors : public ::testing::Test {
 protected:
  void SetUp() override {
    mesh_reset();
    Log().clear();
    mesh_set_log_sink([](const char* text) { Log() += text; });
    // The three geometries cover the cases: 0 is fluid, 1 is solid with a condition, and 2 is
    // solid without one.
    ASSERT_EQ(alloc_geometries(3, mem__3d_sw_mgeo__Geometries_pGeom), 1);
    Geometries.pGeom[0].type = 0;  // fluid
    Geometries.pGeom[1].type = 1;  // solid
    Geometries.pGeom[2].type = 1;
    project_ = new ConditionProject;
    condition_ = new FakeCondition;
    project_->condition = condition_;
  }
  void TearDown() override {
    // The direction records are freed while the condition and the project they were read from
    // still exist.
    free_direction_data();
    condition_->Release();
    project_->Release();
    mesh_set_log_sink(nullptr);
    mesh_reset();
  }
  ConditionProject* project_ = nullptr;
  FakeCondition* condition_ = nullptr;
};

TEST_F(Eigenvectors, GeometriesWithoutAConditionAndTheirMessages) {
  EXPECT_EQ(get_direction_data(project_, 0), nullptr);  // fluid: silent
  EXPECT_EQ(Log(), "");
  const std::string line = "Error 3d_eigenvectors(45): cannot get material condition, geometry index = 2\n";
  EXPECT_EQ(get_direction_data(project_, 2), nullptr);  // solid
  EXPECT_EQ(Log(), line);
  // An unchanged log after the second request shows that the null result was remembered too, and
  // not looked up again.
  EXPECT_EQ(get_direction_data(project_, 2), nullptr);  // kept in the map: asked once
  EXPECT_EQ(Log(), line);
}

TEST_F(Eigenvectors, TwoWeightedDirectionsFromOneGivenDirection) {
  // Two directions are wanted but the values hold only one, so the second has to be constructed.
  // Any unit vector perpendicular to the first will do, hence the checks on dot product and length
  // instead of components.
  condition_->count = 2;
  condition_->weights[2] = 0;
  condition_->values = {0, 0, 1};
  SDirectionData* d = get_direction_data(project_, 1);
  ASSERT_NE(d, nullptr);
  // Taken after get_direction_data, which may itself have evaluated; only calls made from here on
  // matter.
  const int asked = condition_->evaluations;
  double out[9] = {};
  // The temporary array lives until the end of the full expression, so its data pointer is valid
  // throughout the call.
  ASSERT_EQ(evaluate_directions(d, std::array<double, 3>{1, 2, 3}.data(), out), 2);
  EXPECT_EQ(condition_->evaluations, asked);  // constant directions need no host call
  EXPECT_EQ(out[2], 1.0);
  EXPECT_DOUBLE_EQ(out[3] * out[0] + out[4] * out[1] + out[5] * out[2], 0.0);
  EXPECT_DOUBLE_EQ(std::hypot(out[3], out[4], out[5]), 1.0);
}

TEST_F(Eigenvectors, VaryingDirectionsAreAskedAtThePointAndCapped) {
  condition_->varying = 1;
  condition_->count = 3;
  condition_->values = {1, 0, 0, 0, 1, 0, 0, 0, 1, 7, 7, 7};  // twelve values: nine are taken
  SDirectionData* d = get_direction_data(project_, 1);
  ASSERT_NE(d, nullptr);
  double out[9] = {};
  const double p[3] = {0.1, 0.2, 0.3};
  // The output has room for three directions, nine doubles; copying all twelve values would write
  // past it.
  ASSERT_EQ(evaluate_directions(d, p, out), 3);
  EXPECT_EQ(out[8], 1.0);
  // Only the status byte changes here, as the values and the HRESULT stay good. The evaluation
  // must then report zero directions.
  condition_->status = 0;  // values the condition marks invalid are not used
  EXPECT_EQ(evaluate_directions(d, p, out), 0);
  EXPECT_NE(Log().find("Error 3d_eigenvectors(90): material condition->EvaluateDirections failed \n"),
            std::string::npos);
}

TEST_F(Eigenvectors, FailedInitialisationDiscardsTheRecord) {
  condition_->fail = true;
  EXPECT_EQ(get_direction_data(project_, 1), nullptr);
  EXPECT_EQ(Log(), "Error 3d_eigenvectors(51): material condition->InitDirectionData failed\n");
  // The condition is told to end its direction data even though its initialisation failed.
  EXPECT_EQ(condition_->ended, 1);
}

TEST_F(Eigenvectors, ProjectionBytesOnlyWhenAFaceHasOne) {
  std::vector<FACE_W> faces(3);
  std::vector<FACE_W*> list;
  for (int i = 0; i < 3; ++i) {
    faces[size_t(i)].fid = 10 + i;
    list.push_back(&faces[size_t(i)]);
  }
  // The global face list borrows the local vectors, so it has to be emptied again at the end of
  // the test, before they go out of scope.
  Face_ss.faces = list.data();
  Face_ss.count = 3;
  // 255 marks a face without a projection; if every face has it, no array is made at all.
  const uint8_t none[3] = {255, 255, 255};
  make_lambda_v_projections(none, 3);
  EXPECT_EQ(lambda_v_projections, nullptr);
  const uint8_t some[2] = {255, 4};  // the third face lies beyond the bytes
  make_lambda_v_projections(some, 2);
  ASSERT_NE(lambda_v_projections, nullptr);
  // The bytes are indexed by a face's position in the list, not by its fid: position 1 is the face
  // with fid 11.
  EXPECT_EQ(lambda_v_projections[1], 4);
  // The face without a byte of its own is filled with 255 and not read from beyond the input.
  EXPECT_EQ(lambda_v_projections[2], 255);
  EXPECT_NE(Log().find("219"), std::string::npos);
  Face_ss.faces = nullptr;
  Face_ss.count = 0;
}

}  // namespace
