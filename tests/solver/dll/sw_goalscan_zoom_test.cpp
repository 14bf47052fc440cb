// The state a face takes from another calculation's field, by the kind of
// the condition and the direction of the field's flow through the face.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_hd.h"
#include "common/mesh/c_subdom_cmn.h"
#include "solver/core/face_conditions_fixture.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/dll/c_ProjectStructFunc.h"
#include "solver/dll/sw_goalscan.h"
#include "solver/fakes/fake_items.h"

namespace {

constexpr int32_t kValues = 7;
constexpr double kRho = 998.2, kMassFlux = 9.982, kPressure = 101400.0;
// The field's state: pressure, mass flux along x, density, rho T, the one
// species' density.
constexpr std::array<double, kValues> kField = {kPressure, kMassFlux, 0.0, 0.0, kRho, kRho * 293.2, kRho};
constexpr double kDynamic = kMassFlux * kMassFlux / (2.0 * kRho);

class ZoomFaceState : public ::testing::Test {
 protected:
  void SetUp() override {
    region_.first_species = 6;
    cell_.subdomain = &region_;
  }
  void TearDown() override { CompressibleRun = 0; }

  // The face's state and code; the face's normal along +x lets the field's
  // flow in, along -x out.
  int32_t State(int32_t kind, bool inflow, std::array<double, kValues>* out) {
    const double normal[3] = {inflow ? 1.0 : -1.0, 0.0, 0.0};
    out->fill(-1.0);
    return zoom_face_state(kind, kField.data(), kValues, normal, &cell_, out->data());
  }

  SUBDOMAIN region_{};
  CV cell_{};
};

TEST_F(ZoomFaceState, IncompressibleKindsTakeTheFlowOrThePressure) {
  struct Case {
    const char* what;
    int32_t kind;
    bool inflow;
    int32_t code;
    double first;       // the face's first value
    bool keepsDensity;  // the values past the mass flux are the field's
  };
  const Case cases[] = {
      {"whole state in", 0, true, 111, kPressure, true},
      {"whole state out", 0, false, 111, kPressure, true},
      {"flow in: no pressure", 1, true, 3, 0.0, true},
      {"flow out: the mass flux alone", 1, false, 3, 0.0, false},
      {"second flow kind in", 2, true, 3, 0.0, true},
      {"second flow kind out", 2, false, 3, 0.0, false},
      {"pressure in: total", 3, true, 4, kPressure + kDynamic, true},
      {"pressure out: static", 3, false, 4, kPressure, true},
      {"static in", 4, true, 4, kPressure, true},
      {"total out", 4, false, 4, kPressure + kDynamic, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::array<double, kValues> out{};
    EXPECT_EQ(State(c.kind, c.inflow, &out), c.code);
    EXPECT_DOUBLE_EQ(out[0], c.first);
    EXPECT_DOUBLE_EQ(out[1], kMassFlux);
    EXPECT_DOUBLE_EQ(out[2], 0.0);
    for (int32_t i = 4; i < kValues; ++i) EXPECT_DOUBLE_EQ(out[i], c.keepsDensity ? kField[i] : 0.0) << i;
  }
}

TEST_F(ZoomFaceState, CompressibleFlowKindsKeepTheDensityOfAnOutflow) {
  CompressibleRun = 1;
  std::array<double, kValues> out{};
  EXPECT_EQ(State(1, false, &out), 3);
  const std::array<double, kValues> densityToo = {0.0, kMassFlux, 0.0, 0.0, kRho, 0.0, 0.0};
  EXPECT_EQ(out, densityToo);
  EXPECT_EQ(State(2, true, &out), 30);
  EXPECT_EQ(out, kField);
  EXPECT_EQ(State(0, true, &out), 111);
  EXPECT_EQ(out, kField);
}

TEST_F(ZoomFaceState, AnUnknownKindGivesNoCode) {
  std::array<double, kValues> out{};
  EXPECT_EQ(State(5, true, &out), 0);
  EXPECT_EQ(State(-1, false, &out), 0);
}

// The domain's side faces: each takes the last condition whose side mask
// holds its side, leaving out conditions numbered below 0; then the
// missing results file of a condition in use stops the collection.
class ZoomSides : public coretest::FaceConditions {};

TEST_F(ZoomSides, EachSideTakesTheLastConditionHoldingItThenAMissingFileStops) {
  intaketest::RunLog log;
  RecordArray<CZoomCondition>& zoom = g_pProjectData->zoomConditions;
  zoom.Create(3);
  const int32_t masks[3] = {0b11, 0b01, 0b10};  // x sides; lower x; upper x
  const int32_t numbers[3] = {0, 1, -1};
  for (int32_t k = 0; k < 3; ++k) {
    zoom[k].index = numbers[k];
    zoom[k].slot22Value = masks[k];
    zoom[k].resultsFile = L"/nonexistent/upstream.fld";
  }
  ASSERT_EQ(ZoomConditionSurfaces.count, 0);
  EXPECT_EQ(CollectOBRZoomingBCs(nullptr), 0);
  EXPECT_NE(log.Text().find("file /nonexistent/upstream.fld doesn't exist"), std::string::npos) << log.Text();
  int32_t sides = 0;
  for (int32_t f = 0; f < nFw_total; ++f) {
    const FACE_W& face = Fw_total[f];
    if (!face.is_side_of_cv0()) continue;
    const SFaceConditionList* list = g_pProjectData->faceConditions.Find(face.fid);
    const int side = face.get_brick_side();
    SCOPED_TRACE(side);
    if (side > 1) {
      EXPECT_EQ(list, nullptr);
      continue;
    }
    ++sides;
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, 1);
    EXPECT_EQ(list->entries[0].feature, &zoom[side == 0 ? 1 : 0]);
  }
  EXPECT_GT(sides, 0);
}

}  // namespace
