// The body tessellation object over OpenCASCADE: facets, fins and vertices
// of a body, face by face, all facing out; coarser tolerances give fewer
// facets; face objects of another body are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepGProp.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <GProp_GProps.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <gp_Ax1.hxx>
#include <gp_Ax2.hxx>
#include <gp_Trsf.hxx>

#include "host/cad/com_object.h"
#include "host/cad/host_tessellation.h"
#include "hostapi/IHostModeler.h"

namespace qvhost {
namespace {

// A face object that only carries its OpenCASCADE face.
class CShapeFace final : public ComObject<IHostModelerFace> {
 public:
  explicit CShapeFace(TopoDS_Face face) : m_face(std::move(face)) {}
  const TopoDS_Face& Face() const { return m_face; }
  // This and the other stubs leave their outputs untouched. The tests reach the face through
  // ResolveShapeFace, so a tessellation that began to call one of these would get E_NOTIMPL.
  HRESULT GetNormal(double*) override { return E_NOTIMPL; }
  HRESULT GetNextFace(IHostModelerFace**) override { return E_NOTIMPL; }
  HRESULT GetSurface(IHostSurface**) override { return E_NOTIMPL; }
  HRESULT GetEdgeCount(LONG*) override { return E_NOTIMPL; }
  HRESULT GetEdges(LONG, IHostEdge**) override { return E_NOTIMPL; }
  HRESULT GetLoopCount(LONG*) override { return E_NOTIMPL; }
  HRESULT GetUVRange(double*) override { return E_NOTIMPL; }
  HRESULT GetClosestPoint(double, double, double, double*) override { return E_NOTIMPL; }
  HRESULT GetSense(LONG*) override { return E_NOTIMPL; }
  HRESULT GetFaceBox(double*) override { return E_NOTIMPL; }
  HRESULT GetBody(IHostModelerBody**) override { return E_NOTIMPL; }
  HRESULT CreateSheetBody(IHostModelerBody**) override { return E_NOTIMPL; }
  HRESULT GetArea(double*) override { return E_NOTIMPL; }
  HRESULT GetTag(LONG*) override { return E_NOTIMPL; }
  HRESULT SetTag(LONG) override { return E_NOTIMPL; }

 private:
  // A TopoDS_Face is a light handle with its own location and orientation, so the copy still
  // refers to the same underlying face as the body does.
  TopoDS_Face m_face;
};

// The callback handed to NewHostTessellation to turn a face object into its OpenCASCADE face. The
// static_cast is unchecked, so the pointer must really be an IHostModelerFace; the dynamic_cast
// then tells this test's class from other implementations. On false, shape is not written.
bool ResolveShapeFace(IUnknown* face, TopoDS_Face* shape) {
  auto* own = dynamic_cast<CShapeFace*>(static_cast<IHostModelerFace*>(face));
  if (!own) return false;
  *shape = own->Face();
  return true;
}

std::vector<ComPtr<IHostModelerFace>> FacesOf(const TopoDS_Shape& shape) {
  std::vector<ComPtr<IHostModelerFace>> faces;
  // The explorer hands out each face with the location and orientation gathered on the way down
  // from the shape, which a placed or reversed face needs in order to match the body.
  for (TopExp_Explorer it(shape, TopAbs_FACE); it.More(); it.Next())
    faces.push_back(ComPtr<IHostModelerFace>::attach(new CShapeFace(TopoDS::Face(it.Current()))));
  return faces;
}

// Switches and tolerances have to be set before Tessellate, which works from them. The checks are
// EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
ComPtr<IHostBodyTessellation> Tessellated(const TopoDS_Shape& shape, double tolerance) {
  ComPtr<IHostBodyTessellation> tess;
  EXPECT_EQ(NewHostTessellation(shape, ResolveShapeFace, tess.out()), S_OK);
  EXPECT_EQ(tess->SetSwitch(kTessSwitchNormals, 1), S_OK);
  EXPECT_EQ(tess->SetSwitch(kTessSwitchFaceIds, 1), S_OK);
  EXPECT_EQ(tess->SetSwitch(kTessSwitchFins, 1), S_OK);
  EXPECT_EQ(tess->SetTolerance(1, tolerance), S_OK);
  EXPECT_EQ(tess->SetTolerance(2, tolerance), S_OK);
  int16_t ok = 0;
  EXPECT_EQ(tess->Tessellate(&ok), S_OK);
  // S_OK alone does not mean there is a mesh: without a tolerance the call also returns S_OK, but
  // with ok at 0.
  EXPECT_NE(ok, 0);
  return tess;
}

struct SSums {
  double area = 0.0;
  double volume = 0.0;       // sum of c . n A / 3 with the facet's own normal
  // Starts at 1, the largest cosine possible, so that the minimum can only go down from there.
  double normalsAgree = 1.0;  // smallest cosine between vertex and facet normals
  LONG facets = 0;
};

// Walks every face's facets through fins and vertices.
SSums Walk(IHostBodyTessellation* tess, const std::vector<ComPtr<IHostModelerFace>>& faces) {
  SSums sums;
  for (const auto& face : faces) {
    LONG count = 0;
    EXPECT_EQ(tess->GetFaceFacetCount(face.get(), &count), S_OK);
    std::vector<LONG> ids(static_cast<size_t>(count));
    // A face may have no facets, and an empty vector's data() may be null, so the call is skipped
    // then.
    if (count > 0) {
      EXPECT_EQ(tess->GetFaceFacets(face.get(), count, ids.data()), S_OK);
    }
    sums.facets += count;
    // Each facet id leads to three fins, each fin to one vertex, and the vertex to its point and
    // normal. The fins' order gives the facet's winding, and with it the direction of its normal.
    for (LONG id : ids) {
      LONG fins[3] = {};
      LONG finCount = 0;
      EXPECT_EQ(tess->GetFinCount(id, &finCount), S_OK);
      EXPECT_EQ(finCount, 3);
      EXPECT_EQ(tess->GetFins(id, fins), S_OK);
      gp_Pnt p[3];
      gp_Vec n[3];
      for (int k = 0; k < 3; ++k) {
        LONG vertex = 0;
        double point[3], normal[3];
        EXPECT_EQ(tess->GetFinVertex(fins[k], &vertex), S_OK);
        EXPECT_EQ(tess->GetVertexPoint(vertex, point), S_OK);
        EXPECT_EQ(tess->GetVertexNormal(vertex, normal), S_OK);
        p[k] = gp_Pnt(point[0], point[1], point[2]);
        n[k] = gp_Vec(normal[0], normal[1], normal[2]);
      }
      // Twice the facet's area in length, and pointing outward when the corners run
      // counter-clockwise seen from outside.
      const gp_Vec cross = gp_Vec(p[0], p[1]).Crossed(gp_Vec(p[0], p[2]));
      const double area = 0.5 * cross.Magnitude();
      sums.area += area;
      const gp_Vec centre = (gp_Vec(p[0].XYZ()) + gp_Vec(p[1].XYZ()) + gp_Vec(p[2].XYZ())) / 3.0;
      // The signed volume of the tetrahedron from the origin to the facet; over a closed surface
      // these add up to the body's volume. For the 1 x 2 x 3 box the three faces through the
      // origin give 0 and the others 2 each, 6 in all. A facet turned inward subtracts instead of
      // adding.
      sums.volume += centre.Dot(cross) / 6.0;
      // A facet without area has no direction, and dividing by its zero length would spoil the
      // minimum.
      if (area > 0.0) {
        for (const gp_Vec& v : n) sums.normalsAgree = std::min(sums.normalsAgree, v.Dot(cross) / cross.Magnitude());
      }
    }
  }
  return sums;
}

struct SShapeCase {
  const char* name;
  TopoDS_Shape shape;
  double volume;
  // Flat faces are met exactly by triangles, so boxes need only rounding room (1e-12). Flat facets
  // on a curved face miss a little area and volume, hence 5e-3 there.
  double relative;  // allowed relative error of area and volume
};

// The volume is 8 - 1 = 7 only if the cavity's walls face into the cavity; turned the other way
// they would add 1 and give 9.
TopoDS_Shape HollowBox() {
  const TopoDS_Shape outer = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), gp_Pnt(2, 2, 2)).Shape();
  const TopoDS_Shape inner = BRepPrimAPI_MakeBox(gp_Pnt(0.5, 0.5, 0.5), gp_Pnt(1.5, 1.5, 1.5)).Shape();
  return BRepAlgoAPI_Cut(outer, inner).Shape();
}

// A cylinder placed by a location (turned a quarter about x, moved): its
// faces' meshes and surfaces carry the location.
TopoDS_Shape PlacedCylinder() {
  gp_Trsf place;
  place.SetRotation(gp_Ax1(gp_Pnt(0, 0, 0), gp_Dir(1, 0, 0)), M_PI / 2);
  // Must follow SetRotation, which sets the whole transformation and would wipe out a shift given
  // earlier.
  place.SetTranslationPart(gp_Vec(1, 2, 3));
  return BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)), 0.5, 2.0).Shape().Moved(place);
}

TEST(HostBodyTessellation, FacetsCoverTheBodyFacingOut) {
  const SShapeCase cases[] = {
      {"box", BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), gp_Pnt(1, 2, 3)).Shape(), 6.0, 1e-12},
      {"cylinder", BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)), 0.5, 2.0).Shape(),
       M_PI * 0.25 * 2.0, 5e-3},
      {"sphere", BRepPrimAPI_MakeSphere(gp_Pnt(1, 1, 1), 2.0).Shape(), 4.0 / 3.0 * M_PI * 8.0, 5e-3},
      {"hollow box", HollowBox(), 7.0, 1e-12},
      {"placed cylinder", PlacedCylinder(), M_PI * 0.25 * 2.0, 5e-3},
  };
  for (const SShapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    GProp_GProps props;
    // For surface properties, Mass() is the total area of the exact faces, which the facets' sum
    // is held against.
    BRepGProp::SurfaceProperties(c.shape, props);
    const auto faces = FacesOf(c.shape);
    ComPtr<IHostBodyTessellation> tess = Tessellated(c.shape, 1e-3);
    const SSums sums = Walk(tess.get(), faces);
    LONG total = 0;
    EXPECT_EQ(tess->GetFacetCount(&total), S_OK);
    // Facets counted face by face must make up the body's total, so none is missing from the faces
    // and none is counted under two.
    EXPECT_EQ(sums.facets, total);
    EXPECT_NEAR(sums.area, props.Mass(), c.relative * props.Mass());
    EXPECT_NEAR(sums.volume, c.volume, c.relative * c.volume);
    // Every vertex normal lies within 60 degrees of its facet's normal. On curved faces the two
    // differ, so 1 cannot be asked for, while a flipped normal would give a negative cosine.
    EXPECT_GT(sums.normalsAgree, 0.5);
  }
}

TEST(HostBodyTessellation, CoarserToleranceGivesFewerFacetsEachTime) {
  const TopoDS_Shape sphere = BRepPrimAPI_MakeSphere(gp_Pnt(0, 0, 0), 1.0).Shape();
  LONG previous = 0;
  // Finest first: a mesh left on the body would answer the coarser asks
  // with its finer triangles.
  for (double t : {1e-3, 4e-3, 1.6e-2}) {
    LONG count = 0;
    // The tessellation object is a temporary, gone after this statement, but the sphere is shared
    // by all three rounds, so anything left on it would reach the next one.
    EXPECT_EQ(Tessellated(sphere, t)->GetFacetCount(&count), S_OK);
    // Zero marks the first round, which has nothing to compare with.
    if (previous > 0) {
      EXPECT_LT(count, previous) << t;
    }
    previous = count;
  }
}

TEST(HostBodyTessellation, RefusesBadRequestsAndForeignFaces) {
  const TopoDS_Shape box = BRepPrimAPI_MakeBox(1, 1, 1).Shape();
  ComPtr<IHostBodyTessellation> tess;
  ASSERT_EQ(NewHostTessellation(box, ResolveShapeFace, tess.out()), S_OK);
  EXPECT_EQ(tess->SetSwitch(4, 1), E_INVALIDARG);
  EXPECT_EQ(tess->SetTolerance(1, 0.0), E_INVALIDARG);
  EXPECT_EQ(tess->SetTolerance(3, 0.1), E_INVALIDARG);
  // Starts at 1 so that the 0 checked below must have been written by Tessellate.
  int16_t ok = 1;
  EXPECT_EQ(tess->Tessellate(&ok), S_OK);
  EXPECT_EQ(ok, 0) << "no tolerance was given";
  // One tolerance is enough to get a mesh, and the same object can be tried again after the failed
  // attempt.
  ASSERT_EQ(tess->SetTolerance(1, 0.01), S_OK);
  ASSERT_EQ(tess->Tessellate(&ok), S_OK);
  ASSERT_EQ(ok, 1);
  LONG count = 0;
  EXPECT_EQ(tess->GetFacetCount(&count), S_OK);
  // Six flat faces of two triangles each. Facet ids therefore run from 0 to 11, which makes 12 the
  // first one refused below.
  EXPECT_EQ(count, 12);
  const auto other = FacesOf(BRepPrimAPI_MakeBox(2, 2, 2).Shape());
  // This face resolves through the callback like any other, so the refusal has to come from its
  // not belonging to the tessellated body.
  EXPECT_EQ(tess->GetFaceFacetCount(other[0].get(), &count), E_INVALIDARG);
  LONG fins[3];
  EXPECT_EQ(tess->GetFins(12, fins), E_INVALIDARG);
  EXPECT_EQ(tess->GetFins(-1, fins), E_INVALIDARG);
  double point[3];
  EXPECT_EQ(tess->GetVertexPoint(1000, point), E_INVALIDARG);
  EXPECT_EQ(tess->GetVertexNormal(0, point), E_INVALIDARG) << "normals were not asked for";
  IHostBodyTessellation* none = nullptr;
  // A default TopoDS_Shape is null; it is refused at creation and the output pointer stays null.
  EXPECT_EQ(NewHostTessellation(TopoDS_Shape(), ResolveShapeFace, &none), E_INVALIDARG);
  EXPECT_EQ(none, nullptr);
}

}  // namespace
}  // namespace qvhost
