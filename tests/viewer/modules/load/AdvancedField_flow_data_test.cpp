// The arrays a load reads from a file reach the evaluators' view of the
// flow data, and releasing the results takes them back.
#include <gtest/gtest.h>

#include <vector>

#include "common/flowpar/fpar_eval.h"
#include "common/flowpar/fpar_scan.h"
#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/properties/substance.h"
#include "common/properties/v_codes.h"
#include "common/results/b_io_2005.h"
#include "common/results/b_io_support_blocks.h"
#include "common/results/b_io_utils3.h"
#include "common/results/rad_classes.h"
#include "common/runtime/m_alloc.h"
#include "viewer/load/AdvancedField.h"

namespace {

template <class T>
T* tracked(int n) {
  return static_cast<T*>(m_calloc(static_cast<uint32_t>(n), sizeof(T), mem__Unknown));
}

// Two real-wall faces among three w-faces; records of 19 values.
class AdvancedFieldFlowData : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int f = 0; f < 3; ++f) m_faces[f].fid = f;
    Fw_total = m_faces;
    nFw_total = 3;
    Face_frw.faces = m_list;
    Face_frw.count = 2;
    Face_frw.fid_map = m_map;
    FaceParams.n_frw = 2;
    FaceParams.frw_held = 19;
    FaceParams.p_frw = tracked<double>(38);
    for (int i = 0; i < 38; ++i) FaceParams.p_frw[i] = i;
    gap_sizes = tracked<double>(2);
    gap_sizes[1] = 0.25;
  }
  void TearDown() override {
    Fw_total = nullptr;
    nFw_total = 0;
    Face_frw = SFaceList{};
  }
  FACE_W m_faces[3] = {};
  FACE_W* m_list[2] = {&m_faces[0], &m_faces[2]};
  int32_t m_map[3] = {0, -1, 1};
};

TEST_F(AdvancedFieldFlowData, BoundAfterALoadAndTakenBackWithTheResults) {
  bind_field_flow_data();
  ASSERT_EQ(face_wall_number(&m_faces[2]), 1);
  EXPECT_EQ(face_wall_number(&m_faces[1]), -1);
  const double* record = face_bl_record(&m_faces[2]);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record[BL_DELTA], 21.0);
  EXPECT_EQ(FaceFlow.gap[1], 0.25);
  release_results_part();
  EXPECT_EQ(face_bl_record(&m_faces[2]), nullptr);
  EXPECT_EQ(face_wall_number(&m_faces[0]), -1);
  EXPECT_EQ(FaceFlow.gap, nullptr);
  EXPECT_EQ(FaceParams.p_frw, nullptr);
}

// The radiant-flux evaluators of the walls take the fluxes of block 125
// for the faces that radiate, until the results are released.
TEST_F(AdvancedFieldFlowData, RadiantFluxesOfTheFileReachTheWallEvaluators) {
  RadData.fid_rad = tracked<int32_t>(3);
  RadData.fid_rad[0] = RadData.fid_rad[1] = -1;
  RadData.fid_rad[2] = 0;
  RadData.n_fid = 3;
  RadData.nFace_rad = 1;
  RadData.out = tracked<double>(1);
  RadData.J = tracked<double>(1);
  RadData.out[0] = -120.0;
  RadData.J[0] = 450.0;
  RadData.valid = true;
  bind_field_flow_data();
  EXPECT_EQ(get_radiation_net_flux(&m_faces[2]), -120.0);
  EXPECT_EQ(get_radiation_leaving_flux(&m_faces[2]), 450.0);
  EXPECT_EQ(get_radiation_net_flux(&m_faces[1]), 0.0) << "a face that does not radiate";
  release_results_part();
  EXPECT_FALSE(RadData.valid);
  EXPECT_EQ(FlowServices.radiation_net, nullptr);
  EXPECT_EQ(FlowServices.radiation_leaving, nullptr);
}

// The wall evaluators Sigma and Sigma_T of a loaded field take the run's
// blending settings and the results' iteration from the file's settings
// array and the face's stored record: delta / gap 0.45 and delta_T / gap
// 0.55 on the step's ramp; at iteration 0 both are 1; once the results
// are released the service is gone again.
TEST_F(AdvancedFieldFlowData, BoundaryLayerWeightsComeFromTheLoadedSettingsAndRecords) {
  int8_t kinds[3] = {-1, 3, -1};
  fw_WType = kinds;
  const double settings[5] = {0.5, 0.1, 0.2, 0.3, 0.7};
  for (int k = 0; k < 5; ++k) a_arr[kBlBlendSlots[k]] = settings[k];
  double* record = FaceParams.p_frw + 19;
  record[BL_DELTA] = 0.45 * 0.25;
  record[BL_DELTA_T] = 0.55 * 0.25;
  record[BL_SIGMA_FE] = 0.5;
  SFpInfo p;
  p.face = &m_faces[2];
  struct Case {
    double iteration;
    double sigma, sigma_T;
  } cases[] = {{7.0, 0.1464466141, 0.8535533859}, {0.0, 1.0, 1.0}};
  bind_field_flow_data();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.iteration);
    a_arr[251] = c.iteration;
    EXPECT_NEAR(fpar_Sigma(&p), c.sigma, 1e-7);
    EXPECT_NEAR(fpar_Sigma_T(&p), c.sigma_T, 1e-7);
  }
  release_results_part();
  EXPECT_EQ(FlowServices.bl_sigma, nullptr);
  for (int k = 0; k < 5; ++k) a_arr[kBlBlendSlots[k]] = 0.0;
  a_arr[251] = 0.0;
  fw_WType = nullptr;
}

// An opening's energy and mass flux are the ones the solver stored for the
// face (the ones its goals took), not fluxes made up again from the cell
// beside it; an array whose count does not fit the openings is left out.
TEST_F(AdvancedFieldFlowData, OpeningsTakeTheSolversFaceFluxes) {
  int8_t kinds[3] = {-1, 3, -1};
  int32_t openingMap[3] = {-1, 0, -1};
  FACE_W* openings[1] = {&m_faces[1]};
  fw_WType = kinds;
  Face_fo.faces = openings;
  Face_fo.count = 1;
  Face_fo.fid_map = openingMap;
  for (const int32_t count : {2, 1}) {
    SCOPED_TRACE(count);
    FlowU_fo = tracked<double>(2);
    FlowU_fo[0] = 250.0;
    FlowU_fo[1] = -0.75;
    FlowU_count[FLOWU_FO] = count;
    bind_field_flow_data();
    SFpInfo p;
    p.face = &m_faces[1];
    set_Usurf(&p, 0);
    if (count == 2) {
      EXPECT_EQ(p.Usurf[0], 250.0);
      EXPECT_EQ(p.Usurf[1], -0.75);
    } else {
      EXPECT_EQ(ScanFlow.open_values, nullptr);
    }
    release_results_part();
    EXPECT_EQ(ScanFlow.open_values, nullptr);
    EXPECT_EQ(ScanFlow.open_num, nullptr);
  }
  FlowU_fo = nullptr;
  FlowU_count[FLOWU_FO] = 0;
  Face_fo = SFaceList{};
  fw_WType = nullptr;
}

// Records shorter than a boundary-layer record are not handed out.
TEST_F(AdvancedFieldFlowData, ShortRecordsAreNotBoundaryLayerRecords) {
  FaceParams.frw_held = 14;
  bind_field_flow_data();
  EXPECT_EQ(face_bl_record(&m_faces[0]), nullptr);
  release_results_part();
}

// The evaluators copy as many values of a solid cell as the header's
// US_DIM names when heat conducted in solids, but never more than the file
// stored for every solid subdomain.
TEST(AdvancedFieldSolidState, SizeComesFromTheHeaderWithinTheStoredValues) {
  struct SCase {
    int32_t conduction;
    int32_t us_dim;
    std::vector<int32_t> stored;  // values per solid subdomain
    int32_t expected;
  };
  const SCase cases[] = {
      {1, 1, {1}, 1},
      {0, 1, {1}, 0},
      {1, 3, {3, 1}, 1},
      {1, 1, {}, 0},
  };
  const SHeaderModel kept_header = HeaderModel;
  const int32_t kept_flag = solid_conduction_flag;
  nCV_fluid = 0;
  nCV_solid = 2;
  for (const SCase& c : cases) {
    solid_conduction_flag = c.conduction;
    HeaderModel.US_DIM = c.us_dim;
    ASSERT_EQ(alloc_subdomain_records(0, static_cast<int32_t>(c.stored.size())), 1);
    for (size_t s = 0; s < c.stored.size(); ++s) Subdomains.solid_size[s] = c.stored[s];
    bind_field_flow_data();
    EXPECT_EQ(FlowSwitches.solid_state_size, c.expected) << c.us_dim << " " << c.stored.size();
    release_results_part();
    EXPECT_EQ(FlowSwitches.solid_state_size, 0);
    free_subdomain_records();
  }
  nCV_solid = 0;
  solid_conduction_flag = kept_flag;
  HeaderModel = kept_header;
}

}  // namespace
