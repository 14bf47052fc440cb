// Plot geometry and the computational domain: planes re-centred in the
// domain, boxes clamped to it, the 2D trim with its block size from the
// union of the domain and model boxes, the internal 2D boundary planes and
// the porous bodies of the faces database with their cache.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <vector>

#include <BRepGProp.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <GProp_GProps.hxx>

#include "host/cad/host_app.h"
#include "host/cad/host_modeler.h"
#include "post/render/ModelView.h"
#include "platform/com/safearray.h"
#include "post/core/App.h"
#include "post/document/doc_fixture.h"
#include "post/plots/CRefItem.h"
#include "post/tasks/CPostBody.h"

namespace {

using qv::ComPtr;
using qvtest::DocTest;
using qvtest::FakeProject;
using qvtest::NullGeometryDB;

// Makes a solid block from two opposite corners. The caller receives one reference and must give
// it up: the tests put it into a list for ReleaseList or attach it to a ComPtr.
IHostModelerBody* Cuboid(double x0, double y0, double z0, double x1, double y1, double z1) {
  return qvhost::CreateModelerBody(BRepPrimAPI_MakeBox(gp_Pnt(x0, y0, z0), gp_Pnt(x1, y1, z1)).Shape(), 1.0);
}

// Mass() of the result is a volume or an area, as no density is set. Trimmed solids are measured
// by volume; the boundary planes are sheets without a volume, so they need the area.
GProp_GProps Props(IHostModelerBody* body, bool volume) {
  TopoDS_Shape shape;
  EXPECT_TRUE(qvhost::ModelerBodyShapeOf(body, &shape));
  GProp_GProps props;
  if (volume) BRepGProp::VolumeProperties(shape, props);
  else BRepGProp::SurfaceProperties(shape, props);
  return props;
}

// The host gives the minimum corner and then the maximum corner, while the document's boxes pair
// the two ends of each axis. A host box of -1, -2, -3, 1, 2, 3 comes back as -1, 1, -2, 2, -3, 3.
std::vector<double> BoxOf(IHostModelerBody* body) {
  double host[6];
  EXPECT_EQ(body->GetBodyBox(host), S_OK);
  return {host[0], host[3], host[1], host[4], host[2], host[5]};
}

// The faces database of the porous media: bodies by item index for the
// medium's post body.
class PorousDB : public NullGeometryDB {
 public:
  // Four items, though the test fills just 1 and 2. The caching test expects exactly four
  // questions from this count.
  HRESULT GetGeometryCount(int32_t* count) override {
    *count = 4;
    return S_OK;
  }
  // Counts every question, failed ones included, so a test can tell a cached answer from a new
  // search. An item that is not a post body gives E_FAIL; an index without bodies gives S_OK and
  // an empty variant.
  HRESULT GetItemBodies(IUnknown* item, int32_t index, VARIANT* out) override {
    ++asked;
    VariantInit(out);
    ComPtr<IPostBody> medium;
    if (!item || FAILED(item->QueryInterface(IID_IPostBody, reinterpret_cast<void**>(medium.out())))) return E_FAIL;
    const auto found = bodies.find(index);
    if (found == bodies.end()) return S_OK;
    SAFEARRAY* array = SafeArrayCreateVector(VT_UNKNOWN, 0, static_cast<ULONG>(found->second.size()));
    for (LONG i = 0; i < static_cast<LONG>(found->second.size()); ++i) {
      CPostBody* post = CPostBody::CreateFrom(found->second[static_cast<size_t>(i)].get(), nullptr, L"", false);
      // The array takes its own reference to the element, so the one from CreateFrom is released
      // right after and the array is left as the holder.
      SafeArrayPutElement(array, &i, static_cast<IPostBody*>(post));
      post->Release();
    }
    V_VT(out) = VT_ARRAY | VT_UNKNOWN;
    V_ARRAY(out) = array;
    return S_OK;
  }
  std::map<int32_t, std::vector<ComPtr<IHostModelerBody>>> bodies;
  int asked = 0;
};

// A project whose three answers about porous media can be switched separately: the region flag,
// the list of media and the faces database.
class DomainProject : public FakeProject {
 public:
  int16_t porous = 1;
  PorousDB* faces = nullptr;
  bool media = true;
  HRESULT GetPorousRegionFlag(int16_t* on) override {
    *on = porous;
    return S_OK;
  }
  HRESULT GetPorousBodies(VARIANT* bodies) override {
    VariantInit(bodies);
    // No media is a success with an empty variant, not an error.
    if (!media) return S_OK;
    SAFEARRAY* array = SafeArrayCreateVector(VT_UNKNOWN, 0, 1);
    const LONG first = 0;
    CPostBody* medium = CPostBody::CreateFrom(nullptr, nullptr, L"Porous", false);
    SafeArrayPutElement(array, &first, static_cast<IPostBody*>(medium));
    medium->Release();
    V_VT(bodies) = VT_ARRAY | VT_UNKNOWN;
    V_ARRAY(bodies) = array;
    return S_OK;
  }
  HRESULT GetGeometryDatabase(IGeometryDB** out, int32_t* ready) override {
    *out = faces;
    *ready = 1;
    // The pointer handed out carries a reference for the caller; the test keeps its own and
    // releases it at the end.
    if (faces) faces->AddRef();
    return faces ? S_OK : E_FAIL;
  }
};

// A document over the fake project (domain x [-1, 1], y [-2, 2],
// z [-3, 3]) in the stand-in host, whose modeler makes the blocks.
class ComponentDomainTest : public DocTest {
 protected:
  // The host application is installed before the document is made, so the document has a modeler
  // from the start.
  void SetUp() override {
    DocTest::SetUp();
    m_app = qv::host::HostApp::create();
    m_saved = theApp.m_hostApp;
    theApp.m_hostApp = m_app.get();
    doc_ = MakeDoc();
    project_ = new DomainProject;
    project_->folder = qv::to_stored_path(folder_);
    doc_->SetProject(project_);
  }
  // Bodies come from the modeler, so both lists are released while its application is still
  // installed. It is destroyed last, after the base class has finished and the former application
  // is back.
  void TearDown() override {
    CTess::ReleaseList(&bodies_);
    doc_->m_tess.ReleaseAll();
    DocTest::TearDown();
    theApp.m_hostApp = m_saved;
    m_app->destroy();
  }
  // The normal is stored as given, not scaled to length 1, and the caller releases the plane.
  CRefItemEx* Plane(double nx, double ny, double nz, double offset) {
    CRefItemEx* plane = CRefItemEx::CreateObject();
    plane->normal[0] = nx;
    plane->normal[1] = ny;
    plane->normal[2] = nz;
    plane->offset = offset;
    return plane;
  }

  ComPtr<qv::host::HostApp> m_app;
  IHostApp* m_saved = nullptr;
  DomainProject* project_ = nullptr;
  CHostBodyList bodies_;
};

// A result of 1 means the offset was kept, 0 that it was moved to the middle; both ends belong to
// the range. The normal's length does not count: (0, 0, 2) still gives -3 to 3. For (1, 1, 0) the
// far corner (1, 2) lies at (1 + 2) / sqrt(2), about 2.12, so -4 is outside and becomes 0.
TEST_F(ComponentDomainTest, PlaneOffsetIsKeptInsideItsRangeAndMovedToTheMiddleOutside) {
  struct SCase {
    const char* name;
    double n[3];
    double offset;
    int32_t result;
    double lo, hi, after;
  } cases[] = {
      {"inside", {0, 0, 2}, 1.0, 1, -3, 3, 1.0},
      {"on the minimum", {0, 0, 1}, -3.0, 1, -3, 3, -3.0},
      {"on the maximum", {0, 1, 0}, 2.0, 1, -2, 2, 2.0},
      {"beyond", {0, 0, 1}, 5.0, 0, -3, 3, 0.0},
      {"tilted", {1, 1, 0}, -4.0, 0, -3 / std::sqrt(2.0), 3 / std::sqrt(2.0), 0.0},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CRefItemEx* plane = Plane(c.n[0], c.n[1], c.n[2], c.offset);
    EXPECT_EQ(doc_->CenterPlaneInDomain(plane), c.result);
    EXPECT_NEAR(plane->offsetMin, c.lo, 1e-12);
    EXPECT_NEAR(plane->offsetMax, c.hi, 1e-12);
    EXPECT_NEAR(plane->offset, c.after, 1e-12);
    EXPECT_EQ(doc_->CenterPlaneInDomain(plane), 1);  // a second call finds it inside
    plane->Release();
  }
  EXPECT_EQ(doc_->CenterPlaneInDomain(nullptr), 0);
}

// Each side is clamped by itself, and the result is 1 only if none had to change. In the second
// row x from -5 becomes -1 and y to 9 becomes 2, while the other four sides stay. NaN needs care
// because every ordered comparison with it is false; it has to end up as the domain's side.
TEST_F(ComponentDomainTest, BoxesAreClampedToTheDomain) {
  const double big = std::numeric_limits<double>::max();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct SCase {
    const char* name;
    double box[6];
    int32_t result;
    double after[6];
  } cases[] = {
      {"inside", {-0.5, 0.5, -1, 1, 0, 3}, 1, {-0.5, 0.5, -1, 1, 0, 3}},
      {"sticking out", {-5, 0.5, -1, 9, -3, 3}, 0, {-1, 0.5, -1, 2, -3, 3}},
      {"view settings at construction", {-big, big, -big, big, -big, big}, 0, {-1, 1, -2, 2, -3, 3}},
      {"not a number", {nan, 1, -2, 2, -3, 3}, 0, {-1, 1, -2, 2, -3, 3}},
  };
  for (SCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(static_cast<CComponent*>(doc_)->ClampBoxToDomain(c.box), c.result);  // not the document's point clamp
    for (int i = 0; i < 6; ++i) EXPECT_EQ(c.box[i], c.after[i]) << i;
  }
  EXPECT_EQ(doc_->ClampPlotsToDomain(), 1);  // nothing to adjust
}

// A new view's box is unbounded; the clamp after a load brings it to the
// domain, and a second clamp finds nothing to adjust.
TEST_F(ComponentDomainTest, AViewsBoxIsClampedToTheDomain) {
  auto* hostView = reinterpret_cast<IHostModelView*>(0x10);  // a key only: never called
  auto* view = new CModelView(doc_, hostView);
  doc_->AddView(hostView, view);
  // 0 reports that something was adjusted, here the new view's box; the repeated call returns 1.
  EXPECT_EQ(doc_->ClampPlotsToDomain(), 0);
  const double domain[6] = {-1, 1, -2, 2, -3, 3};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(view->m_box[i], domain[i]) << i;
  EXPECT_EQ(doc_->ClampPlotsToDomain(), 1);
  doc_->RemoveView(hostView);
}

TEST_F(ComponentDomainTest, ThreeDimensionalAnalysesAreLeftAlone) {
  // With plane 0 both steps must succeed without touching the list, so the check is for the same
  // pointer, not an equal shape.
  project_->plane = 0;
  IHostModelerBody* body = Cuboid(-0.5, -0.5, -5, 0.5, 0.5, 5);
  bodies_ = {body};
  EXPECT_EQ(doc_->TrimBodiesFor2D(&bodies_), 1);
  EXPECT_EQ(doc_->AddInternal2DPlanes(&bodies_), 1);
  ASSERT_EQ(bodies_.size(), 1u);
  EXPECT_EQ(bodies_.front(), body);
}

// The blocks reach 5 diagonals of the union of the domain and model boxes
// beyond the domain: a model far larger than the domain is trimmed whole.
TEST_F(ComponentDomainTest, TwoDimensionalTrimKeepsTheSlabBetweenTheBoundaries) {
  project_->plane = 3;
  // The union with the domain measures 2 by 4 by 120, so the diagonal is sqrt(14420), about 120.1,
  // and the block size about 600. From the domain alone it would be 5 * sqrt(56), about 37.4;
  // blocks reaching from 3 to 40.4 would leave the ends of the body at 50 untrimmed.
  const double model[6] = {-1, 1, -1, 1, -60, 60};
  std::copy(model, model + 6, doc_->m_modelBox);
  EXPECT_NEAR(doc_->DomainBlockSize(), 5.0 * std::sqrt(4.0 + 16.0 + 120.0 * 120.0), 1e-9);
  // The first body is cut from 100 to 6 in z, which leaves a volume of 1 * 1 * 6 = 6. The second
  // lies between the boundaries and keeps its volume of 1.
  bodies_ = {Cuboid(-0.5, -0.5, -50, 0.5, 0.5, 50), Cuboid(-0.5, -0.5, 0, 0.5, 0.5, 1)};
  ASSERT_EQ(doc_->TrimBodiesFor2D(&bodies_), 1);
  ASSERT_EQ(bodies_.size(), 2u);
  const std::vector<double> trimmed = BoxOf(bodies_.front());
  EXPECT_NEAR(trimmed[4], -3.0, 1e-9);
  EXPECT_NEAR(trimmed[5], 3.0, 1e-9);
  EXPECT_NEAR(Props(bodies_.front(), true).Mass(), 6.0, 1e-9);
  EXPECT_NEAR(Props(bodies_.back(), true).Mass(), 1.0, 1e-12);  // inside: as it was
  // An external analysis gets no boundary planes.
  project_->problem = 0;
  EXPECT_EQ(doc_->AddInternal2DPlanes(&bodies_), 1);
  EXPECT_EQ(bodies_.size(), 2u);
}

TEST_F(ComponentDomainTest, InternalTwoDimensionalAnalysisGetsBothBoundaryPlanes) {
  project_->plane = 2;
  project_->problem = 1;
  // The model is wider than the domain in x and narrower in z, so the union takes x from the model
  // and z from the domain: each sheet covers about 8 by 6.
  const double model[6] = {-4, 4, -1, 1, -1, 1};
  std::copy(model, model + 6, doc_->m_modelBox);
  ASSERT_EQ(doc_->AddInternal2DPlanes(&bodies_), 1);
  ASSERT_EQ(bodies_.size(), 2u);
  const double sides[2] = {2.0, -2.0};  // the maximum side first
  size_t i = 0;
  for (IHostModelerBody* sheet : bodies_) {
    // Plane 2 puts the sheets across y, at the domain's own limits. Both ends of the box in y must
    // agree, which shows that the sheet is flat.
    const std::vector<double> box = BoxOf(sheet);
    EXPECT_NEAR(box[2], sides[i], 1e-12);
    EXPECT_NEAR(box[3], sides[i], 1e-12);
    // clipped to the union box (x [-4, 4], z [-3, 3]), a little enlarged
    EXPECT_NEAR(Props(sheet, false).Mass(), 8.0 * 1.0001111 * 6.0 * 1.0002222, 1e-9);
    ++i;
  }
}

TEST_F(ComponentDomainTest, PorousBodiesAreCachedAndFilteredByItem) {
  auto* faces = new PorousDB;
  faces->bodies[1].push_back(ComPtr<IHostModelerBody>::attach(Cuboid(0, 0, 0, 1, 1, 1)));
  faces->bodies[2].push_back(ComPtr<IHostModelerBody>::attach(Cuboid(0, 0, 0, 2, 1, 1)));
  faces->bodies[2].push_back(ComPtr<IHostModelerBody>::attach(Cuboid(0, 0, 0, 3, 1, 1)));
  project_->faces = faces;
  const int32_t two = 2, three = 3;
  // The filter picks item 2, with volumes 2 and 3, hence the 5 below. All four items are asked
  // nonetheless, since this first call fills the cache for every later filter.
  ASSERT_EQ(doc_->GetPorousBodies(&bodies_, &two), 1);
  EXPECT_EQ(faces->asked, 4);
  ASSERT_EQ(bodies_.size(), 2u);
  double volume = 0;
  for (IHostModelerBody* body : bodies_) volume += Props(body, true).Mass();
  EXPECT_NEAR(volume, 5.0, 1e-12);
  for (IHostModelerBody* body : bodies_)
    for (const auto& original : faces->bodies[2]) EXPECT_NE(body, original.get());  // copies
  // From the cache: every item's bodies stay there.
  CHostBodyList more;
  // Item 3 has no bodies, and that is still a success with an empty list. A null filter then
  // returns the bodies of all items, 1 + 2 = 3, and the count of questions stays at 4.
  ASSERT_EQ(doc_->GetPorousBodies(&more, &three), 1);
  EXPECT_TRUE(more.empty());
  ASSERT_EQ(doc_->GetPorousBodies(&more, nullptr), 1);
  EXPECT_EQ(more.size(), 3u);
  EXPECT_EQ(faces->asked, 4);
  CTess::ReleaseList(&more);
  faces->Release();
}

// No porous region and no media are both a success with nothing to add; media without a faces
// database is a failure. The calls share one document, so the final 0 also shows that the earlier
// empty answers were not kept as a finished cache.
TEST_F(ComponentDomainTest, PorousBodiesWithoutARegionOrMediaOrDatabase) {
  const int32_t one = 1;
  project_->porous = 0;
  EXPECT_EQ(doc_->GetPorousBodies(&bodies_, &one), 1);
  project_->porous = 1;
  project_->media = false;
  EXPECT_EQ(doc_->GetPorousBodies(&bodies_, &one), 1);
  project_->media = true;  // media but no faces database
  EXPECT_EQ(doc_->GetPorousBodies(&bodies_, &one), 0);
  EXPECT_TRUE(bodies_.empty());
}

}  // namespace
