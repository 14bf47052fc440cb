// The mesh settings records: the global record from the project, local
// settings (plain and automatic) with the triangles of their components and
// their points, through fakes of the host's items.
#include <gtest/gtest.h>

#include "capture/sw_form.h"
#include "capture_fixture.h"
#include "fake_items.h"
#include "hostapi/IGeometryService.h"
#include "hostapi/IHostBody.h"
#include "hostapi/ILocalMeshSetting.h"
#include "hostapi/IQVCollection.h"

namespace {

using cpttest::CaptureRun;

using cpttest::Collection;

// Feeds read_local_mesh_settings with fake host items and checks the global MeshSettings and
// MeshRegions it fills. SettingsProject hands out the local settings and the geometry service; a
// local setting hands out its bodies, and the service turns a number of bodies into a tessellation
// whose triangles end up in the region. Tests shape the input through public fields such as
// automatic, points, volumeBodies and short_arrays before the reading. Methods the reading is not
// expected to need return E_NOTIMPL instead of invented values.
class Body : public qv::ComObject<IHostBody> {
 public:
  HRESULT GetName(std::wstring* name) override { return *name = L"body", S_OK; }
  HRESULT GetFaces(std::vector<IModelFace*>* faces) override { return faces->clear(), S_OK; }
  HRESULT GetBox(double box[6]) override { return E_NOTIMPL; }
  HRESULT GetVolume(double* volume) override { return E_NOTIMPL; }
  HRESULT IsClosed(int16_t* closed) override { return E_NOTIMPL; }
};

// Two triangles per body; `short_arrays` hands out fewer floats than the
// count says.
class Tessellation : public qv::ComObject<IHostTessellation> {
 public:
  Tessellation(int32_t bodies, bool short_arrays) : n_(2 * bodies), short_(short_arrays) {}
  // The comma expression fills the out parameter first and then returns S_OK; the other one-line
  // getters here work the same way.
  HRESULT GetTriangleCount(int32_t* count) override { return *count = n_, S_OK; }
  HRESULT SetOptions(int32_t, int32_t) override { return S_OK; }
  HRESULT GetTriangles(std::vector<float>* triangles, std::vector<float>* normals) override {
    // A triangle takes 9 floats, three corners of three coordinates. One body means 2 triangles
    // and 18 floats, or 17 with short_ set, while GetTriangleCount still says 2.
    triangles->assign(9 * n_ - (short_ ? 1 : 0), 0.5f);
    // The normals keep their full length in both cases, so the triangle array is the only one that
    // disagrees with the count.
    normals->assign(3 * n_, 1.0f);
    return S_OK;
  }
  HRESULT GetFaceCounts(IUnknown*, int32_t*, int32_t*) override { return E_NOTIMPL; }
  HRESULT GetFaceTriangles(IUnknown*, int32_t, std::vector<float>*, int32_t, int32_t*, int32_t*) override {
    return E_NOTIMPL;
  }

 private:
  int32_t n_;
  bool short_;
};

class GeometryService : public qv::ComObject<IGeometryService> {
 public:
  bool short_arrays = false;
  HRESULT GetFacePoints(IUnknown*, IPointSet**) override { return E_NOTIMPL; }
  // Only the count matters here, not the bodies passed. The caller receives the reference the new
  // object is created with.
  HRESULT Tessellate(const std::vector<IUnknown*>&, int32_t count, IHostTessellation** out) override {
    *out = new Tessellation(count, short_arrays);
    return S_OK;
  }
};

class LocalSetting : public qv::ComObject<ILocalMeshSetting> {
 public:
  int16_t automatic = 0;
  std::vector<double> points;
  int32_t volumeBodies = 0;

  HRESULT GetCaptureLevel(int32_t* level) override { return *level = 3, S_OK; }
  HRESULT GetTriangulationLevel(int32_t* level) override { return *level = 0, S_OK; }
  // The criterion goes with a triangulation level of 0, and the test expects the record to keep
  // 0.0; a 9.0 there would show that it was read regardless.
  HRESULT GetTriangulationCriterion(double* c) override { return *c = 9.0, S_OK; }
  HRESULT GetRefineAllCells(int16_t* on) override { return *on = 0, S_OK; }
  // The levels whose switch is off answer 9, so a value read without looking at its switch shows
  // up in the record.
  HRESULT GetAllCellsLevel(int32_t* level) override { return *level = 9, S_OK; }
  HRESULT GetRefineFluidCells(int16_t* on) override { return *on = 1, S_OK; }
  HRESULT GetFluidCellsLevel(int32_t* level) override { return *level = 2, S_OK; }
  HRESULT GetRefinePartialCells(int16_t* on) override { return *on = 0, S_OK; }
  HRESULT GetPartialCellsLevel(int32_t* level) override { return *level = 9, S_OK; }
  HRESULT GetRefineSolidCells(int16_t* on) override { return *on = 0, S_OK; }
  HRESULT GetSolidCellsLevel(int32_t* level) override { return *level = 9, S_OK; }
  HRESULT GetChannelRefinement(int16_t* on) override { return *on = 0, S_OK; }
  HRESULT GetChannelCellsPerChannel(int32_t* cells) override { return *cells = 9, S_OK; }
  HRESULT GetChannelLevel(int32_t* level) override { return *level = 9, S_OK; }
  // The height switches are on although channel refinement itself is off, which shows whether the
  // whole channel group is skipped or just its levels.
  HRESULT GetChannelMinHeightOn(int16_t* on) override { return *on = 1, S_OK; }
  HRESULT GetChannelMinHeight(double* h) override { return *h = 9.0, S_OK; }
  HRESULT GetChannelMaxHeightOn(int16_t* on) override { return *on = 1, S_OK; }
  HRESULT GetChannelMaxHeight(double* h) override { return *h = 9.0, S_OK; }
  HRESULT GetVolumeComponents(IQVCollection** components) override {
    std::vector<IUnknown*> bodies;
    // Each body is pushed with the reference it was created with; nothing here keeps or releases
    // it afterwards.
    for (int32_t i = 0; i < volumeBodies; ++i) bodies.push_back(new Body());
    return *components = new Collection(bodies), S_OK;
  }
  HRESULT GetSurfaceComponents(IQVCollection** components) override { return *components = new Collection({}), S_OK; }
  HRESULT GetFaces(IQVCollection** faces) override { return *faces = new Collection({}), S_OK; }
  HRESULT GetPoints(std::vector<double>* coordinates) override { return *coordinates = points, S_OK; }
  // Unlike the triangulation pair above, this level is not 0, and its criterion of 0.25 is
  // expected in the record.
  HRESULT GetToleranceRefLevel(int32_t* level) override { return *level = 1, S_OK; }
  HRESULT GetToleranceCriterion(double* c) override { return *c = 0.25, S_OK; }
  HRESULT GetAutomatic(int16_t* on) override { return *on = automatic, S_OK; }
  // The automatic getters answer for plain settings too, and the plain ones for automatic
  // settings, so only the reader's own choice by GetAutomatic decides which fields are filled.
  HRESULT GetAutoRefinementLevel(int32_t* level) override { return *level = 5, S_OK; }
  HRESULT GetAutoGapSize(double* size) override { return *size = 0.002, S_OK; }
  HRESULT GetAutoWallThickness(double* t) override { return *t = 0.001, S_OK; }
  HRESULT GetAutoAdvancedChannelRefinement(int16_t* on) override { return *on = 1, S_OK; }
};

class SettingsProject : public cpttest::CaptureProject {
 public:
  using CaptureProject::CaptureProject;
  // Holds one reference to each setting, the one from its creation, which the destructor gives
  // back.
  std::vector<LocalSetting*> local;
  GeometryService* service = new GeometryService();
  ~SettingsProject() override {
    for (LocalSetting* s : local) s->Release();
    service->Release();
  }
  HRESULT GetLocalMeshSettings(IQVCollection** settings) override {
    std::vector<IUnknown*> items;
    for (LocalSetting* s : local) {
      // The collection gets a reference of its own for each setting, so the one held by local
      // stays valid until the destructor releases it.
      s->AddRef();
      items.push_back(s);
    }
    return *settings = new Collection(items), S_OK;
  }
  HRESULT GetGeometryService(IGeometryService** out) override {
    // The caller gets its own reference, separate from the one the destructor releases.
    service->AddRef();
    return *out = service, S_OK;
  }
  HRESULT GetChannelRefinement(int16_t* on) override { return *on = 1, S_OK; }
  HRESULT GetChannelLevel(int32_t* level) override { return *level = 4, S_OK; }
  // The project answers 2 where a local setting answers 3, so the global record and a local one
  // cannot be confused.
  HRESULT GetCaptureLevel(int32_t* level) override { return *level = 2, S_OK; }
};

class MeshSettingsRecords : public CaptureRun {
 protected:
  void SetUp() override {
    CaptureRun::SetUp();
    // The base fixture's project is given up and replaced by one with settings. project_ and
    // settings_ then point to the same object with a single reference between them, so settings_
    // must not be released separately.
    project_->Release();
    project_ = settings_ = new SettingsProject(monitor_);
  }
  void TearDown() override {
    // The records are globals and would otherwise outlive the fixture.
    clear_mesh_settings();
    CaptureRun::TearDown();
  }
  SettingsProject* settings_ = nullptr;
};

TEST_F(MeshSettingsRecords, ModelWithoutLocalSettings) {
  read_local_mesh_settings(settings_);
  // Even without local settings there is one record and one region: index 0 belongs to the whole
  // model, and local setting i follows at i + 1 in both arrays.
  ASSERT_EQ(MeshSettings.size(), 1u);
  ASSERT_EQ(MeshRegions.size(), 1u);
  EXPECT_EQ(MeshSettings[0].capture_level, 2);
  EXPECT_EQ(MeshSettings[0].ncr_on, 1);
  EXPECT_EQ(MeshSettings[0].ncr_level, 4);
  EXPECT_EQ(MeshRegions[0].volume_triangles.count, 0);
}

TEST_F(MeshSettingsRecords, PlainAndAutomaticLocalSettings) {
  // The log has to go to a file before the reading, since the message about surplus coordinates is
  // looked up there afterwards.
  LogToFile();
  settings_->local = {new LocalSetting(), new LocalSetting()};
  settings_->local[0]->volumeBodies = 2;
  // Seven numbers make two points of three coordinates, with one left over that is dropped and
  // reported.
  settings_->local[0]->points = {1, 2, 3, 4, 5, 6, 7};
  settings_->local[1]->automatic = 1;
  read_local_mesh_settings(settings_);
  ASSERT_EQ(MeshSettings.size(), 3u);

  const SCaptureMeshSettings& plain = MeshSettings[1];
  EXPECT_EQ(plain.capture_level, 3);
  EXPECT_EQ(plain.refine_cells[1], 1);
  EXPECT_EQ(plain.cell_level[1], 2);
  EXPECT_EQ(plain.cell_level[0], 0) << "read only when its switch is on";
  EXPECT_EQ(plain.ncr_min_height_on, 0) << "channel group only with ncr_on";
  EXPECT_EQ(plain.triangulation_criterion, 0.0);
  EXPECT_EQ(plain.tolerance_crit, 0.25);
  // Two bodies of 2 triangles each give 4 triangles, and 4 times 9 floats gives the 36 checked
  // next.
  EXPECT_EQ(MeshRegions[1].volume_triangles.count, 4);
  EXPECT_EQ(MeshRegions[1].volume_triangles.triangles.size(), 36u);
  EXPECT_EQ(MeshRegions[1].points, (std::vector<double>{1, 2, 3, 4, 5, 6}));
  EXPECT_NE(TestLog().find("gives 7 point coordinates; the last 1 are not used"), std::string::npos);

  const SCaptureMeshSettings& automatic = MeshSettings[2];
  EXPECT_EQ(automatic.automatic, 1);
  EXPECT_EQ(automatic.rrl, 5);
  EXPECT_EQ(automatic.gap_size, 0.002);
  EXPECT_EQ(automatic.wall_thickness, 0.001);
  EXPECT_EQ(automatic.advanced_ncr, 1);
  // The fake would have answered 3 for the capture level, so 0 shows that the getter's value was
  // not taken.
  EXPECT_EQ(automatic.capture_level, 0) << "an automatic setting reads only its own fields";
}

TEST_F(MeshSettingsRecords, TriangleArraysShorterThanTheirCountAreRefused) {
  settings_->service->short_arrays = true;
  settings_->local = {new LocalSetting()};
  settings_->local[0]->volumeBodies = 1;
  read_local_mesh_settings(settings_);
  // The count is cleared along with the array: the 17 floats would hold one whole triangle, but
  // the set is refused as a whole so that count and data still agree.
  EXPECT_EQ(MeshRegions[1].volume_triangles.count, 0);
  EXPECT_TRUE(MeshRegions[1].volume_triangles.triangles.empty());
}

}  // namespace
