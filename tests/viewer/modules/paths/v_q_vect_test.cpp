// The heat-flux vectors of solid control volumes: a volume with one wall
// face takes that wall's flux along its normal; the interior cells of a
// conducting slab with a linear temperature get -lambda times the
// gradient; a face that conducts nothing leaves its volumes at zero
// rather than at a partial sum; and bad index-map entries are skipped.
#include "viewer/paths/v_q_vect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "common/flowpar/v_flow_data.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_msh_rfd_bcf.h"
#include "common/properties/substance.h"
#include "common/results/b_io_2005.h"
#include "common/results/b_io_utils3.h"
#include "common/runtime/m_alloc.h"
#include "support/box_mesh.h"
#include "support/solid_materials.h"
#include "viewer/load/AdvancedField.h"

namespace {

// The srw face list and flux array of a test, restored afterwards.
class WallFluxArrays {
 public:
  WallFluxArrays(std::vector<int32_t> map, std::vector<double> q) : map_(std::move(map)), q_(std::move(q)) {
    nFw_total = static_cast<int32_t>(map_.size());
    Face_srw.fid_map = map_.data();
    Face_srw.count = static_cast<int32_t>(q_.size());
    FlowU_srw = q_.data();
    FlowU_count[FLOWU_SRW] = static_cast<int32_t>(q_.size());
  }
  ~WallFluxArrays() {
    nFw_total = 0;
    Face_srw.fid_map = nullptr;
    Face_srw.count = 0;
    FlowU_srw = nullptr;
    FlowU_count[FLOWU_SRW] = 0;
  }
  std::vector<int32_t> map_;
  std::vector<double> q_;
};

TEST(VQVect, OneWallFaceGivesItsFluxAlongTheNormal) {
  struct Case {
    const char* what;
    double normal[3];
    int32_t fid;
    int32_t entry;  // the face's entry in the srw map
    double expected[3];
  };
  const Case cases[] = {
      {"normal +x", {1, 0, 0}, 0, 0, {250.0, 0, 0}},
      {"normal -x", {-1, 0, 0}, 0, 0, {-250.0, 0, 0}},
      {"normal +z", {0, 0, 1}, 0, 0, {0, 0, 250.0}},
      {"no entry", {1, 0, 0}, 0, -1, {0, 0, 0}},
      {"entry beyond the array", {1, 0, 0}, 0, 7, {0, 0, 0}},
      {"face id beyond the map", {1, 0, 0}, 5, 0, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const WallFluxArrays arrays({c.entry}, {250.0});
    CV cv{};
    cv.flags = CV_SOLID;
    FACE_W face{};
    face.fid = c.fid;
    face.l_cv = &cv;
    face.area = 2.0;
    for (int a = 0; a < 3; ++a) face.normal[a] = c.normal[a];
    FACE_W* faces[1] = {&face};
    cv.n_fw = 1;
    cv.fw = faces;
    double out[3] = {9, 9, 9};
    const int32_t result = CvHeatFlux(&cv, out);
    EXPECT_EQ(result, c.expected[0] != 0.0 || c.expected[2] != 0.0 ? 1 : 0);
    for (int a = 0; a < 3; ++a) EXPECT_EQ(out[a], c.expected[a]);
  }
  // A fluid volume has no heat-flux vector.
  CV fluid{};
  double out[3] = {9, 9, 9};
  EXPECT_EQ(CvHeatFlux(&fluid, out), 0);
  EXPECT_EQ(out[0], 0.0);
}

// A contact face between two solid volumes with one flux per side: each
// volume takes its own side's value.
TEST(VQVect, ContactFacesTakeTheirSidesValue) {
  std::vector<int32_t> map = {0};
  std::vector<double> q = {40.0, -30.0};
  nFw_total = 1;
  Face_ss.fid_map = map.data();
  Face_ss.count = 1;
  FlowU_ss = q.data();
  FlowU_count[FLOWU_SS] = 2;
  FlowU_ss_layout = 2;
  CV low{}, high{};
  low.flags = high.flags = CV_SOLID;
  low.id = 0, high.id = 1;
  FACE_W face{};
  face.type = FW_SS;
  face.l_cv = &low;
  face.r_cv = &high;
  face.area = 1.0;
  face.normal[1] = 1.0;
  FACE_W* faces[1] = {&face};
  low.n_fw = high.n_fw = 1;
  low.fw = high.fw = faces;
  double out[3];
  EXPECT_EQ(CvHeatFlux(&low, out), 1);
  EXPECT_EQ(out[1], 40.0);
  EXPECT_EQ(CvHeatFlux(&high, out), 1);
  EXPECT_EQ(out[1], -30.0);
  // One value per face, but an entry beyond the array: no flux.
  FlowU_ss_layout = 1;
  map[0] = 2;
  EXPECT_EQ(CvHeatFlux(&low, out), 0);
  EXPECT_EQ(out[1], 0.0);
  nFw_total = 0;
  Face_ss.fid_map = nullptr;
  Face_ss.count = 0;
  FlowU_ss = nullptr;
  FlowU_count[FLOWU_SS] = 0;
}

// A row of solid cells of 1 cm along x with T = 300 + 100 x; materials by
// conductivity, one per cell. The mesh holds at most three geometries,
// each giving its own material.
class SolidSlab : public ::testing::Test {
 protected:
  void Build(const std::vector<double>& lambda, const std::vector<int32_t>& material_of_cell) {
    const auto n = static_cast<int32_t>(material_of_cell.size());
    materials_.assign(lambda.size(), SOLID_SUBST{});
    testsupport::SBoxMeshSetup mesh;
    mesh.n[0] = n;
    mesh.box[1] = 0.01 * n, mesh.box[3] = 0.01, mesh.box[5] = 0.01;
    mesh.geometries = static_cast<int32_t>(lambda.size());
    ASSERT_TRUE(testsupport::build_box_mesh(mesh));
    testsupport::give_geometries_materials();
    for (size_t m = 0; m < materials_.size(); ++m) materials_[m].ltf0 = lambda[m];
    SSubst = materials_.data();
    nSSubst = static_cast<int32_t>(materials_.size());
    for (int32_t i = 0; i < n; ++i) {
      BRICK* b = testsupport::box_brick(i, 0, 0);
      b->state = BRICK_SOLID;
      b->mb.set_index(material_of_cell[i]);
    }
    solid_conduction_flag = 1;
    ASSERT_EQ(mesh_to_bcf(), 1);
    ASSERT_EQ(nCV_solid, n);
    for (int32_t i = 0; i < n; ++i) {
      CV* cv = CV_arr[i];
      ASSERT_TRUE(cv->is_solid());
      cv->U = static_cast<double*>(m_calloc(4, sizeof(double), mem__Unknown));
      double c[3];
      cv->get_center(c);
      cv->U[0] = 300.0 + 100.0 * c[0];
    }
  }
  void TearDown() override {
    for (int32_t i = 0; CV_arr != nullptr && i < nCV_solid + nCV_fluid; ++i) m_free(&CV_arr[i]->U);
    free_bcf();
    testsupport::free_box_mesh();
    SSubst = nullptr;
    nSSubst = 0;
    solid_conduction_flag = 0;
    free_heat_flux_u();
  }
  std::vector<SOLID_SUBST> materials_;
};

TEST_F(SolidSlab, InteriorCellsGetMinusLambdaTimesTheGradient) {
  Build({200.0}, {0, 0, 0, 0, 0});
  ControlVolumeHeatFlux();
  ASSERT_NE(Heat_flux_U, nullptr);
  ASSERT_EQ(nHeat_flux_U, 3 * 5);
  for (int32_t i = 1; i < 4; ++i) {
    SCOPED_TRACE(i);
    const CV* cv = CV_arr[i];
    const double* q = Heat_flux_U + 3 * cv->id;
    EXPECT_NEAR(q[0], -20000.0, 1e-9);
    EXPECT_EQ(q[1], 0.0);
    EXPECT_EQ(q[2], 0.0);
  }
}

TEST_F(SolidSlab, AFaceThatConductsNothingLeavesZeroNotAPartialSum) {
  // The middle cell's material does not conduct: its two neighbours meet
  // a face of zero conductance after summing their other face. (Cells of
  // two bodies would meet at a contact face, so the body stays one and
  // only the cell's material changes.)
  Build({200.0, 0.0}, {0, 0, 0, 0, 0});
  CV_geom[CV_arr[2]->number] = 1;
  // A block-142 array of another size is replaced.
  ASSERT_EQ(m_alloc_array_8(6u, &Heat_flux_U, mem__b_io_utils__Heat_flux_U), 1);
  nHeat_flux_U = 6;
  ControlVolumeHeatFlux();
  ASSERT_EQ(nHeat_flux_U, 15);
  for (int32_t i : {1, 2, 3}) {
    SCOPED_TRACE(i);
    const double* q = Heat_flux_U + 3 * CV_arr[i]->id;
    EXPECT_EQ(q[0], 0.0);
    EXPECT_EQ(q[1], 0.0);
    EXPECT_EQ(q[2], 0.0);
  }
  // The end cell has one a-face, to a conducting neighbour.
  EXPECT_NEAR(Heat_flux_U[3 * CV_arr[0]->id], -20000.0, 1e-9);
}

}  // namespace

// The pass over all volumes works out each volume's conductivity once and
// must give every volume the vector it gets alone: a conductivity that
// follows the temperature and two materials make each face's value depend
// on which volumes it reads.
TEST_F(SolidSlab, ThePassGivesEachVolumeTheVectorItGetsAlone) {
  Build({200.0, 50.0}, {0, 0, 0, 0, 0});
  CV_geom[CV_arr[2]->number] = 1;
  CV_geom[CV_arr[3]->number] = 1;
  std::vector<double> t = {300.0, 305.0}, k = {100.0, 400.0};
  materials_[0].n_ltf = 2;
  materials_[0].t_arr_ltf = t.data();
  materials_[0].ltf_arr = k.data();
  ControlVolumeHeatFlux();
  ASSERT_NE(Heat_flux_U, nullptr);
  for (int32_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    double alone[3];
    ASSERT_EQ(CvHeatFlux(CV_arr[i], alone), 1);
    const double* q = Heat_flux_U + 3 * CV_arr[i]->id;
    for (int a = 0; a < 3; ++a) EXPECT_EQ(q[a], alone[a]);
  }
  // The cells differ, so a mixed-up volume would show.
  EXPECT_NE(Heat_flux_U[3 * CV_arr[0]->id], Heat_flux_U[3 * CV_arr[1]->id]);
}

namespace {

// A load defers the vectors: the binding makes none, the file's stale ones
// are never handed out, and the first readers, on several threads at
// once, all get the one pass's vectors, the same bits as a pass at the
// load; releasing the results drops the request.
TEST_F(SolidSlab, DeferredVectorsAreMadeOnceByTheFirstReaders) {
  Build({200.0, 50.0}, {0, 1, 1, 0, 0});
  ControlVolumeHeatFlux();
  ASSERT_NE(Heat_flux_U, nullptr);
  const std::vector<double> atLoad(Heat_flux_U, Heat_flux_U + nHeat_flux_U);
  for (int32_t i = 0; i < nHeat_flux_U; ++i) Heat_flux_U[i] = 7.0;  // as a file's block held them
  defer_solid_heat_flux();
  bind_field_flow_data();
  EXPECT_EQ(CellFlow.solid_heat_flux, nullptr);
  EXPECT_EQ(Heat_flux_U[0], 7.0) << "made at the binding";
  constexpr int kReaders = 8;
  const double* seen[kReaders] = {};
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) readers.emplace_back([&seen, r] { seen[r] = cell_solid_heat_flux(); });
  for (std::thread& t : readers) t.join();
  for (int r = 0; r < kReaders; ++r) {
    SCOPED_TRACE(r);
    ASSERT_EQ(seen[r], Heat_flux_U);
    for (size_t i = 0; i < atLoad.size(); ++i) EXPECT_EQ(seen[r][i], atLoad[i]);
  }
  SSubst = nullptr;  // the fixture's, not the results' to free
  nSSubst = 0;
  release_results_part();
  EXPECT_EQ(CellFlow.make_solid_heat_flux, nullptr);
  EXPECT_EQ(cell_solid_heat_flux(), nullptr);
}

// Without a deferred pass the binding hands out the vectors held, as a
// field lent by a running solver has them.
TEST_F(SolidSlab, VectorsHeldAreBoundAsTheyAre) {
  Build({200.0}, {0, 0, 0});
  ControlVolumeHeatFlux();
  ASSERT_NE(Heat_flux_U, nullptr);
  Heat_flux_U[0] = 7.0;
  bind_field_flow_data();
  EXPECT_EQ(CellFlow.make_solid_heat_flux, nullptr);
  ASSERT_EQ(cell_solid_heat_flux(), Heat_flux_U);
  EXPECT_EQ(cell_solid_heat_flux()[0], 7.0);
  SSubst = nullptr;
  nSSubst = 0;
  release_results_part();
}

}  // namespace
