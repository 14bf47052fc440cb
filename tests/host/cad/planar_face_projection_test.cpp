// The quick nearest point of a flat face against the kernel's whole
// point-to-face distance search.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepBuilderAPI_MakeVertex.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <BRepExtrema_DistShapeShape.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <ShapeFix_ShapeTolerance.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>
#include <gp_Ax1.hxx>
#include <gp_Ax2.hxx>
#include <gp_Trsf.hxx>

#include "host/cad/planar_face_projection.h"

namespace qvhost {
namespace {

// An L-shaped prism: the outline (0,0) (2,0) (2,1) (1,1) (1,2) (0,2),
// one deep along z. Its end faces are not convex.
TopoDS_Shape LPrism() {
  BRepBuilderAPI_MakePolygon outline;
  for (const auto& [x, y] : {std::pair{0.0, 0.0}, {2.0, 0.0}, {2.0, 1.0}, {1.0, 1.0}, {1.0, 2.0}, {0.0, 2.0}})
    outline.Add(gp_Pnt(x, y, 0.0));
  outline.Close();
  const TopoDS_Face base = BRepBuilderAPI_MakeFace(outline.Wire());
  return BRepPrimAPI_MakePrism(base, gp_Vec(0.0, 0.0, 1.0)).Shape();
}

// A plate 3 x 3 x 0.5 with a square hole from 1 to 2 in x and y.
TopoDS_Shape PlateWithHole() {
  const TopoDS_Shape plate = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), gp_Pnt(3, 3, 0.5)).Shape();
  const TopoDS_Shape hole = BRepPrimAPI_MakeBox(gp_Pnt(1, 1, -1), gp_Pnt(2, 2, 1)).Shape();
  return BRepAlgoAPI_Cut(plate, hole).Shape();
}

// The L prism turned 30 degrees about a slanted axis: planes along no axis.
TopoDS_Shape TurnedLPrism() {
  gp_Trsf turn;
  turn.SetRotation(gp_Ax1(gp_Pnt(0.3, 0.1, 0.0), gp_Dir(1.0, 1.0, 0.4)), M_PI / 6.0);
  return BRepBuilderAPI_Transform(LPrism(), turn, true).Shape();
}

// The L prism with every vertex, edge and face tolerance at 1e-3, as a
// loosely made model has them: the kernel counts a foot within that of an
// edge as on the edge.
TopoDS_Shape LooseLPrism() {
  TopoDS_Shape shape = LPrism();
  ShapeFix_ShapeTolerance().SetTolerance(shape, 1e-3);
  return shape;
}

std::vector<TopoDS_Face> FacesOf(const TopoDS_Shape& shape) {
  std::vector<TopoDS_Face> faces;
  for (TopExp_Explorer it(shape, TopAbs_FACE); it.More(); it.Next()) faces.push_back(TopoDS::Face(it.Current()));
  return faces;
}

// Points around and inside the shapes: coordinates on the shapes' edges,
// a hair either side of them, and well between.
std::vector<gp_Pnt> Points() {
  const double at[] = {-0.7, 0.0, 1e-9, 2e-4, 0.4, 1.0 - 1e-9, 1.0, 1.0 + 1e-7, 1.0 + 2e-4, 1.5, 2.0, 2.0 + 1e-9, 2.6, 3.4};
  std::vector<gp_Pnt> points;
  for (double x : at)
    for (double y : at)
      for (double z : {-0.6, 0.0, 0.25, 0.5 + 1e-9, 0.75, 1.0 - 1e-9, 1.8})
        points.emplace_back(x, y, z);
  return points;
}

struct SKernelAnswer {
  bool found = false;
  double distance = 0.0;
  gp_Pnt point;
};

SKernelAnswer KernelNearest(const TopoDS_Face& face, const gp_Pnt& p) {
  BRepExtrema_DistShapeShape search(BRepBuilderAPI_MakeVertex(p).Shape(), face);
  SKernelAnswer a;
  a.found = search.IsDone() && search.NbSolution() >= 1;
  if (a.found) a.distance = search.Value(), a.point = search.PointOnShape2(1);
  return a;
}

TEST(PlanarFaceProjection, QuickAnswersAreTheKernelSearchsToTheBit) {
  const struct {
    const char* id;
    TopoDS_Shape shape;
  } cases[] = {
      {"L prism", LPrism()},
      {"plate with a hole", PlateWithHole()},
      {"turned L prism", TurnedLPrism()},
      {"L prism, loose tolerances", LooseLPrism()},
  };
  const std::vector<gp_Pnt> points = Points();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    int answered = 0, declined = 0;
    for (const TopoDS_Face& face : FacesOf(c.shape)) {
      CPlanarFaceProjection quick;
      ASSERT_TRUE(quick.Load(face));
      for (const gp_Pnt& p : points) {
        double distance = 0.0;
        gp_Pnt foot;
        if (!quick.Nearest(p, &distance, &foot)) {
          ++declined;
          continue;
        }
        ++answered;
        const SKernelAnswer k = KernelNearest(face, p);
        ASSERT_TRUE(k.found);
        ASSERT_EQ(distance, k.distance) << p.X() << " " << p.Y() << " " << p.Z();
        ASSERT_EQ(foot.X(), k.point.X());
        ASSERT_EQ(foot.Y(), k.point.Y());
        ASSERT_EQ(foot.Z(), k.point.Z());
      }
    }
    // Both kinds of point occur: the comparison is not of an empty set.
    EXPECT_GT(answered, 100);
    EXPECT_GT(declined, 100);
  }
}

TEST(PlanarFaceProjection, PointsNearTheBoundaryOrOutsideAreLeftToTheKernel) {
  // The top face of the plate with the hole: z = 0.5.
  TopoDS_Face top;
  for (const TopoDS_Face& f : FacesOf(PlateWithHole())) {
    CPlanarFaceProjection probe;
    double d = 0.0;
    gp_Pnt foot;
    if (probe.Load(f) && probe.Nearest(gp_Pnt(0.5, 0.5, 1.0), &d, &foot) && foot.Z() == 0.5) top = f;
  }
  ASSERT_FALSE(top.IsNull());
  CPlanarFaceProjection quick;
  ASSERT_TRUE(quick.Load(top));
  const struct {
    const char* id;
    gp_Pnt point;
    bool answered;
  } cases[] = {
      {"above the inside", gp_Pnt(0.5, 2.5, 0.9), true},
      {"above the inside, close to the face", gp_Pnt(2.5, 0.4, 0.5 + 1e-9), true},
      {"foot in the hole", gp_Pnt(1.5, 1.5, 0.9), false},
      {"foot a hair inside an outer edge", gp_Pnt(1e-9, 0.5, 0.9), false},
      {"foot a hair outside the hole's edge", gp_Pnt(1.0 - 1e-9, 1.5, 0.9), false},
      {"foot beyond the outline", gp_Pnt(-0.5, 1.5, 0.9), false},
      {"on an edge", gp_Pnt(3.0, 1.5, 0.5), false},
      // Far above, the edges are barely farther than the face.
      {"far above, foot near an edge", gp_Pnt(0.001, 1.5, 1e4), false},
  };
  for (const auto& c : cases) {
    double distance = 0.0;
    gp_Pnt foot;
    EXPECT_EQ(quick.Nearest(c.point, &distance, &foot), c.answered) << c.id;
  }
}

TEST(PlanarFaceProjection, CurvedFacesHaveNoQuickAnswer) {
  const TopoDS_Shape cylinder = BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)), 0.5, 2.0).Shape();
  int flat = 0, curved = 0;
  for (const TopoDS_Face& f : FacesOf(cylinder)) {
    CPlanarFaceProjection quick;
    // The caps are flat but bounded by circles.
    EXPECT_FALSE(quick.Load(f));
    double d = 0.0;
    gp_Pnt foot;
    EXPECT_FALSE(quick.Nearest(gp_Pnt(0.1, 0.0, 1.0), &d, &foot));
    (BRepAdaptor_Surface(f).GetType() == GeomAbs_Plane ? flat : curved)++;
  }
  EXPECT_EQ(flat, 2);
  EXPECT_EQ(curved, 1);
}

}  // namespace
}  // namespace qvhost
