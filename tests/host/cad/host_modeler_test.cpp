// The host's modeler on OpenCASCADE: blocks, planar sheets, booleans,
// copies, faces with their tags, surfaces, edges, curves and stored bodies.
// Areas and volumes are checked against exact values and against the
// kernel's own integration of the resulting shapes.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include <BRepGProp.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <GProp_GProps.hxx>
#include <gp_Ax2.hxx>

#include "host/cad/com_object.h"
#include "host/cad/host_app.h"
#include "host/cad/host_body.h"
#include "host/cad/host_modeler.h"
#include "host_fixtures.h"
#include "platform/com/stream.h"

namespace qvhost {
namespace {

constexpr double kPi = 3.14159265358979323846;

using Body = ComPtr<IHostModelerBody>;

// The factory returns an object that already carries one reference, and attach takes that
// reference over without adding another, so the Body releases it exactly once.
Body Make(const TopoDS_Shape& shape) { return Body::attach(CreateModelerBody(shape, 2.0)); }

Body Cuboid(double x0, double y0, double z0, double x1, double y1, double z1) {
  return Make(BRepPrimAPI_MakeBox(gp_Pnt(x0, y0, z0), gp_Pnt(x1, y1, z1)).Shape());
}

// A cylinder of radius r along z through (cx, cy), from z0 to z1.
Body Cylinder(double cx, double cy, double r, double z0, double z1) {
  // The kernel takes a height rather than an end, so z1 must lie above z0: from -1 to 2 gives a
  // cylinder 3 long.
  return Make(BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(cx, cy, z0), gp_Dir(0, 0, 1)), r, z1 - z0).Shape());
}

struct SMass {
  double volume = 0, area = 0;
};

// Volume and area of a body by the kernel's integration of its shape.
SMass KernelMass(IHostModelerBody* body) {
  TopoDS_Shape shape;
  // Checked with EXPECT because ASSERT returns without a value, which a function returning SMass
  // does not allow.
  EXPECT_TRUE(ModelerBodyShapeOf(body, &shape));
  GProp_GProps volume, surface;
  BRepGProp::VolumeProperties(shape, volume);
  BRepGProp::SurfaceProperties(shape, surface);
  // Mass() means volume after VolumeProperties and area after SurfaceProperties. For a sheet only
  // the area is meaningful, so the sheet tests read nothing else.
  return {volume.Mass(), surface.Mass()};
}

// The body's own mass properties (method 85).
SMass HostMass(IHostModelerBody* body) {
  // Zeroed so that a failed call compares as zeros instead of stack garbage. Slots 0 to 2 hold the
  // centroid, 3 the volume and 4 the area.
  double values[kHostMassPropertyCount] = {};
  EXPECT_EQ(body->GetMassProperties(1.0, values), S_OK);
  return {values[3], values[4]};
}

// Takes the pieces one at a time until Next stops returning S_OK with one item. Each pointer
// arrives with a reference that attach passes to the vector, so the pieces outlive the enumerator.
std::vector<Body> Drain(IHostBodyEnum* pieces) {
  std::vector<Body> out;
  IHostModelerBody* next = nullptr;
  ULONG fetched = 0;
  while (pieces->Next(1, &next, &fetched) == S_OK && fetched == 1) out.push_back(Body::attach(next));
  return out;
}

std::vector<Body> Boolean(IHostModelerBody* body, LONG code, IHostModelerBody* tool) {
  // Starts at -1 so that the check for 0 also proves that Operations wrote the value.
  LONG error = -1;
  ComPtr<IHostBodyEnum> pieces;
  EXPECT_EQ(body->Operations(code, tool, &error, pieces.out()), S_OK);
  EXPECT_EQ(error, 0);
  // An empty result may come as a null enumerator or as one without items; callers see an empty
  // vector either way.
  return pieces ? Drain(pieces.get()) : std::vector<Body>{};
}

// Keeps the order of the enumerator. The tag tests index into this list and expect the same face
// at the same index on every call.
std::vector<ComPtr<IHostModelerFace>> Faces(IHostModelerBody* body) {
  ComPtr<IHostFaceEnum> faces;
  EXPECT_EQ(body->EnumFaces(faces.out()), S_OK);
  std::vector<ComPtr<IHostModelerFace>> out;
  IHostModelerFace* face = nullptr;
  ULONG fetched = 0;
  while (faces->Next(1, &face, &fetched) == S_OK && fetched == 1) out.push_back(ComPtr<IHostModelerFace>::attach(face));
  return out;
}

// Scales the tolerance by the expected value, so an expected 0 would leave no tolerance at all.
// Cases that expect zero use EXPECT_NEAR with an absolute bound instead.
void ExpectRelative(double actual, double expected, double tolerance) {
  EXPECT_NEAR(actual, expected, tolerance * std::abs(expected)) << "expected " << expected;
}

TEST(HostModeler, BlockFromBaseCentreAxisAndSizes) {
  struct SCase {
    // Base centre, then axis, then width, length and height. Only the direction of the axis
    // counts: (0, 0, -7) with height 2 puts the centroid at z = -1, and (1, 1, 0) with height
    // sqrt(2) moves it by (0.5, 0.5, 0).
    double values[9];
    double centroid[3];  // base centre + axis * height / 2
  } cases[] = {
      {{0.5, 0.25, -1.0, 0, 0, 1, 2.0, 3.0, 4.0}, {0.5, 0.25, 1.0}},
      {{0, 0, 0, 0, 0, -7, 1.0, 1.0, 2.0}, {0, 0, -1.0}},
      {{1, 2, 3, 1, 1, 0, 0.5, 0.25, std::sqrt(2.0)}, {1.5, 2.5, 3.0}},
  };
  auto modeler = ComPtr<IHostModeler>::attach(CreateHostModeler(1.0));
  for (const SCase& c : cases) {
    Body box;
    ASSERT_EQ(modeler->CreateBox(c.values, box.out()), S_OK);
    double values[kHostMassPropertyCount] = {};
    ASSERT_EQ(box->GetMassProperties(1.0, values), S_OK);
    ExpectRelative(values[3], c.values[6] * c.values[7] * c.values[8], 1e-12);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(values[i], c.centroid[i], 1e-12);
  }
  // Along z the width runs along x and the length along y.
  const double zBox[9] = {0, 0, 0, 0, 0, 1, 2.0, 3.0, 4.0};
  Body box;
  ASSERT_EQ(modeler->CreateBox(zBox, box.out()), S_OK);
  double bounds[6];
  ASSERT_EQ(box->GetBodyBox(bounds), S_OK);
  // Width 2 and length 3 are centred on the base point, giving -1..1 and -1.5..1.5, while the
  // height runs from the base up, 0..4.
  const double expected[6] = {-1.0, -1.5, 0.0, 1.0, 1.5, 4.0};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(bounds[i], expected[i], 1e-12);
}

TEST(HostModeler, BlockRefusesEmptySizesAndNullOutputs) {
  auto modeler = ComPtr<IHostModeler>::attach(CreateHostModeler(1.0));
  const double noAxis[9] = {0, 0, 0, 0, 0, 0, 1, 1, 1};
  const double flat[9] = {0, 0, 0, 0, 0, 1, 1, 1, 0};
  Body box;
  EXPECT_EQ(modeler->CreateBox(noAxis, box.out()), E_INVALIDARG);
  EXPECT_EQ(modeler->CreateBox(flat, box.out()), E_INVALIDARG);
  EXPECT_FALSE(box);
  // The sizes are bad here as well, so E_POINTER shows that the output pointer is judged before
  // the values.
  EXPECT_EQ(modeler->CreateBox(flat, nullptr), E_POINTER);
}

TEST(HostModeler, BoxMinusCylinderHasTheExactVolumeAndArea) {
  Body box = Cuboid(-1, -1, 0, 1, 1, 1);
  // The tool runs past the box at both ends, so its caps never coincide with the box's faces and
  // the hole goes clean through.
  Body hole = Cylinder(0, 0, 0.5, -1, 2);
  std::vector<Body> pieces = Boolean(box.get(), kHostBooleanSubtract, hole.get());
  ASSERT_EQ(pieces.size(), 1u);
  const double volume = 4.0 - kPi * 0.25;
  // Top and bottom less the hole, four sides of 2 x 1, and the hole's wall of circumference pi and
  // height 1: 6.429 + 8 + 3.142 = 17.571.
  const double area = 2 * (4.0 - kPi * 0.25) + 4 * 2.0 + 2 * kPi * 0.5;
  const SMass host = HostMass(pieces[0].get());
  const SMass kernel = KernelMass(pieces[0].get());
  ExpectRelative(host.volume, volume, 1e-9);
  ExpectRelative(host.area, area, 1e-9);
  ExpectRelative(kernel.volume, volume, 1e-9);
  ExpectRelative(kernel.area, area, 1e-9);
  // Neither argument changed.
  ExpectRelative(HostMass(box.get()).volume, 4.0, 1e-12);
  ExpectRelative(HostMass(hole.get()).volume, kPi * 0.25 * 3.0, 1e-9);
}

TEST(HostModeler, BooleanPiecesTable) {
  // Tools are given as two opposite corners against the unit cube. The slab from y 0.4 to 0.6
  // removes 0.2 and leaves two slabs of 0.4 each, hence two pieces with 0.8 together; the overlap
  // is a cube of side 0.5, hence 0.125.
  struct SCase {
    const char* name;
    LONG code;
    double tool[6];
    size_t pieces;
    double volume;  // of all pieces
  } cases[] = {
      {"overlap intersect", kHostBooleanIntersect, {0.5, 0.5, 0.5, 2, 2, 2}, 1, 0.125},
      {"disjoint intersect", kHostBooleanIntersect, {3, 3, 3, 4, 4, 4}, 0, 0.0},
      {"disjoint subtract", kHostBooleanSubtract, {3, 3, 3, 4, 4, 4}, 1, 1.0},
      {"slice through splits", kHostBooleanSubtract, {-1, 0.4, -1, 2, 0.6, 2}, 2, 0.8},
      {"tool swallows", kHostBooleanSubtract, {-1, -1, -1, 2, 2, 2}, 0, 0.0},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    Body body = Cuboid(0, 0, 0, 1, 1, 1);
    Body tool = Cuboid(c.tool[0], c.tool[1], c.tool[2], c.tool[3], c.tool[4], c.tool[5]);
    std::vector<Body> pieces = Boolean(body.get(), c.code, tool.get());
    EXPECT_EQ(pieces.size(), c.pieces);
    double volume = 0;
    for (const Body& piece : pieces) volume += KernelMass(piece.get()).volume;
    // An absolute bound, since two of the cases expect a volume of zero.
    EXPECT_NEAR(volume, c.volume, 1e-12);
  }
}

TEST(HostModeler, BoxCommonSheetIsTheCrossSection) {
  auto modeler = ComPtr<IHostModeler>::attach(CreateHostModeler(1.0));
  const double origin[3] = {0, 0, 0.3};
  // Deliberately not of unit length: the sheet must depend only on the normal's direction.
  const double normal[3] = {0, 0, 2};
  const double big[6] = {-5, -5, -5, 5, 5, 5};
  Body sheet;
  ASSERT_EQ(modeler->CreatePlanarSheet(origin, normal, big, sheet.out()), S_OK);
  Body box = Cuboid(-1, -1, 0, 1, 1, 1);
  Body hole = Cylinder(0, 0, 0.5, -1, 2);
  std::vector<Body> holed = Boolean(box.get(), kHostBooleanSubtract, hole.get());
  ASSERT_EQ(holed.size(), 1u);
  // The sheet is the body and the solid the tool. What they share is a flat piece at z = 0.3,
  // still of kind sheet, with the hole cut out: 4 - pi / 4 = 3.215.
  std::vector<Body> section = Boolean(sheet.get(), kHostBooleanIntersect, holed[0].get());
  ASSERT_EQ(section.size(), 1u);
  LONG kind = -1;
  ASSERT_EQ(section[0]->GetBodyType(&kind), S_OK);
  EXPECT_EQ(kind, kHostBodySheet);
  ExpectRelative(KernelMass(section[0].get()).area, 4.0 - kPi * 0.25, 1e-9);
  ExpectRelative(HostMass(section[0].get()).area, 4.0 - kPi * 0.25, 1e-9);
}

TEST(HostModeler, PlanarSheetClippedToTheBox) {
  struct SCase {
    const char* name;
    double origin[3];
    double normal[3];
    HRESULT result;
    double area;
  } cases[] = {
      {"axis plane", {0.5, 0.5, 0.25}, {0, 0, 1}, S_OK, 2.0 * 3.0},
      {"diagonal plane", {0, 0, 0}, {1, -1, 0}, S_OK, 2.0 * std::sqrt(2.0) * 1.0},
      {"plane beyond the box", {0, 0, 9}, {0, 0, 1}, S_FALSE, 0.0},
  };
  // x 0..2, y 0..2 for the diagonal (a square), z 0..1; the axis plane
  // cuts the 2 x 3 box of the first case.
  const double boxes[][6] = {{-1, -1, 0, 1, 2, 1}, {0, 0, 0, 2, 2, 1}, {0, 0, 0, 1, 1, 1}};
  auto modeler = ComPtr<IHostModeler>::attach(CreateHostModeler(1.0));
  // Case i is clipped to boxes[i], so the two tables must keep the same order and length. The
  // diagonal plane x = y crosses the 2 x 2 base along 2 sqrt(2) and rises by 1, an area of 2.828.
  for (size_t i = 0; i < std::size(cases); ++i) {
    const SCase& c = cases[i];
    SCOPED_TRACE(c.name);
    Body sheet;
    EXPECT_EQ(modeler->CreatePlanarSheet(c.origin, c.normal, boxes[i], sheet.out()), c.result);
    // S_FALSE passes SUCCEEDED(), so the code has to be compared with S_OK to tell that there is
    // no sheet.
    if (c.result != S_OK) {
      EXPECT_FALSE(sheet);
      continue;
    }
    ASSERT_TRUE(sheet);
    ExpectRelative(KernelMass(sheet.get()).area, c.area, 1e-9);
  }
  const double origin[3] = {0, 0, 0}, none[3] = {0, 0, 0};
  Body sheet;
  // A normal without direction is an error, unlike a plane that merely misses the box, which gives
  // S_FALSE.
  EXPECT_EQ(modeler->CreatePlanarSheet(origin, none, boxes[0], sheet.out()), E_INVALIDARG);
}

TEST(HostModeler, CopyIsIndependentAndForeignToolsAreRefused) {
  Body box = Cuboid(0, 0, 0, 1, 2, 3);
  Body copy;
  ASSERT_EQ(box->Copy(copy.out()), S_OK);
  ASSERT_TRUE(copy);
  TopoDS_Shape a, b;
  ASSERT_TRUE(ModelerBodyShapeOf(box.get(), &a));
  ASSERT_TRUE(ModelerBodyShapeOf(copy.get(), &b));
  // IsSame holds when two shapes share the same underlying shape and location, so a copy that only
  // took another handle on the original would fail here.
  EXPECT_FALSE(a.IsSame(b));
  ExpectRelative(HostMass(copy.get()).volume, 6.0, 1e-12);

  LONG error = 0;
  ComPtr<IHostBodyEnum> pieces;
  auto modeler = ComPtr<IHostModeler>::attach(CreateHostModeler(1.0));
  EXPECT_EQ(box->Operations(kHostBooleanSubtract, nullptr, &error, pieces.out()), E_INVALIDARG);
  EXPECT_EQ(box->Operations(12345, copy.get(), &error, pieces.out()), E_INVALIDARG);
  // The modeler is a live object but not a body. The cast gets it past the compiler, so Operations
  // has to recognise by itself that the tool is foreign.
  EXPECT_EQ(box->Operations(kHostBooleanSubtract, reinterpret_cast<IHostModelerBody*>(modeler.get()), &error,
                            pieces.out()),
            E_INVALIDARG);
  EXPECT_NE(error, 0);
  EXPECT_FALSE(pieces);
}

TEST(HostModeler, FacesFaceOutAndKeepTheirTags) {
  Body box = Cuboid(0, 0, 0, 1, 2, 3);
  std::vector<ComPtr<IHostModelerFace>> faces = Faces(box.get());
  ASSERT_EQ(faces.size(), 6u);
  double areas = 0;
  for (size_t i = 0; i < faces.size(); ++i) {
    double n[3], b[6], area = 0;
    ASSERT_EQ(faces[i]->GetNormal(n), S_OK);
    ASSERT_EQ(faces[i]->GetFaceBox(b), S_OK);
    ASSERT_EQ(faces[i]->GetArea(&area), S_OK);
    areas += area;
    // The vector from the box's centre (0.5, 1, 1.5) to the face's centre. For the face at x = 1
    // it is (0.5, 0, 0), and an outward normal gives a positive product with it.
    const double out[3] = {(b[0] + b[3]) / 2 - 0.5, (b[1] + b[4]) / 2 - 1.0, (b[2] + b[5]) / 2 - 1.5};
    EXPECT_GT(n[0] * out[0] + n[1] * out[1] + n[2] * out[2], 0.0) << "face " << i;
    ASSERT_EQ(faces[i]->SetTag(static_cast<LONG>(200000 + i)), S_OK);
  }
  EXPECT_NEAR(areas, 2 * (2 + 3 + 6), 1e-12);
  // Reached again, through the walk of next faces and through the owner.
  ComPtr<IHostModelerFace> face;
  ASSERT_EQ(box->GetFirstFace(face.out()), S_OK);
  // Expects the walk to visit faces in the enumerator's order, since the tags were given out by
  // that index. It ends when GetNextFace leaves next null.
  for (LONG expected = 200000; face; ++expected) {
    LONG tag = 0;
    ASSERT_EQ(face->GetTag(&tag), S_OK);
    EXPECT_EQ(tag, expected);
    ComPtr<IHostModelerFace> next;
    face->GetNextFace(next.out());
    face = next;
  }
  Body owner;
  ASSERT_EQ(faces[3]->GetBody(owner.out()), S_OK);
  LONG tag = 0;
  // Enumerates afresh from the owner that face 3 reports, so the tag must be stored with the body
  // and not in the face object that set it.
  ASSERT_EQ(Faces(owner.get())[3]->GetTag(&tag), S_OK);
  EXPECT_EQ(tag, 200003);
  // A copy is a new body: its faces start untagged.
  Body copy;
  ASSERT_EQ(box->Copy(copy.out()), S_OK);
  ASSERT_EQ(Faces(copy.get())[0]->GetTag(&tag), S_OK);
  EXPECT_EQ(tag, 0);
}

TEST(HostModeler, FaceSheetClosestPointAndLoops) {
  // Indexing with [0] relies on the subtraction leaving one piece. The copy holds its own
  // reference, so the piece survives the temporaries of this line.
  Body holed = Boolean(Cuboid(-1, -1, 0, 1, 1, 1).get(), kHostBooleanSubtract, Cylinder(0, 0, 0.5, -1, 2).get())[0];
  int tops = 0;
  for (const auto& face : Faces(holed.get())) {
    ComPtr<IHostSurface> surface;
    ASSERT_EQ(face->GetSurface(surface.out()), S_OK);
    LONG kind = 0, loops = 0;
    ASSERT_EQ(surface->GetKind(&kind), S_OK);
    ASSERT_EQ(face->GetLoopCount(&loops), S_OK);
    double n[3];
    ASSERT_EQ(face->GetNormal(n), S_OK);
    // Singles out the top by its normal +z; the bottom is a plane too, but its normal points down.
    if (kind == kHostSurfacePlane && std::abs(n[2] - 1.0) < 1e-12) {
      ++tops;
      EXPECT_EQ(loops, 2);  // the top face with its hole
      double near[5];
      // Straight below the point lies (0.1, 0, 1), inside the hole of radius 0.5, so the nearest
      // point of the face is on the rim in the same direction: (0.5, 0, 1).
      ASSERT_EQ(face->GetClosestPoint(0.1, 0.0, 5.0, near), S_OK);  // above the hole: its rim
      EXPECT_NEAR(near[0], 0.5, 1e-9);
      EXPECT_NEAR(near[2], 1.0, 1e-12);
      Body sheet;
      ASSERT_EQ(face->CreateSheetBody(sheet.out()), S_OK);
      ExpectRelative(KernelMass(sheet.get()).area, 4.0 - kPi * 0.25, 1e-9);
    }
  }
  // Without this count the test would pass even if no face matched and none of the checks above
  // ran.
  EXPECT_EQ(tops, 1);
}

TEST(HostModeler, SurfaceKindsParametersAndEvaluation) {
  Body cylinder = Cylinder(1, 2, 0.25, 0, 1);
  int seen = 0;
  for (const auto& face : Faces(cylinder.get())) {
    ComPtr<IHostSurface> surface;
    ASSERT_EQ(face->GetSurface(surface.out()), S_OK);
    LONG kind = 0;
    ASSERT_EQ(surface->GetKind(&kind), S_OK);
    if (kind == kHostSurfacePlane) {
      double plane[6], cyl[7];
      EXPECT_EQ(surface->GetPlaneParams(plane), S_OK);
      EXPECT_NEAR(std::abs(plane[2]), 1.0, 1e-12);  // the end caps lie across the axis
      // Asking a surface for the parameters of another kind must fail rather than return converted
      // values.
      EXPECT_EQ(surface->GetCylinderParams(cyl), E_FAIL);
      continue;
    }
    ASSERT_EQ(kind, kHostSurfaceCylinder);
    ++seen;
    double cyl[7];
    ASSERT_EQ(surface->GetCylinderParams(cyl), S_OK);
    EXPECT_NEAR(cyl[0], 1.0, 1e-12);
    EXPECT_NEAR(cyl[1], 2.0, 1e-12);
    EXPECT_NEAR(cyl[6], 0.25, 1e-12);
    double u = 0, v = 0;
    // The point is 0.5 from the axis, off the surface of radius 0.25. Its parameters are those of
    // the nearest surface point, so evaluating them gives (1, 2.25, 0.5).
    ASSERT_EQ(surface->GetParameters(1.0, 2.5, 0.5, &u, &v), S_OK);
    double values[9];
    ASSERT_EQ(surface->Evaluate(u, v, 1, 0, values), S_OK);  // point, d/du, normal
    EXPECT_NEAR(values[0], 1.0, 1e-12);
    EXPECT_NEAR(values[1], 2.25, 1e-12);
    EXPECT_NEAR(values[2], 0.5, 1e-12);
    EXPECT_NEAR(std::hypot(values[3], values[4]), 0.25, 1e-12);  // |d/du| = r
    EXPECT_NEAR(values[7], 1.0, 1e-12);                            // the normal points off the axis
    double curvature[11];
    ASSERT_EQ(surface->GetCurvature(1.0, 3.0, 0.5, curvature), S_OK);
    // Around the axis the curvature is 1 / 0.25 = 4, along it 0. Taking the larger magnitude
    // leaves the order and sign of the two values open.
    EXPECT_NEAR(std::max(std::abs(curvature[8]), std::abs(curvature[9])), 4.0, 1e-9);
    double closest[5];
    ASSERT_EQ(surface->GetClosestPoint(1.0, 3.0, 0.5, closest), S_OK);
    EXPECT_NEAR(closest[1], 2.25, 1e-12);
    EXPECT_EQ(surface->Evaluate(u, v, 3, 0, values), E_INVALIDARG);
  }
  EXPECT_EQ(seen, 1);
}

TEST(HostModeler, EdgesCarryTheirCurveKindAndPolyline) {
  Body cylinder = Cylinder(0, 0, 0.5, 0, 1);
  LONG count = 0;
  ASSERT_EQ(cylinder->GetEdgeCount(&count), S_OK);
  ASSERT_EQ(count, 3);  // two circles and the seam
  std::vector<IHostEdge*> edges(static_cast<size_t>(count));
  ASSERT_EQ(cylinder->GetEdges(count, edges.data()), S_OK);
  int circles = 0, lines = 0;
  for (IHostEdge* raw : edges) {
    // GetEdges hands out one reference per edge; attaching each raw pointer here releases it at
    // the end of the turn.
    auto edge = ComPtr<IHostEdge>::attach(raw);
    double record[kHostCurveRecordSize];
    ASSERT_EQ(edge->GetCurveParams(record), S_OK);
    const int32_t kind = HostCurveKind(record);
    ComPtr<IHostCurve> curve;
    ASSERT_EQ(edge->GetCurve(curve.out()), S_OK);
    double length = 0;
    // Slots 6 and 7 of the record are the parameter range of the edge, so this is the length of
    // the edge and not of an unbounded curve.
    ASSERT_EQ(curve->GetLength(record[6], record[7], &length), S_OK);
    if (kind == kHostCurveCircle) {
      ++circles;
      EXPECT_NEAR(length, kPi, 1e-9);
      // An end point on the circle at the height read from the record, so that the same lines
      // serve the lower and the upper rim.
      const double mid[3] = {-0.5, 0.0, record[2]};
      LONG n = 0;
      ASSERT_EQ(curve->GetTessellationCount(record, mid, 0.001, 0.5, &n), S_OK);
      // Counts are in doubles, three to a point, so 9 means at least three points.
      ASSERT_GE(n, 9);
      ASSERT_EQ(n % 3, 0);
      std::vector<double> points(static_cast<size_t>(n));
      ASSERT_EQ(curve->GetTessellation(record, mid, 0.001, 0.5, n, points.data()), S_OK);
      for (LONG p = 0; p < n; p += 3) EXPECT_NEAR(std::hypot(points[p], points[p + 1]), 0.5, 1e-12);
      // A buffer one point too short is refused instead of being filled in part.
      EXPECT_EQ(curve->GetTessellation(record, mid, 0.001, 0.5, n - 3, points.data()), E_INVALIDARG);
      // From its start to its end, which coincide, the circle is whole.
      ASSERT_EQ(curve->GetTessellationCount(record, record + 3, 0.001, 0.5, &n), S_OK);
      std::vector<double> whole(static_cast<size_t>(n));
      ASSERT_EQ(curve->GetTessellation(record, record + 3, 0.001, 0.5, n, whole.data()), S_OK);
      double around = 0.0;
      for (LONG p = 3; p + 2 < n; p += 3)
        around += std::hypot(whole[p] - whole[p - 3], whole[p + 1] - whole[p - 2], whole[p + 2] - whole[p - 1]);
      EXPECT_NEAR(around, 2 * kPi * 0.5, 5e-3);  // a polygon of chord 0.001 falls 0.07 % short
      EXPECT_NEAR(std::hypot(whole[0] - whole[n - 3], whole[1] - whole[n - 2], whole[2] - whole[n - 1]), 0.0, 1e-12);
    } else {
      EXPECT_EQ(kind, kHostCurveLine);
      ++lines;
      EXPECT_NEAR(length, 1.0, 1e-12);
    }
  }
  EXPECT_EQ(circles, 2);
  EXPECT_EQ(lines, 1);
  EXPECT_EQ(cylinder->GetEdges(count - 1, edges.data()), E_INVALIDARG);
}

TEST(HostModeler, StoredBodyReadsBackAndBadStreamsFail) {
  auto modeler = ComPtr<IHostModeler>::attach(CreateHostModeler(1.0));
  Body holed = Boolean(Cuboid(-1, -1, 0, 1, 1, 1).get(), kHostBooleanSubtract, Cylinder(0, 0, 0.5, -1, 2).get())[0];
  ComPtr<IStream> stream;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.out()), S_OK);
  ASSERT_EQ(modeler->SaveBody(holed.get(), stream.get()), S_OK);
  // Four bytes placed right after the body. Restoring must stop where the body ends, or the next
  // read would not begin at this value.
  const uint32_t junk = 0xFFFFFFFFu;
  ULONG done = 0;
  ASSERT_EQ(stream->Write(&junk, sizeof junk, &done), S_OK);
  LARGE_INTEGER start{};
  // Writing left the position at the end, so the body can only be read after going back to the
  // start.
  ASSERT_EQ(stream->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
  Body restored;
  ASSERT_EQ(modeler->RestoreBody(stream.get(), restored.out()), S_OK);
  ExpectRelative(HostMass(restored.get()).volume, 4.0 - kPi * 0.25, 1e-9);
  // What follows is no body: a length beyond reason, then nothing at all.
  Body none;
  EXPECT_TRUE(FAILED(modeler->RestoreBody(stream.get(), none.out())));
  EXPECT_TRUE(FAILED(modeler->RestoreBody(stream.get(), none.out())));
  EXPECT_FALSE(none);
}

TEST(HostModeler, ModelBodiesAndTheApplicationAnswerTheModeler) {
  auto model = test::BoxModel();
  ASSERT_TRUE(model);
  auto hostBody = ComPtr<IHostBody>::attach(CreateHostBody(model, 0));
  ComPtr<IHostModelerBody> body = hostBody.as<IHostModelerBody>();
  ASSERT_TRUE(body);
  ExpectRelative(HostMass(body.get()).volume, model->Bodies()[0].volume, 1e-9);
  // The face object dies at the end of this statement, so the tag can be found again only if it is
  // kept outside that object.
  ASSERT_EQ(Faces(body.get())[0]->SetTag(700000), S_OK);
  LONG tag = 0;
  ASSERT_EQ(Faces(hostBody.as<IHostModelerBody>().get())[0]->GetTag(&tag), S_OK);
  EXPECT_EQ(tag, 700000);
  // The tags live in the model's face table: another object of the same
  // body sees them, a copy does not.
  auto again = ComPtr<IHostBody>::attach(CreateHostBody(model, 0));
  ASSERT_EQ(Faces(again.as<IHostModelerBody>().get())[0]->GetTag(&tag), S_OK);
  EXPECT_EQ(tag, 700000);
  Body copy;
  ASSERT_EQ(body->Copy(copy.out()), S_OK);
  ASSERT_EQ(Faces(copy.get())[0]->GetTag(&tag), S_OK);
  EXPECT_EQ(tag, 0);

  auto app = qv::host::HostApp::create();
  ComPtr<IHostModeler> first = app.as<IHostModeler>(), second = app.as<IHostModeler>();
  ASSERT_TRUE(first);
  // Both queries must lead to one modeler that the application holds, not to a new one per query.
  EXPECT_EQ(first.get(), second.get());
  app->destroy();
}

// Booleans from several threads run one at a time under the host-wide lock
// and each gives its exact answer.
TEST(HostModeler, BooleansFromThreadsEachGiveTheExactAnswer) {
  // Each thread writes only its own element, so the vector needs no lock. A thread that gives up
  // leaves 0, which the final comparison rejects.
  std::vector<double> volumes(4, 0.0);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < volumes.size(); ++t)
    threads.emplace_back([t, &volumes] {
      // Radii 0.1 to 0.4, different per thread, so a result mixed up between threads shows as a
      // wrong volume: for t = 3 it is 4 - 0.16 pi = 3.497.
      const double r = 0.1 + 0.1 * static_cast<double>(t);
      Body box = Cuboid(-1, -1, 0, 1, 1, 1);
      Body hole = Cylinder(0, 0, r, -1, 2);
      LONG error = 0;
      ComPtr<IHostBodyEnum> pieces;
      if (box->Operations(kHostBooleanSubtract, hole.get(), &error, pieces.out()) != S_OK) return;
      std::vector<Body> out = Drain(pieces.get());
      if (out.size() == 1) volumes[t] = HostMass(out[0].get()).volume;
    });
  // All threads must be joined before the volumes are read, and before their vector goes out of
  // scope.
  for (auto& thread : threads) thread.join();
  for (size_t t = 0; t < volumes.size(); ++t) {
    const double r = 0.1 + 0.1 * static_cast<double>(t);
    ExpectRelative(volumes[t], 4.0 - kPi * r * r, 1e-9);
  }
}

}  // namespace
}  // namespace qvhost
