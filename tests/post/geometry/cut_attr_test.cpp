// The cut-plot, 3D-profile and surface-plot builders over a scripted faces
// database: which records are built, one buffer per item in the region's
// record, the progress lines, cancellation, and the profile's removal of a
// region that yielded nothing.
#include <algorithm>

#include "cut_fixture.h"
#include "host/cad/post_controls_server.h"
#include "hostapi/IHostEntity.h"
#include "post/geometry/standin_model_fixture.h"
#include "post/plots/CQVPost3DProfilePlot.h"
#include "post/plots/CQVPostCutPlot.h"
#include "post/plots/CQVPostSurfacePlot.h"

namespace {

using namespace cutfake;
using qv::host::post_controls_calls;
using qv::ComPtr;

class CutAttrTest : public CutTest {
 protected:
  void SetUp() override {
    CutTest::SetUp();
    qv::host::set_post_controls_script({});
    if (doc_->m_postControls == nullptr) doc_->m_postControls = qv::host::create_post_controls();
    qv::host::clear_post_controls_calls();
    const TopoDS_Shape hole = Box(-0.5, -0.5, -2, 0.5, 0.5, -1);
    const TopoDS_Shape cylinder = Cylinder(0.3, 1, 2);
    faces_->items = {
        {0, {Cut(Box(-1, -2, -3, 1, 2, 0), hole)}, {}},
        {1, {hole}, {}},
        {3, {cylinder}, {}},
        {0, {Cut(Box(-1, -2, 0, 1, 2, 3), cylinder)}, {Box(-1, 1, 1, 1, 2, 1.5)}},
        {2, {Box(-1, -2, -3, 1, 2, 3)}, {}},
    };
  }
  void TearDown() override {
    qv::host::set_post_controls_script({});
    CutTest::TearDown();
  }
  static std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (const std::string& call : post_controls_calls())
      if (call.rfind("ProgressText ", 0) == 0) texts.push_back(call.substr(15));  // after "ProgressText N "
    return texts;
  }
  static bool Shown(const std::string& text) {
    const auto texts = Texts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
  // The items of the record that hold triangles.
  static std::vector<int32_t> Filled(const CMediaData* media) {
    std::vector<int32_t> filled;
    for (int32_t i = 0; media && i < media->GetItemCount(); ++i)
      if (media->GetItem(i)->nX > 0) filled.push_back(i);
    return filled;
  }
};

TEST_F(CutAttrTest, EachRegionGetsOneBufferPerItemAndOnlyItsItemsHoldTriangles) {
  struct SCase {
    double z;
    std::vector<int32_t> solid, porous, fluid;
  } cases[] = {
      {-1.5, {1}, {}, {0}},
      {1.25, {2}, {3}, {3}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.z);
    Plot plot;
    plot.AddPlane(2, c.z);
    plot.SetBox(-1, 1, -2, 2, -3, 3);
    plot.AddRegions({0, 1, 2});
    ASSERT_EQ(doc_->LoadCutPlotGeometry(plot.plot), 1);
    for (int32_t region : {0, 1, 2}) {
      const CMediaData* media = plot->GetMedia(region);
      ASSERT_NE(media, nullptr);
      EXPECT_EQ(media->GetItemCount(), 5) << region;
    }
    EXPECT_EQ(Filled(plot->GetMedia(1)), c.solid);
    EXPECT_EQ(Filled(plot->GetMedia(2)), c.porous);
    EXPECT_EQ(Filled(plot->GetMedia(0)), c.fluid);
    EXPECT_FALSE(plot->GetMedia(0)->needRebuild);
    EXPECT_FALSE(plot->GetMedia(1)->needRebuild);
  }
  EXPECT_TRUE(Shown("\tCutplot in solid"));
  EXPECT_TRUE(Shown("\tBoolean operations...   done."));
  EXPECT_TRUE(Shown("\tGet geometry...   done. 2 triangles.")) << "the solid block's square";
}

TEST_F(CutAttrTest, CurrentRecordsReturnAtOnce) {
  Plot plot;
  plot.AddPlane(2, -1.5);
  plot.AddRegions({0, 1, 2});
  for (int32_t region : {0, 1, 2}) plot->GetMedia(region)->needRebuild = false;
  EXPECT_EQ(doc_->LoadCutPlotGeometry(plot.plot), 1);
  EXPECT_TRUE(Texts().empty());
  EXPECT_EQ(faces_->regionAsked, 0);
}

TEST_F(CutAttrTest, WithoutHostGeometryOnlyThePlaneIsDrawnAndNeverThePorousRecord) {
  Plot plot;
  plot->useSWGeometry = 0;
  plot.AddRegions({0, 1, 2});
  EXPECT_EQ(doc_->LoadCutPlotGeometry(plot.plot), 0) << "no reference: nothing built";
  EXPECT_TRUE(plot->GetMedia(0)->needRebuild);
  EXPECT_TRUE(plot->GetMedia(1)->needRebuild);
  EXPECT_EQ(Texts().back(), "\tCutplot in fluid   failed.");
  plot.AddPlane(2, -1.5);
  EXPECT_EQ(doc_->LoadCutPlotGeometry(plot.plot), 1);
  EXPECT_EQ(plot->GetMedia(0)->GetItem(0)->nX, 3) << "the plane triangle";
  EXPECT_FALSE(plot->GetMedia(1)->needRebuild);
  EXPECT_TRUE(plot->GetMedia(2)->needRebuild);
  EXPECT_EQ(faces_->regionAsked, 0);
}

// A stop request does not end the walk: every item still stores its
// buffer, but no geometry step runs, and the regions stay to be built.
TEST_F(CutAttrTest, ACancelledCutStoresEmptyBuffersAndAnswersZero) {
  qv::host::set_post_controls_script({1, nullptr});
  Plot plot;
  plot.AddPlane(2, -1.5);
  plot.AddRegions({0, 1});
  EXPECT_EQ(doc_->LoadCutPlotGeometry(plot.plot), 0);
  for (int32_t region : {0, 1}) {
    EXPECT_EQ(plot->GetMedia(region)->GetItemCount(), 5);
    EXPECT_TRUE(Filled(plot->GetMedia(region)).empty());
    EXPECT_TRUE(plot->GetMedia(region)->needRebuild);
  }
  EXPECT_FALSE(Shown("\tGet geometry..."));
}

TEST_F(CutAttrTest, AProfilePlaneMissingEverySolidLosesItsSolidRecord) {
  Plot plot;
  plot.AddPlane(2, 2.5);
  plot.AddRegions({0, 1});
  EXPECT_EQ(doc_->LoadProfileGeometry(plot.plot), 1);
  EXPECT_EQ(plot->GetMedia(1), nullptr);
  ASSERT_NE(plot->GetMedia(0), nullptr);
  EXPECT_EQ(Filled(plot->GetMedia(0)), (std::vector<int32_t>{3})) << "item 0 has no body there: an internal flow";
  EXPECT_TRUE(Shown("\t3D-Profile in solid"));
  EXPECT_FALSE(Shown("\tBoolean operations...   failed.")) << "a failed cut is silent in a profile";
}

TEST_F(CutAttrTest, AProfileCancelledInTheFluidStoresNothingAndIsMarkedCurrent) {
  qv::host::set_post_controls_script({1, nullptr});
  Plot plot;
  plot.AddPlane(2, 1.25);
  plot.AddRegions({0});
  EXPECT_EQ(doc_->LoadProfileGeometry(plot.plot), 0);
  ASSERT_NE(plot->GetMedia(0), nullptr);
  EXPECT_TRUE(Filled(plot->GetMedia(0)).empty());
  EXPECT_FALSE(plot->GetMedia(0)->needRebuild);
  const auto calls = post_controls_calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "SetProgressState 0"), calls.end())
      << ::testing::PrintToString(calls);
}

// The whole porous region: one record per face of the porous block, each
// tessellated into a face record of its own.
TEST_F(CutAttrTest, ASurfacePlotOfTheWholePorousRegionGetsOneFaceRecordPerFace) {
  Plot plot;
  plot.SetBox(-1, 1, -2, 2, -3, 3);
  plot.AddRegions({2});
  EXPECT_EQ(doc_->LoadSurfPlotGeometry(plot.plot, 1), 1);
  const CMediaData* media = plot->GetMedia(2);
  ASSERT_EQ(media->GetItemCount(), 1);
  EXPECT_EQ(media->GetItem(0)->GetFaceCount(), 6);
  EXPECT_FALSE(media->needRebuild);
  EXPECT_TRUE(Shown("\tSurfplot in porous"));
  // A current record is not built again.
  qv::host::clear_post_controls_calls();
  EXPECT_EQ(doc_->LoadSurfPlotGeometry(plot.plot, 1), 1);
  EXPECT_TRUE(Texts().empty());
}

TEST_F(CutAttrTest, ASurfacePlotWithoutHostGeometryOrFaceIndexesBuildsNothing) {
  Plot plot;
  plot->useSWGeometry = 0;
  plot.AddRegions({0});
  EXPECT_EQ(doc_->LoadSurfPlotGeometry(plot.plot, 1), 1);
  EXPECT_TRUE(plot->GetMedia(0)->needRebuild);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"\tSurfplot in fluid"}));
}

// A body whose faces cannot be had.
class CFacelessBody final : public qv::ComObject<IHostModelerBody> {
 public:
  HRESULT GetFirstFace(IHostModelerFace** face) override {
    *face = nullptr;
    return E_FAIL;
  }
  HRESULT GetBodyType(LONG*) override { return E_NOTIMPL; }
  HRESULT Copy(IHostModelerBody**) override { return E_NOTIMPL; }
  HRESULT EnumFaces(IHostFaceEnum**) override { return E_NOTIMPL; }
  HRESULT GetBodyBox(double*) override { return E_NOTIMPL; }
  HRESULT GetMassProperties(double, double*) override { return E_NOTIMPL; }
  HRESULT Operations(LONG, IHostModelerBody*, LONG*, IHostBodyEnum**) override { return E_NOTIMPL; }
  HRESULT GetEdgeCount(LONG*) override { return E_NOTIMPL; }
  HRESULT GetEdges(LONG, IHostEdge**) override { return E_NOTIMPL; }
  HRESULT CreateTessellation(IHostBodyTessellation**) override { return E_NOTIMPL; }
};

ULONG References(IUnknown* p) {
  p->AddRef();
  return p->Release();
}

// Bodies become the sheets of their faces; when a body's faces cannot be
// had, the list keeps the sheets made so far and the bodies not walked
// (all live), and each walked body is released once.
TEST_F(CutAttrTest, BodiesAreReplacedByTheirFacesSheetsAndAFailureLosesNothing) {
  std::list<IHostModelerBody*> bodies{qvhost::CreateModelerBody(Box(0, 0, 0, 1, 1, 1), 1.0)};
  EXPECT_EQ(doc_->ReplaceBodiesByFaceObjects(&bodies), 1);
  EXPECT_EQ(bodies.size(), 6u);
  CTess::ReleaseList(&bodies);
  EXPECT_EQ(doc_->ReplaceBodiesByFaceObjects(&bodies), 1) << "an empty list";
  EXPECT_TRUE(bodies.empty());

  IHostModelerBody* walked = qvhost::CreateModelerBody(Box(0, 0, 0, 1, 1, 1), 1.0);
  IHostModelerBody* faceless = new CFacelessBody;
  IHostModelerBody* after = qvhost::CreateModelerBody(Box(2, 0, 0, 3, 1, 1), 1.0);
  walked->AddRef();  // the test's own, to see the list's go
  bodies = {walked, faceless, after};
  EXPECT_EQ(doc_->ReplaceBodiesByFaceObjects(&bodies), 0);
  ASSERT_EQ(bodies.size(), 8u);
  EXPECT_EQ(References(walked), 1u) << "the walked body was released once";
  EXPECT_EQ(std::count(bodies.begin(), bodies.end(), walked), 0);
  EXPECT_EQ(*std::next(bodies.begin(), 6), faceless);
  EXPECT_EQ(bodies.back(), after);
  CTess::ReleaseList(&bodies);
  walked->Release();
}

// The plot classes themselves: the cut plot's and the surface plot's
// records are built through their own entry points.
TEST_F(CutAttrTest, TheCutAndSurfacePlotClassesAreBuiltThroughTheirEntryPoints) {
  CQVPostCutPlot* cut = CreatePostFeature<CQVPostCutPlot>();
  CRefItemEx* plane = CRefItemEx::CreateObject();
  plane->normal[2] = 1.0;
  plane->axis[0] = 1.0;
  plane->offset = -1.5;
  cut->AddReference(plane);
  const double domain[6] = {-1, 1, -2, 2, -3, 3};
  cut->PutBox(domain);
  cut->SetMedia(1, new CMediaData);
  EXPECT_EQ(doc_->LoadCutPlot4(cut), 1);
  EXPECT_EQ(Filled(cut->GetMedia(1)), (std::vector<int32_t>{1}));
  cut->GetMainUnknown()->Release();

  CQVPostSurfacePlot* surface = CreatePostFeature<CQVPostSurfacePlot>();
  surface->surfaceOption = 1;  // the whole region
  surface->PutBox(domain);
  surface->SetMedia(2, new CMediaData);
  EXPECT_EQ(doc_->LoadSurfPlot4(surface), 1);
  EXPECT_EQ(surface->GetMedia(2)->GetItem(0)->GetFaceCount(), 6);
  surface->GetMainUnknown()->Release();
}

// A surface plot on a face of the stand-in's unit box (an external flow,
// whose fluid geometry lists every face of the box).
class SurfaceFaces : public qvtest::StandInModel {
 protected:
  void SetUp() override {
    StandInModel::SetUp();
    model_.Write("project.json", R"({"version": 1, "model": "box.brep", "problem": "external"})");
    Reopen();
    savedApp_ = theApp.m_hostApp;
    theApp.m_hostApp = app_.get();  // the modeler of the clip boxes
  }
  void TearDown() override {
    theApp.m_hostApp = savedApp_;
    StandInModel::TearDown();
  }
  IHostApp* savedApp_ = nullptr;
  // A plot referencing face `face` of the box, drawn in `region`.
  void Prepare(Plot& plot, int32_t face, int32_t region) {
    CRefItemEx* reference = CRefItemEx::CreateObject();
    reference->refType = 1;
    IDispatch* entity = Face(face);
    entity->AddRef();
    reference->SetBoundEntity(entity);
    plot->AddReference(reference);
    plot->SetMedia(region, new CMediaData);
  }
};

TEST_F(SurfaceFaces, WithoutHostGeometryThePlotGetsItsFacesDatabaseIndexes) {
  Plot plot;
  plot->useSWGeometry = 0;
  Prepare(plot, 2, 0);
  CMediaData* media = plot->GetMedia(0);
  media->values.Add(99);  // a previous build's index goes
  EXPECT_EQ(doc_->LoadSurfPlotGeometry(plot.plot, 0), 1);
  ASSERT_EQ(media->values.GetCount(), 1);
  LONG id = 0;
  ComPtr<IHostFace> face;
  Face(2)->QueryInterface(IID_IHostFace, reinterpret_cast<void**>(face.out()));
  face->GetFaceId(&id);
  EXPECT_EQ(media->values[0], host_->project()->Model()->FaceIndexOfId(static_cast<int32_t>(id)));
  EXPECT_FALSE(media->needRebuild);
  EXPECT_EQ(media->GetItemCount(), 1);
}

TEST_F(SurfaceFaces, WithHostGeometryASolidPlotGetsOneRecordForItsFace) {
  Plot plot;
  Prepare(plot, 2, 1);
  EXPECT_EQ(doc_->LoadSurfPlotGeometry(plot.plot, 0), 1);
  const CTessData* buffer = plot->GetMedia(1)->GetItem(0);
  ASSERT_NE(buffer, nullptr);
  ASSERT_EQ(buffer->GetFaceCount(), 1);
  EXPECT_EQ(buffer->GetFace(0)->nVertices, 6) << "a square: two triangles";
}

// The records are clipped to the plot's box: half of a face normal to z.
TEST_F(SurfaceFaces, TheFaceRecordsAreClippedToThePlotsBox) {
  int32_t face = -1;
  for (int32_t f = 0; f < 6 && face < 0; ++f) {
    ComPtr<IHostFace> host;
    double normal[3] = {};
    Face(f)->QueryInterface(IID_IHostFace, reinterpret_cast<void**>(host.out()));
    if (host && SUCCEEDED(host->GetNormal(normal)) && std::abs(normal[2]) > 0.5) face = f;
  }
  ASSERT_GE(face, 0);
  Plot plot;
  plot.SetBox(0, 0.5, 0, 1, 0, 1);
  Prepare(plot, face, 1);
  EXPECT_EQ(doc_->LoadSurfPlotGeometry(plot.plot, 0), 1);
  const CTessData* buffer = plot->GetMedia(1)->GetItem(0);
  ASSERT_EQ(buffer->GetFaceCount(), 1);
  const CFaceGeometry* clipped = buffer->GetFace(0);
  double area = 0.0;
  for (int32_t t = 0; t + 2 < clipped->nVertices; t += 3) {
    const float* p = clipped->positions + 3 * t;
    const double a[3] = {p[3] - p[0], p[4] - p[1], p[5] - p[2]}, b[3] = {p[6] - p[0], p[7] - p[1], p[8] - p[2]};
    area += 0.5 * std::abs(a[0] * b[1] - a[1] * b[0]);
  }
  EXPECT_NEAR(area, 0.5, 1e-3) << "the clip body is a little larger than the box";
}

// The default plane: a selected plane, or a selected planar face where
// faces count, stays selected; otherwise the first reference plane of the
// model's feature tree ("Front Plane" on the stand-in) is selected.
TEST_F(SurfaceFaces, ASelectedPlaneOrPlanarFaceStaysTheDefaultPlane) {
  struct SCase {
    const char* name;
    LONG type;
    bool withFace;
    int32_t allowFace;
    int32_t result;
  } cases[] = {
      {"a plane", 4, false, 0, 1},
      {"a planar face where faces count", 2, true, 1, 1},
      {"a planar face where they do not", 2, true, 0, 1},
      {"nothing", 0, false, 1, 1},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    host_->selection().clear();
    if (c.type != 0) {
      qv::host::SelectionItem item;
      item.type = c.type;
      item.name = "Front Plane";
      if (c.withFace) item.object = ComPtr<IDispatch>::share(Face(0));
      host_->selection().select_only(item);
    }
    const bool kept = c.type == 4 || (c.withFace && c.allowFace != 0);
    EXPECT_EQ(doc_->SelectFirstPlane(c.allowFace), c.result);
    ASSERT_EQ(host_->selection().items().size(), 1u);
    const qv::host::SelectionItem& selected = host_->selection().items()[0];
    EXPECT_EQ(selected.name, "Front Plane");
    EXPECT_EQ(selected.type, kept ? c.type : 4) << (kept ? "the selection stays" : "the first plane");
  }
}

}  // namespace
