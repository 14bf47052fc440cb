// Volume sources and goals on the control volumes: the channel's solid
// block, as the host triangulates it, on a box mesh of solid control
// volumes around it. The faces database is a small stand-in that lists
// geometries by status and answers an item's own body for each.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_msh_rfd_bcf.h"
#include "common/properties/v_solid_materials.h"
#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "common/services/c_terminal.h"
#include "common/services/host_thread.h"
#include "host/cad/host_body.h"
#include "host/addin/qv_project.h"
#include "hostapi/IGeometryDB.h"
#include "mesh/channel_block_fixture.h"
#include "platform/com/safearray.h"
#include "solver/core/geometry_db_stub.h"
#include "solver/dll/sw_bcscan_volumes.h"
#include "solver/dll/c_ProjectStructFunc.h"
#include "solver/dll/s_global.h"
#include "support/box_mesh.h"
#include "solver/fakes/fake_items.h"

namespace {

constexpr double kBlockVolume = 3.2e-6;  // 20 x 16 x 10 mm

// Geometry g has status statuses[g]; every item is its own only body.
class StatusDB : public coretest::GeometryDbStub {
 public:
  explicit StatusDB(std::vector<int32_t> statuses) : statuses_(std::move(statuses)) {}
  HRESULT GetGeometryCount(int32_t* count) override { return *count = int32_t(statuses_.size()), S_OK; }
  HRESULT GetGeometryStatus(int32_t index, int32_t* status) override {
    return *status = statuses_[size_t(index)], S_OK;
  }
  HRESULT GetItemBodies(IUnknown* item, int32_t, VARIANT* bodies) override {
    ++asked;
    VariantInit(bodies);
    SAFEARRAY* array = SafeArrayCreateVector(VT_UNKNOWN, 0, 1);
    const LONG first = 0;
    SafeArrayPutElement(array, &first, item);
    V_VT(bodies) = VT_ARRAY | VT_UNKNOWN;
    V_ARRAY(bodies) = array;
    return S_OK;
  }
  int asked = 0;

 private:
  std::vector<int32_t> statuses_;
};

class VolumeFeatures : public meshtest::ChannelBlockTest {
 protected:
  void SetUp() override {
    ChannelBlockTest::SetUp();
    BuildMesh();
    g_pProjectData = new ProjectData();
    DetachedRun = false;
  }
  void TearDown() override {
    VolumeSourceBodies.Create(0);
    VolumeGoalBodies.Create(0);
    PorousBodies.Create(0);
    delete g_pProjectData;
    g_pProjectData = nullptr;
    CV_geom = savedGeom_;
    free_bcf();
    testsupport::free_box_mesh();
    forget_host_thread();
    Terminal.Disconnect();
    MeshTest::TearDown();
  }

  // 9 x 7 x 5 solid bricks over the block's box widened by 4 mm, every
  // one a control volume of geometry 1 (the block's), of material 0.
  void BuildMesh() {
    testsupport::SBoxMeshSetup setup;
    const int32_t n[3] = {9, 7, 5};
    for (int a = 0; a < 3; ++a) {
      setup.n[a] = n[a];
      setup.box[2 * a] = box_[a] - 0.004;
      setup.box[2 * a + 1] = box_[3 + a] + 0.004;
    }
    setup.geometries = 2;
    ASSERT_TRUE(testsupport::build_box_mesh(setup));
    Geometries.pGeom[0].type = 1;
    Geometries.pGeom[1].type = 1;
    Geometries.default_type = 1;
    ASSERT_EQ(mesh_to_bcf(), 1) << log();
    Geometries.pGeom[1].solid_material = 0;
    savedGeom_ = CV_geom;
    geom_.assign(size_t(nCV_solid), 1);
    CV_geom = geom_.data();
  }

  // One body record of the block listing features `ids`.
  void Bodies(RecordArray<CBodyList>* list, std::vector<int32_t> ids, int32_t flag = 1) {
    list->Create(1);
    block_->AddRef();
    (*list)[0].item = block_.get();
    (*list)[0].id = ids;
    (*list)[0].count = int32_t(ids.size());
    (*list)[0].flag = flag;
  }

  // Per control volume the value of entry 0 (0 without one) and the sum
  // of value times the cell's volume.
  double Values(const CVolumeIdMap& map, std::vector<double>* values) const {
    values->assign(size_t(nCV_solid), 0.0);
    double sum = 0.0;
    for (int32_t v = 0; v < map.VolumeCount(); ++v) {
      const int32_t* ids = nullptr;
      const double* entries = nullptr;
      const double* params[3];
      if (map.GetCellRange(v, &ids, &entries, params, false) == 0) continue;
      EXPECT_EQ(ids[0], 0);
      (*values)[size_t(v)] = entries[0];
      sum += entries[0] * CV_arr[v]->get_volume();
    }
    return sum;
  }

  std::string RunLog() const { return log_.Text(); }

  intaketest::RunLog log_;
  std::vector<int32_t> geom_;
  int32_t* savedGeom_ = nullptr;
};

// Sources 0 and 2 on the block: both get its volume, the map holds the
// cells' fractions inside it (1 for a cell wholly inside).
TEST_F(VolumeFeatures, SourcesGetTheBlocksVolumeAndTheMapHoldsFractions) {
  g_pProjectData->volumeSources.Create(3);
  g_pProjectData->volumeSources[1].volume = 7.0;
  Bodies(&VolumeSourceBodies, {0, 2});
  qv::ComPtr<StatusDB> db = qv::ComPtr<StatusDB>::attach(new StatusDB({0, 1}));
  IGeometryDB* reference = db.get();
  ASSERT_EQ(CollectVolumeSources(&reference), 1);
  EXPECT_EQ(db->asked, 1);  // the fluid geometry is not asked for a flagged record
  EXPECT_NEAR(g_pProjectData->volumeSources[0].volume, kBlockVolume, 0.01 * kBlockVolume);
  EXPECT_EQ(g_pProjectData->volumeSources[2].volume, g_pProjectData->volumeSources[0].volume);
  EXPECT_EQ(g_pProjectData->volumeSources[1].volume, 0.0);
  std::vector<double> fractions;
  EXPECT_NEAR(Values(g_pProjectData->volumeSourceMap, &fractions), kBlockVolume, 0.01 * kBlockVolume);
  int full = 0;
  for (double f : fractions) {
    EXPECT_GE(f, 0.0);
    EXPECT_LE(f, 1.0);
    full += f == 1.0;
  }
  EXPECT_GT(full, 0);
  g_pProjectData->volumeSources[0].name = L"Heat Generation Rate 1";
  g_pProjectData->volumeSources[1].name = L"Nowhere";
  UnmeshedFeatures.clear();
  ASSERT_EQ(CountFeatureCells(), 1);
  const int32_t covered = int32_t(std::count_if(fractions.begin(), fractions.end(), [](double f) { return f > 0.0; }));
  EXPECT_EQ(g_pProjectData->volumeSources[0].count, covered);
  EXPECT_EQ(g_pProjectData->volumeSources[1].count, 0);
  EXPECT_EQ(UnmeshedFeatures, (std::map<std::wstring, int32_t>{{L"Nowhere", 5}}));
  const std::string log = RunLog();
  EXPECT_NE(log.find("Volume Source 'Heat Generation Rate 1' is in " + std::to_string(covered) + " CVs\n"),
            std::string::npos) << log;
  const size_t start = log.find("Collect volumetric sources...");
  ASSERT_NE(start, std::string::npos) << log;
  EXPECT_NE(log.find("\tAlgorithm takes ", start), std::string::npos) << log;
  EXPECT_NE(log.find("sec\nOk\n", start), std::string::npos) << log;
}

// A porous body's cells count for the first porous feature its record
// lists; a feature that no record lists first counts none and is unmeshed.
TEST_F(VolumeFeatures, PorousFeaturesCountTheCellsOfTheirBodies) {
  RecordArray<CPorousFeature>& features = g_pProjectData->porousFeatures;
  features.Create(2);
  features[0].name = L"Plug";
  features[1].name = L"Behind the plug";
  Bodies(&PorousBodies, {0, 1});
  qv::ComPtr<StatusDB> db = qv::ComPtr<StatusDB>::attach(new StatusDB({0, 1}));
  IGeometryDB* reference = db.get();
  ASSERT_EQ(MapBodiesToCells(&reference, PorousBodies.items.get(), PorousBodies.count, kVolumeFeatureStatusMask,
                             &g_pProjectData->porousMap, false),
            1);
  std::vector<double> volumes;
  Values(g_pProjectData->porousMap, &volumes);
  const int32_t covered = int32_t(std::count_if(volumes.begin(), volumes.end(), [](double v) { return v > 0.0; }));
  ASSERT_GT(covered, 0);
  UnmeshedFeatures.clear();
  ASSERT_EQ(CountFeatureCells(), 1);
  EXPECT_EQ(features[0].cellCount, covered);
  EXPECT_EQ(features[1].cellCount, 0);
  EXPECT_EQ(UnmeshedFeatures, (std::map<std::wstring, int32_t>{{L"Behind the plug", 12}}));
  EXPECT_NE(RunLog().find("Porous Feature 'Plug' is in " + std::to_string(covered) + " CVs\n"), std::string::npos)
      << RunLog();
  UnmeshedFeatures.clear();
}

// A goal's fractions equal the source's on the same body; geometries whose
// status is outside the mask, or records whose flag does not fit the
// status, leave the map as it was.
TEST_F(VolumeFeatures, GoalsAndTheStatusMaskAndRecordFlag) {
  struct Case {
    std::vector<int32_t> statuses;
    int32_t flag;
    bool mapped;
  } cases[] = {{{0, 1}, 1, true}, {{0, 3}, 1, true}, {{0, 2}, 1, false}, {{0, 1}, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.statuses[1] << " flag " << c.flag);
    g_pProjectData->volumeGoalMap.Clear();
    Bodies(&VolumeGoalBodies, {0}, c.flag);
    qv::ComPtr<StatusDB> db = qv::ComPtr<StatusDB>::attach(new StatusDB(c.statuses));
    IGeometryDB* reference = db.get();
    ASSERT_EQ(CollectVolumeGoals(&reference), 1);
    std::vector<double> fractions;
    const double sum = Values(g_pProjectData->volumeGoalMap, &fractions);
    if (c.mapped)
      EXPECT_NEAR(sum, kBlockVolume, 0.01 * kBlockVolume);
    else
      EXPECT_EQ(g_pProjectData->volumeGoalMap.VolumeCount(), 0);
  }
}

// Two body records on the same block, each listing its own source: the
// map's entries name the records, so each source gets the block's volume.
TEST_F(VolumeFeatures, EntriesNameTheirBodyRecords) {
  g_pProjectData->volumeSources.Create(2);
  VolumeSourceBodies.Create(2);
  for (int32_t r = 0; r < 2; ++r) {
    block_->AddRef();
    VolumeSourceBodies[r].item = block_.get();
    VolumeSourceBodies[r].id = {r};
    VolumeSourceBodies[r].count = 1;
    VolumeSourceBodies[r].flag = 1;
  }
  qv::ComPtr<StatusDB> db = qv::ComPtr<StatusDB>::attach(new StatusDB({0, 1}));
  IGeometryDB* reference = db.get();
  ASSERT_EQ(CollectVolumeSources(&reference), 1);
  for (int32_t s = 0; s < 2; ++s)
    EXPECT_NEAR(g_pProjectData->volumeSources[s].volume, kBlockVolume, 0.01 * kBlockVolume) << s;
  int32_t covered = 0;
  for (int32_t v = 0; v < g_pProjectData->volumeSourceMap.VolumeCount(); ++v) {
    const int32_t* ids = nullptr;
    const double* values = nullptr;
    const int32_t n = g_pProjectData->volumeSourceMap.GetCellRange(v, &ids, &values, nullptr, false);
    if (n == 0) continue;
    ++covered;
    ASSERT_EQ(n, 2);
    EXPECT_EQ(ids[0], 0);
    EXPECT_EQ(ids[1], 1);
    EXPECT_EQ(values[0], values[1]);
  }
  EXPECT_GT(covered, 0);
}

TEST_F(VolumeFeatures, MappingWithoutAListOrInADetachedRun) {
  qv::ComPtr<StatusDB> db = qv::ComPtr<StatusDB>::attach(new StatusDB({0, 1}));
  IGeometryDB* reference = db.get();
  CVolumeIdMap map;
  EXPECT_EQ(MapBodiesToCells(&reference, nullptr, 1, kVolumeFeatureStatusMask, &map, false), 0);
  Bodies(&VolumeGoalBodies, {0});
  EXPECT_EQ(MapBodiesToCells(&reference, VolumeGoalBodies.items.get(), 0, kVolumeFeatureStatusMask, &map, false), 0);
  DetachedRun = true;
  EXPECT_EQ(CollectVolumeGoals(&reference), 1);
  EXPECT_EQ(db->asked, 0);
  DetachedRun = false;
}

// The log line of every feature in kind order with its face or cell
// count; those with none are entered as unmeshed, except a kind-303
// condition, which then counts one face.
TEST(FeatureCounts, EveryFeatureIsLoggedAndTheUnmeshedOnesKept) {
  intaketest::RunLog log;
  g_pProjectData = new ProjectData();
  UnmeshedFeatures.clear();
  RecordArray<CBoundaryCondition>& bcs = g_pProjectData->boundaryConditions;
  bcs.Create(3);
  bcs[0].name = L"Inlet Velocity 1", bcs[0].count = 12;
  bcs[1].name = L"Opening", bcs[1].bcKind = 303;
  bcs[2].name = L"Lost";
  g_pProjectData->fans.Create(1);
  g_pProjectData->fans[0].name = L"Fan 1", g_pProjectData->fans[0].count = 4;
  GoalLists[1].Create(2);
  GoalLists[1][0].name = L"SG 1", GoalLists[1][0].count = 2, GoalLists[1][0].secondCount = 3;
  GoalLists[1][1].name = L"SG 2";
  ASSERT_EQ(CountFeatureCells(), 1);
  const std::string text = log.Text();
  size_t at = 0;
  for (const char* line : {"BC 'Inlet Velocity 1' is on 12 faces\n", "BC 'Opening' is on 0 faces\n",
                           "BC 'Lost' is on 0 faces\n", "Fan 'Fan 1' is on 4 faces\n",
                           "Surface goal 'SG 1' is on 5 faces\n", "Surface goal 'SG 2' is on 0 faces\n"}) {
    at = text.find(line, at);
    EXPECT_NE(at, std::string::npos) << line << text;
  }
  EXPECT_EQ(bcs[1].count, 1);
  EXPECT_EQ(UnmeshedFeatures, (std::map<std::wstring, int32_t>{{L"Lost", 0}, {L"SG 2", 3}}));
  GoalLists[1].Create(0);
  UnmeshedFeatures.clear();
  delete g_pProjectData;
  g_pProjectData = nullptr;
}

}  // namespace
