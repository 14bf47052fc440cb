// The plot-geometry workshop on the stand-in host's modeler: subtraction,
// sections, clipping, list intersections, the section's nudge toward the
// middle of its range, the domain body, the region bodies from the faces
// database and their caches. Areas and volumes are compared against exact
// values through the kernel's integration of the resulting shapes.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include <BRepGProp.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <GProp_GProps.hxx>
#include <gp_Ax2.hxx>

#include "common/runtime/m_alloc.h"
#include "host/cad/host_modeler.h"
#include "hostapi/IGeometryDB.h"
#include "platform/com/safearray.h"
#include "post/plots/stored_records.h"
#include "post/geometry/c_arrays.h"
#include "post/render/CTess.h"
#include "post/render/CTessData.h"
#include "post/tasks/CPostBody.h"

namespace {

using qv::ComPtr;

// Runs the plot-geometry operations on simple boxes and cylinders whose volumes and areas can be
// worked out by hand, and compares them with the kernel's integration of the results. TestTess
// answers the questions CTess puts to its document, and RegionDB plays the faces database,
// counting requests so that caching becomes visible. Bodies are raw counted pointers held in
// lists; many operations consume their tool list or sheet and change the first list in place, so
// the tests also check what is left in the arguments. The fixture's three lists are released after
// each test, while single bodies and buffers are released where they are used.
constexpr double kPi = 3.14159265358979323846;

// Box between two opposite corners. The caller owns the returned body and has to release it or put
// it in a list that gets released.
IHostModelerBody* Cuboid(double x0, double y0, double z0, double x1, double y1, double z1) {
  return qvhost::CreateModelerBody(BRepPrimAPI_MakeBox(gp_Pnt(x0, y0, z0), gp_Pnt(x1, y1, z1)).Shape(), 2.0);
}

// Cylinder around the z axis from z0 to z1; the kernel takes a height, hence z1 - z0. Ownership is
// as for Cuboid.
IHostModelerBody* Cylinder(double r, double z0, double z1) {
  return qvhost::CreateModelerBody(
      BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 0, z0), gp_Dir(0, 0, 1)), r, z1 - z0).Shape(), 2.0);
}

// A solid has both values; a sheet, such as a section, has an area and a volume of zero.
struct SMass {
  double volume = 0, area = 0;
};

// Integrates the exact shape rather than a triangle mesh, which is why tolerances down to 1e-12
// are possible. With the kernel's unit density, Mass() is the volume for the first integral and
// the area for the second.
SMass MassOf(IHostModelerBody* body) {
  TopoDS_Shape shape;
  // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value.
  EXPECT_TRUE(qvhost::ModelerBodyShapeOf(body, &shape));
  GProp_GProps volume, surface;
  BRepGProp::VolumeProperties(shape, volume);
  BRepGProp::SurfaceProperties(shape, surface);
  return {volume.Mass(), surface.Mass()};
}

// Plain sum over the list: bodies that overlap are counted in full, so boxes of volume 1, 2 and 3
// at the same corner give 6.
SMass MassOf(const CHostBodyList& bodies) {
  SMass total;
  for (IHostModelerBody* body : bodies) {
    const SMass m = MassOf(body);
    total.volume += m.volume;
    total.area += m.area;
  }
  return total;
}

// Per-axis box (x min, x max, ...) of a body.
std::vector<double> BoxOf(IHostModelerBody* body) {
  // The host gives the lower corner and then the upper corner; the result pairs them by axis, so
  // index 4 is z min and 5 is z max.
  double host[6];
  EXPECT_EQ(body->GetBodyBox(host), S_OK);
  return {host[0], host[3], host[1], host[4], host[2], host[5]};
}

// Boxes are clipped with a box body a little larger than the box: widths
// by 1.0001111, heights by 1.0002222 (from 0.0001111 of the height below).
constexpr double kWider = 1.0001111;

// The tolerance scales with the expected value, so an expected 0 would demand exact equality. Zero
// results are compared with EXPECT_NEAR instead.
void ExpectRelative(double actual, double expected, double tolerance) {
  EXPECT_NEAR(actual, expected, tolerance * std::abs(expected)) << "expected " << expected;
}

// A faces database that gives, for the region request of volume or item
// i, post bodies around copies of the bodies listed for i.
class RegionDB final : public qv::ComObject<IGeometryDB> {
 public:
  // The methods with E_NOTIMPL play no part in the region requests. Counts, kinds and item bodies
  // further down are the ones that get real answers.
  HRESULT GetNextGeometry(SGeometryRecord*) override { return E_NOTIMPL; }
  HRESULT GetGeometry(int32_t, SGeometryRecord*) override { return E_NOTIMPL; }
  HRESULT GetReferenceFaceId(IModelFace*, int32_t*, int16_t*) override { return E_NOTIMPL; }
  HRESULT GetReferenceFaces(IModelFace*, std::vector<IModelFace*>*, int16_t*) override { return E_NOTIMPL; }
  HRESULT GetFaceTriangles(IModelFace*, SFaceTriangles*) override { return E_NOTIMPL; }
  HRESULT Serialize(int32_t, int16_t*) override { return E_NOTIMPL; }
  HRESULT Initialize(IMonitor*, int16_t) override { return E_NOTIMPL; }
  HRESULT GetFaceList(std::vector<IModelFace*>*) override { return E_NOTIMPL; }
  HRESULT NeedsSerializing(int16_t*) override { return E_NOTIMPL; }
  HRESULT GetReferenceFaceGeometry(int32_t, int32_t*) override { return E_NOTIMPL; }
  HRESULT GetNamedFaces(const std::wstring&, VARIANT*, int16_t*) override { return E_NOTIMPL; }

  HRESULT GetGeometryCount(int32_t* count) override {
    *count = static_cast<int32_t>(kinds.size());
    return S_OK;
  }
  // There is no range check: index has to be below the count given by GetGeometryCount.
  HRESULT GetGeometryStatus(int32_t index, int32_t* status) override {
    *status = kinds[static_cast<size_t>(index)];
    return S_OK;
  }
  // Volumes exist for kind 0 alone; other kinds report none.
  HRESULT GetVolumeCount(int32_t kind, int32_t* count) override {
    *count = kind == 0 ? fluidVolumes : 0;
    return S_OK;
  }
  HRESULT GetItemBodies(IUnknown* item, int32_t index, VARIANT* out) override {
    // Counted before anything can fail, so the tests see every request and can tell a cached
    // answer from a new one.
    ++asked;
    VariantInit(out);
    ComPtr<IPostBody> request;
    if (!item || FAILED(item->QueryInterface(IID_IPostBody, reinterpret_cast<void**>(request.out())))) return E_FAIL;
    ComPtr<IDispatch> domain;
    request->GetEntity(domain.out());
    // The request comes in as a post body whose entity should be the domain body; this counts how
    // many requests really carried one.
    requestsWithDomain += domain.as<IHostModelerBody>() ? 1 : 0;
    const auto found = bodies.find(index);
    // An index without bodies is a success with an empty VARIANT, so a caller has to accept an
    // empty region as well as an array.
    if (found == bodies.end()) return S_OK;
    SAFEARRAY* array = SafeArrayCreateVector(VT_UNKNOWN, 0, static_cast<ULONG>(found->second.size()));
    for (LONG i = 0; i < static_cast<LONG>(found->second.size()); ++i) {
      // Copies are handed out so that the stored bodies stay intact and can answer again after the
      // caches are released.
      IHostModelerBody* copy = nullptr;
      found->second[static_cast<size_t>(i)]->Copy(&copy);
      CPostBody* post = CPostBody::CreateFrom(copy, nullptr, L"", true);
      SafeArrayPutElement(array, &i, static_cast<IPostBody*>(post));
      // SafeArrayPutElement takes its own reference for VT_UNKNOWN, so the one from creation is
      // given up here. Without this the post body would leak.
      post->Release();
    }
    V_VT(out) = VT_ARRAY | VT_UNKNOWN;
    V_ARRAY(out) = array;
    return S_OK;
  }

  // One kind per geometry item; the item's index is its position here.
  std::vector<int32_t> kinds;
  int32_t fluidVolumes = 0;
  // Keyed by volume index for fluid requests and by item index for solid ones.
  std::map<int32_t, std::vector<ComPtr<IHostModelerBody>>> bodies;
  int asked = 0;
  int requestsWithDomain = 0;
};

// CTess over the host modeler with the document's answers given here.
class TestTess : public CTess {
 public:
  // Pairs by axis: x min, x max, y min, y max, z min, z max. Its diagonal is sqrt(4 + 4 + 1) = 3.
  double domain[6] = {-1, 1, -1, 1, 0, 1};
  double modelSize = 2.0;
  bool cancelled = false;
  bool porous = false;
  int porousAsked = 0;
  // A plain pointer without a reference: the test has to keep the database alive while CTess uses
  // it. Null stands for a document without one.
  RegionDB* database = nullptr;

 protected:
  IHostModeler* Modeler() override { return qvhost::CreateHostModeler(modelSize); }
  bool DomainBox(double box[6]) override {
    std::copy(domain, domain + 6, box);
    return true;
  }
  double DomainSize() override {
    return std::sqrt(std::pow(domain[1] - domain[0], 2) + std::pow(domain[3] - domain[2], 2) +
                     std::pow(domain[5] - domain[4], 2));
  }
  double ModelSize() override { return modelSize; }
  IGeometryDB* FacesDB() override { return database; }
  bool IsCancelled() override { return cancelled; }
  bool PorousFlag() override { return porous; }
  int32_t PorousBodies(CHostBodyList* bodies) override {
    // Counted so that a test can show the porous bodies are fetched once and then come from the
    // cache.
    ++porousAsked;
    bodies->push_back(Cuboid(0, 0, 0, 1, 1, 1));
    return 1;
  }
  // The bodies handed to the body-list tessellation: their section areas.
  int32_t TessellateBodies(const qvpost::CIndexList& bodies, CTessData* tess) override {
    // No triangles are made here. Recording areas is enough to show which bodies CTess hands over,
    // and clearing first keeps the record to the latest call.
    tessellated.clear();
    for (int32_t i = 0; i < bodies.GetCount(); ++i) {
      TopoDS_Shape shape;
      qvhost::ModelerBodyShapeOf(bodies.GetPointerAt<IHostModelerBody>(i), &shape);
      GProp_GProps props;
      BRepGProp::SurfaceProperties(shape, props);
      tessellated.push_back(props.Mass());
    }
    // Read at the time of the call, since CTess may set the switches differently from what the
    // caller had put in the buffer.
    switchesSeen = {tess->edgesSwitch, tess->curvedFaceSwitch};
    return 1;
  }

 public:
  std::vector<double> tessellated;
  std::vector<int32_t> switchesSeen;
};

// Builds a plane with an axis lying in it: x for a normal along z, otherwise z. The two are
// perpendicular for normals along z or within the xy plane, which covers the planes used here.
TCutPlaneData Plane(double nx, double ny, double nz, double offset, double lo, double hi) {
  TCutPlaneData plane;
  plane.normal[0] = nx;
  plane.normal[1] = ny;
  plane.normal[2] = nz;
  plane.axis[0] = nz != 0 ? 1.0 : 0.0;
  plane.axis[2] = nz != 0 ? 0.0 : 1.0;
  plane.offset = offset;
  plane.offsetMin = lo;
  plane.offsetMax = hi;
  return plane;
}

class CTessTest : public ::testing::Test {
 protected:
  // Runs even when an ASSERT ends a test early, so bodies left in the lists are still released.
  void TearDown() override {
    for (CHostBodyList* list : {&a, &b, &c}) CTess::ReleaseList(list);
  }
  TestTess tess;
  CHostBodyList a, b, c;
};

TEST_F(CTessTest, BoxMinusCylinderKeepsItsRegionAndEmptiesTheTools) {
  a = {Cuboid(-1, -1, 0, 1, 1, 1), Cuboid(3, 3, 0, 4, 4, 1)};
  CRegionIndexList regions{4, 7};
  // The cylinder runs from z = -1 to 2, past both ends of the box, so it drills right through and
  // no end faces coincide.
  b = {Cylinder(0.5, -1, 2)};
  ASSERT_EQ(tess.SubtractBodies(&a, &b, &regions), 1);
  EXPECT_TRUE(b.empty());
  ASSERT_EQ(a.size(), 2u);
  // Region indexes run parallel to the bodies. One body in gave one body out, so both entries stay
  // in place.
  EXPECT_EQ(regions, (CRegionIndexList{4, 7}));
  const SMass holed = MassOf(a.front());
  ExpectRelative(holed.volume, 4.0 - kPi * 0.25, 1e-9);
  // Two end faces less the hole, four sides of 2 x 1 making 8, and the hole's wall of 2 x pi x 0.5
  // x 1 = pi.
  ExpectRelative(holed.area, 2 * (4.0 - kPi * 0.25) + 8.0 + kPi, 1e-9);
  ExpectRelative(MassOf(a.back()).volume, 1.0, 1e-12);  // the tool misses it
}

TEST_F(CTessTest, SubtractionPiecesInheritTheRecordsTagAndFaces) {
  CBodyRecordList records;
  auto* record = new CBodyRecord;
  record->body = Cuboid(0, 0, 0, 3, 1, 1);
  record->tag = 12;
  ASSERT_EQ(record->faceIndexes.Resize(2), 1);
  record->faceIndexes.GetData()[0] = 5;
  record->faceIndexes.GetData()[1] = 9;
  records.push_back(record);
  // The tool takes x = 1 to 2 out of a bar of length 3, leaving 0..1 and 2..3, each of volume 1.
  b = {Cuboid(1, -1, -1, 2, 2, 2)};  // cuts the bar in two
  ASSERT_EQ(tess.SubtractFromRecords(&records, &b), 1);
  EXPECT_TRUE(b.empty());
  ASSERT_EQ(records.size(), 2u);
  for (CBodyRecord* piece : records) {
    EXPECT_EQ(piece->tag, 12);
    // Both pieces carry the full list of face indexes, so the record's data is repeated rather
    // than divided between them.
    ASSERT_EQ(piece->faceIndexes.GetCount(), 2);
    EXPECT_EQ(piece->faceIndexes.GetData()[1], 9);
    ExpectRelative(MassOf(piece->body).volume, 1.0, 1e-12);
    // The list holds plain pointers, so the test deletes the records itself.
    delete piece;
  }
}

TEST_F(CTessTest, SectionOfTheHoledBoxHasTheExactArea) {
  a = {Cuboid(-1, -1, 0, 1, 1, 1)};
  b = {Cylinder(0.5, -1, 2)};
  ASSERT_EQ(tess.SubtractBodies(&a, &b), 1);
  IHostModelerBody* sheet = nullptr;
  // The normal has length 3 on purpose: the offset 0.3 is a distance and must not depend on how
  // long the normal is.
  ASSERT_EQ(tess.MakeCutPlaneSheet(Plane(0, 0, 3, 0.3, 0, 1), &sheet, tess.domain), 1);
  ASSERT_EQ(tess.IntersectWithSheet(&a, &sheet), 1);
  // The sheet is used up and the caller's pointer cleared, so it must not be released again.
  EXPECT_EQ(sheet, nullptr);
  ASSERT_EQ(a.size(), 1u);
  // The sheet is a little wider than the box, but the intersection keeps just what lies in the
  // body: the square of 4 less the circle of radius 0.5.
  ExpectRelative(MassOf(a).area, 4.0 - kPi * 0.25, 1e-9);
  EXPECT_NEAR(MassOf(a).volume, 0.0, 1e-15);
}

// The section moves by 4.3301e-05 of the offset range toward its middle: up
// from the lower bound and from the middle, down from the upper bound; an
// empty range does not move it.
TEST_F(CTessTest, SectionIsNudgedTowardTheMiddleOfItsRange) {
  // The shift scales with the range: for 0..2 it is 2 x 4.3301e-05, which puts the section at
  // about 0.2000866.
  struct SCase {
    const char* name;
    double offset, lo, hi, expected;
  } cases[] = {
      {"lower bound", 0.0, 0.0, 1.0, 4.3301e-05},
      {"upper bound", 1.0, 0.0, 1.0, 1.0 - 4.3301e-05},
      {"middle", 0.5, 0.0, 1.0, 0.5 + 4.3301e-05},
      {"below the middle", 0.2, 0.0, 2.0, 0.2 + 2 * 4.3301e-05},
      {"empty range", 0.7, 0.7, 0.7, 0.7},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    IHostModelerBody* sheet = nullptr;
    // The box reaches from z = -1 to 3, so each tested offset lies well inside it and the nudge
    // alone decides the result.
    const double box[6] = {-1, 1, -1, 1, -1, 3};
    ASSERT_EQ(tess.MakeCutPlaneSheet(Plane(0, 0, 5, c.offset, c.lo, c.hi), &sheet, box), 1);
    const std::vector<double> bounds = BoxOf(sheet);
    // The sheet is flat, so its lowest and highest z both have to equal the nudged offset.
    EXPECT_NEAR(bounds[4], c.expected, 1e-12);
    EXPECT_NEAR(bounds[5], c.expected, 1e-12);
    ExpectRelative(MassOf(sheet).area, 4.0 * kWider * kWider, 1e-9);  // the box's whole section
    sheet->Release();
  }
  // The slab keeps the part above its plane, nudged by 1e-05 of the range.
  IHostModelerBody* slab = nullptr;
  const double box[6] = {-1, 1, -1, 1, 0, 1};
  ASSERT_EQ(tess.MakePlaneSlab(Plane(0, 0, 1, 0.25, 0.0, 1.0), &slab, box), 1);
  // The slab runs from 0.25001 to 1.0001111, a height of 0.7501011; times the widened section this
  // gives about 3.00107.
  ExpectRelative(MassOf(slab).volume, 4.0 * kWider * kWider * (1.0 + 0.0001111 - 0.25 - 1e-05), 1e-9);
  slab->Release();
  // A plane that misses the box has no section.
  IHostModelerBody* none = nullptr;
  // The range is empty, so no nudge applies, and z = 9 lies outside the box of 0..1. The result is
  // 0 and the pointer stays null.
  EXPECT_EQ(tess.MakeCutPlaneSheet(Plane(0, 0, 1, 9.0, 9.0, 9.0), &none, box), 0);
  EXPECT_EQ(none, nullptr);
}

TEST_F(CTessTest, ClippingCutsOnlyWhatSticksOut) {
  IHostModelerBody* inside = Cuboid(-0.5, -0.5, 0.2, 0.5, 0.5, 0.8);
  IHostModelerBody* across = Cuboid(0, 0, 0, 3, 3, 1);
  a = {inside, across};
  const double box[6] = {-1, 1, -1, 1, 0, 1};
  ASSERT_EQ(tess.ClipBodiesToBox(&a, box, box, 0, &c), 1);
  ASSERT_EQ(a.size(), 2u);
  // Comparing pointers, not volumes, shows that a body wholly inside is not rebuilt.
  EXPECT_EQ(a.front(), inside);  // kept as it is
  EXPECT_NE(a.back(), across);
  // The body starts at the origin and is cut at 1.0001111 in x and y. Its height of 1 lies within
  // the slightly higher clipping box, so z adds nothing.
  ExpectRelative(MassOf(a.back()).volume, kWider * kWider, 1e-9);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c.front(), across);  // the original goes to the unclipped list

  // With the only-if-different test a box close to its reference is left.
  b = {Cuboid(0, 0, 0, 3, 3, 1)};
  // One side differs from the reference by 0.0001, too little to count. The body is left alone
  // although it reaches to 3.
  const double near[6] = {-1, 1.0001, -1, 1, 0, 1};
  IHostModelerBody* before = b.front();
  ASSERT_EQ(tess.ClipBodiesToBox(&b, near, box, 1), 1);
  EXPECT_EQ(b.front(), before);
  const double far[6] = {-1, 1.5, -1, 1, 0, 1};
  ASSERT_EQ(tess.ClipBodiesToBox(&b, far, box, 1), 1);
  ASSERT_EQ(b.size(), 1u);
  // The box is 2.5 wide in x around 0.25, so its widened side lies at 0.25 + 1.25 x 1.0001111,
  // about 1.50014. With y cut at 1.0001111 the volume is about 1.5003.
  ExpectRelative(MassOf(b).volume, (0.25 + 1.25 * kWider) * kWider, 1e-9);
}

TEST_F(CTessTest, RecordsClippedToTheBoxKeepTheirTags) {
  CBodyRecordList records;
  auto* record = new CBodyRecord;
  record->body = Cuboid(0, 0, 0, 3, 3, 1);
  record->tag = 3;
  records.push_back(record);
  const double box[6] = {-1, 1, -1, 1, 0, 1};
  // The final 0 switches the comparison with the reference off, so clipping happens although both
  // boxes are the same.
  ASSERT_EQ(tess.ClipRecordsToBox(&records, box, box, 0), 1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records.front()->tag, 3);
  ExpectRelative(MassOf(records.front()->body).volume, kWider * kWider, 1e-9);
  delete records.front();
}

TEST_F(CTessTest, IntersectListsTable) {
  // In the first case 0.5..2.5 meets 0..1 and 2..3 in two halves of volume 0.5. The second reaches
  // the same total from one body and two tools, and without overlap the result is 0 with an empty
  // list.
  struct SCase {
    const char* name;
    std::vector<std::array<double, 6>> a, b;
    int32_t result;
    size_t pieces;
    double volume;
  } cases[] = {
      {"one over two", {{0, 0, 0, 1, 1, 1}, {2, 0, 0, 3, 1, 1}}, {{0.5, 0, 0, 2.5, 1, 1}}, 1, 2, 1.0},
      {"two over one", {{0, 0, 0, 2, 1, 1}}, {{0, 0, 0, 0.5, 1, 1}, {1.5, 0, 0, 2, 1, 1}}, 1, 2, 1.0},
      {"disjoint", {{0, 0, 0, 1, 1, 1}}, {{5, 5, 5, 6, 6, 6}}, 0, 0, 0.0},
  };
  // Within this loop c is the table row and hides the fixture's list of that name.
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& x : c.a) a.push_back(Cuboid(x[0], x[1], x[2], x[3], x[4], x[5]));
    for (const auto& x : c.b) b.push_back(Cuboid(x[0], x[1], x[2], x[3], x[4], x[5]));
    EXPECT_EQ(tess.IntersectLists(&a, &b), c.result);
    // B is used up whatever the result, so a caller that needs it again has to pass copies.
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(a.size(), c.pieces);
    EXPECT_NEAR(MassOf(a).volume, c.volume, 1e-12);
    // The next case appends to A, so what is left from this one has to go first.
    CTess::ReleaseList(&a);
  }
  // A cancel before the first body of B leaves A empty.
  a = {Cuboid(0, 0, 0, 1, 1, 1)};
  b = {Cuboid(0, 0, 0, 1, 1, 1)};
  tess.cancelled = true;
  EXPECT_EQ(tess.IntersectLists(&a, &b), 0);
  EXPECT_TRUE(a.empty());
  EXPECT_TRUE(b.empty());
}

TEST_F(CTessTest, IntersectsAnyConsumesTheBody) {
  a = {Cuboid(0, 0, 0, 1, 1, 1), Cuboid(2, 0, 0, 3, 1, 1)};
  // Covers x = 2.5 to 4 and so meets just the second body of the list, which shows that the search
  // goes past the first.
  IHostModelerBody* hit = Cuboid(2.5, 0, 0, 4, 1, 1);
  IHostModelerBody* miss = Cuboid(5, 5, 5, 6, 6, 6);
  EXPECT_EQ(tess.IntersectsAny(&a, &hit), 1);
  // The pointer is cleared on a hit and on a miss alike; the list itself stays as it was.
  EXPECT_EQ(hit, nullptr);
  EXPECT_EQ(tess.IntersectsAny(&a, &miss), 0);
  EXPECT_EQ(miss, nullptr);
  EXPECT_EQ(a.size(), 2u);
}

TEST_F(CTessTest, CutPlaneTriangleLiesInThePlaneWithTheGivenNormal) {
  TCutPlaneData plane = Plane(0, 0, 2, 0.25, 0, 1);
  // The plane lies at origin plus offset, 0.1 + 0.25 = 0.35, although the normal has length 2.
  plane.origin[2] = 0.1;
  float* x = nullptr;
  float* n = nullptr;
  int32_t count = 0;
  ASSERT_EQ(tess.MakeCutPlaneTriangle(plane, &x, &n, &count), 1);
  EXPECT_EQ(count, 3);
  for (int v = 0; v < 3; ++v) {
    EXPECT_NEAR(x[3 * v + 2], 0.35f, 1e-6);
    EXPECT_EQ(n[3 * v + 2], 2.0f);  // not normalised
  }
  // Far larger than the domain: 1000 domain diagonals from the centre.
  EXPECT_NEAR(std::hypot(x[0], x[1]), 1000.0 * std::sqrt(9.0), 1e-2);
  // The triangle's arrays belong to the caller and go back through m_free, which takes the
  // pointer's address.
  m_free(&x);
  m_free(&n);
}

TEST_F(CTessTest, CutPlaneTriangleAndSectionGoIntoTheBuffer) {
  CTessData data;
  ASSERT_EQ(tess.SetCutPlaneTriangle(Plane(0, 0, 1, 0.5, 0, 1), &data), 1);
  ASSERT_EQ(data.nX, 3);
  ASSERT_TRUE(data.X && data.N);
  EXPECT_NEAR(data.X[2], 0.5f, 1e-6);
  // Index 8 is the z part of the third corner's normal, the last value written.
  EXPECT_EQ(data.N[8], 1.0f);

  CTessData section;
  // Both switches are set here and have to arrive as 0 below: a section is tessellated without
  // them.
  section.edgesSwitch = 1;
  section.curvedFaceSwitch = 1;
  ASSERT_EQ(tess.TessellateCutPlane(Plane(1, 0, 0, 0.25, -1, 1), &section), 1);
  ASSERT_EQ(tess.tessellated.size(), 1u);
  // The section at constant x spans 2 x 1.0001111 in y and 1.0002222 in z, about 2.00067.
  ExpectRelative(tess.tessellated[0], 2 * kWider * 1.0002222, 1e-9);  // y and z of the domain
  EXPECT_EQ(tess.switchesSeen, (std::vector<int32_t>{0, 0}));
  // No section: 0, and the buffer's counts stay.
  tess.tessellated.clear();
  CTessData none;
  EXPECT_EQ(tess.TessellateCutPlane(Plane(1, 0, 0, 9.0, 9.0, 9.0), &none), 0);
  EXPECT_TRUE(tess.tessellated.empty());
  EXPECT_EQ(none.nX, 0);
}

TEST_F(CTessTest, DomainBodyIsSlightlyLargerAndHandedOutAsCopies) {
  IHostModelerBody* first = tess.GetDomainBody();
  IHostModelerBody* second = tess.GetDomainBody();
  ASSERT_TRUE(first && second);
  // Two calls give two separate bodies, so each caller releases its own.
  EXPECT_NE(first, second);
  const std::vector<double> box = BoxOf(first);
  const double expected[6] = {-1 - 1.111e-4, 1 + 1.111e-4, -1 - 1.111e-4, 1 + 1.111e-4, -1.111e-4, 1 + 1.111e-4};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(box[i], expected[i], 2e-8) << i;
  first->Release();
  second->Release();
}

TEST_F(CTessTest, FluidBodiesComeFromTheDatabaseOnceAndAreFilteredByRegion) {
  ComPtr<RegionDB> db = ComPtr<RegionDB>::attach(new RegionDB);
  // Volume 0 has one body, volume 1 has two and volume 2 none; the empty one still costs a
  // request.
  db->fluidVolumes = 3;
  db->bodies[0].push_back(ComPtr<IHostModelerBody>::attach(Cuboid(0, 0, 0, 1, 1, 1)));
  db->bodies[1].push_back(ComPtr<IHostModelerBody>::attach(Cuboid(0, 0, 0, 2, 1, 1)));
  db->bodies[1].push_back(ComPtr<IHostModelerBody>::attach(Cuboid(0, 0, 0, 3, 1, 1)));
  // Just the pointer is handed over, so db has to live until the last call that may ask it.
  tess.database = db.get();
  ASSERT_EQ(tess.GetFluidBodies(&a, 0, nullptr), 1);
  EXPECT_EQ(db->asked, 3);
  EXPECT_EQ(db->requestsWithDomain, 3);
  EXPECT_EQ(a.size(), 3u);
  EXPECT_NEAR(MassOf(a).volume, 6.0, 1e-12);

  // The filter is passed by address, and null means all regions. Region 1 holds the boxes of
  // volume 2 and 3, together 5.
  const int32_t one = 1, two = 2;
  ASSERT_EQ(tess.GetFluidBodies(&b, 0, &one), 1);
  EXPECT_EQ(db->asked, 3);  // from the cache
  EXPECT_NEAR(MassOf(b).volume, 5.0, 1e-12);
  for (IHostModelerBody* body : b)
    for (IHostModelerBody* other : a) EXPECT_NE(body, other);  // fresh copies
  ASSERT_EQ(tess.GetFluidBodies(&c, 0, &two), 1);  // a region without bodies
  EXPECT_TRUE(c.empty());

  tess.ReleaseAll();
  CTess::ReleaseList(&b);
  ASSERT_EQ(tess.GetFluidBodies(&b, 0, &one), 1);
  // All three volumes are asked again although a single region is wanted: the cache is filled
  // whole and filtered afterwards.
  EXPECT_EQ(db->asked, 6);  // asked again after the release
  EXPECT_EQ(b.size(), 2u);
  tess.ReleaseAll();
}

TEST_F(CTessTest, PorousBodiesAreSubtractedWhenExcludedAndCachedApart) {
  ComPtr<RegionDB> db = ComPtr<RegionDB>::attach(new RegionDB);
  db->fluidVolumes = 1;
  db->bodies[0].push_back(ComPtr<IHostModelerBody>::attach(Cuboid(0, 0, 0, 2, 1, 1)));
  tess.database = db.get();
  tess.porous = true;
  // The 1 excludes porous bodies: the box of volume 2 loses the unit cube from PorousBodies and
  // keeps 1.
  ASSERT_EQ(tess.GetFluidBodies(&a, 1, nullptr), 1);
  EXPECT_EQ(tess.porousAsked, 1);
  EXPECT_NEAR(MassOf(a).volume, 1.0, 1e-12);
  ASSERT_EQ(tess.GetFluidBodies(&b, 0, nullptr), 1);  // porous bodies kept: the other cache
  EXPECT_NEAR(MassOf(b).volume, 2.0, 1e-12);
  ASSERT_EQ(tess.GetFluidBodies(&c, 1, nullptr), 1);  // from the cache
  EXPECT_EQ(tess.porousAsked, 1);
  EXPECT_NEAR(MassOf(c).volume, 1.0, 1e-12);
  // Two requests for three calls, one for each of the two caches. The third call needed neither
  // the database nor the porous bodies.
  EXPECT_EQ(db->asked, 2);
  tess.ReleaseAll();
}

TEST_F(CTessTest, SolidBodiesAreTakenFromSolidItemsOnly) {
  ComPtr<RegionDB> db = ComPtr<RegionDB>::attach(new RegionDB);
  // Kinds 1 and 3 count as solid here. Item i has volume 1 + i, so the sum 2 + 4 tells which items
  // were taken.
  db->kinds = {0, 1, 2, 3};
  for (int32_t i = 0; i < 4; ++i)
    db->bodies[i].push_back(ComPtr<IHostModelerBody>::attach(Cuboid(0, 0, 0, 1.0 + i, 1, 1)));
  tess.database = db.get();
  ASSERT_EQ(tess.GetSolidBodies(&a, nullptr), 1);
  // Items of other kinds are passed over before any bodies are requested.
  EXPECT_EQ(db->asked, 2);
  EXPECT_NEAR(MassOf(a).volume, 2.0 + 4.0, 1e-12);
  // The filter goes by item index: item 3 has the volume 4.
  const int32_t three = 3;
  ASSERT_EQ(tess.GetSolidBodies(&b, &three), 1);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_NEAR(MassOf(b).volume, 4.0, 1e-12);
  tess.ReleaseAll();

  TestTess orphan;  // no faces database
  EXPECT_EQ(orphan.GetSolidBodies(&c, nullptr), 0);
  EXPECT_TRUE(c.empty());
}

TEST_F(CTessTest, FluidSectionIntersectsTheFluidWithThePlane) {
  ComPtr<RegionDB> db = ComPtr<RegionDB>::attach(new RegionDB);
  db->fluidVolumes = 1;
  db->bodies[0].push_back(ComPtr<IHostModelerBody>::attach(Cuboid(-1, -1, 0, 1, 1, 1)));
  tess.database = db.get();
  ASSERT_EQ(tess.GetFluidSection(&a, Plane(1, 0, 0, 0.0, -1.0, 1.0), tess.domain, 0, nullptr), 1);
  ASSERT_EQ(a.size(), 1u);
  ExpectRelative(MassOf(a).area, 2.0, 1e-9);
  // Offset 0 is the middle of -1..1, so the section moves up by 2 x 4.3301e-05 = 8.6602e-05 in x.
  EXPECT_NEAR(BoxOf(a.front())[0], 2 * 4.3301e-05, 1e-12);
  // Cancelled: the fluid bodies themselves come back.
  tess.cancelled = true;
  // The result is still 1 after a cancel, so a caller cannot tell from it that the list holds
  // whole solids of volume 4 rather than sections.
  ASSERT_EQ(tess.GetFluidSection(&b, Plane(1, 0, 0, 0.0, -1.0, 1.0), tess.domain, 0, nullptr), 1);
  ASSERT_EQ(b.size(), 1u);
  ExpectRelative(MassOf(b).volume, 4.0, 1e-12);
  tess.ReleaseAll();
}

TEST_F(CTessTest, ProbePointsLieOnSectionsAlongTheLongestAxis) {
  struct SCase {
    double box[6];
    int axis;
  } cases[] = {
      {{0, 0, 0, 4, 1, 1}, 0},
      {{0, 0, 0, 1, 1, 8}, 2},
      {{0, 0, 0, 2, 2, 1}, 0},  // a tie keeps the earlier axis
  };
  for (const SCase& c : cases) {
    IHostModelerBody* body = Cuboid(c.box[0], c.box[1], c.box[2], c.box[3], c.box[4], c.box[5]);
    float* points = nullptr;
    int32_t count = 0;
    ASSERT_EQ(tess.GetBodyProbePoints(body, &points, &count), 1);
    ASSERT_EQ(count, 3);
    const double length = c.box[3 + c.axis] - c.box[c.axis];
    // Points lie at a quarter, half and three quarters of the longest side: 1, 2, 3 for length 4
    // and 2, 4, 6 for length 8. The boxes start at 0, so position and distance are the same.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(points[3 * k + c.axis], (k + 1) * length * 0.25, 1e-5);
    m_free(&points);
    body->Release();
  }
}

TEST_F(CTessTest, CopyAndKeepRegionFilterByIndex) {
  a = {Cuboid(0, 0, 0, 1, 1, 1), Cuboid(0, 0, 0, 2, 1, 1), Cuboid(0, 0, 0, 3, 1, 1)};
  CRegionIndexList regions{1, 2, 1};
  const int32_t one = 1;
  // Had this body of volume 729 stayed, the sum of 1 + 3 below would not come out as 4.
  b = {Cuboid(0, 0, 0, 9, 9, 9)};  // emptied first
  ASSERT_EQ(tess.CopyBodies(a, &b, &regions, &one), 1);
  EXPECT_NEAR(MassOf(b).volume, 4.0, 1e-12);
  // Without regions and filter all bodies are copied.
  ASSERT_EQ(tess.CopyBodies(a, &c), 1);
  // Bodies and region indexes are thinned out together, which keeps the two lists parallel: {1, 2,
  // 1} becomes {1, 1}.
  ASSERT_EQ(tess.KeepRegion(&c, &regions, &one), 1);
  EXPECT_EQ(c.size(), 2u);
  EXPECT_EQ(regions, (CRegionIndexList{1, 1}));
  EXPECT_EQ(a.size(), 3u);
}

}  // namespace
