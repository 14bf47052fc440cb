// The point plot's passes over its references through the plot geometry's
// samplers: faces share the points by area (20 points over areas 1 and 3
// give 5 and 15 whichever comes first), a density lays a grid, a planar
// face's points start off the face, unbound references are skipped, an
// edge reference gets its points along the edge; the reference check
// before injections; the classification of a point without results.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <gp_Pln.hxx>

#include "host/cad/host_modeler.h"
#include "platform/win/prompt.h"
#include "post/plots/CQVPostFlowTrajPlot.h"
#include "post/plots/CRefItem.h"
#include "post/plots/plot_fixture.h"

namespace qvtest {
namespace {

using qv::ComPtr;

// Runs the point distribution of a trajectory plot over real geometry. Faces and edges are built
// with Open CASCADE, wrapped as host modeler bodies and bound to reference items, and GetPoints
// then turns the plot's references into a flat array of x, y, z floats. The fixture keeps one plot
// attached to a document with a three-dimensional project, and each test adds its references
// before asking for points. The deleter gives back the one reference that the Plot pointer owns.
struct Releaser {
  void operator()(CQVPostPlot* p) const { p->Release(); }
};
using Plot = std::unique_ptr<CQVPostFlowTrajPlot, Releaser>;

// The face x [x0, x1], y [y0, y1] in the plane z = z0 as a host face.
ComPtr<IHostModelerFace> Rectangle(double x0, double x1, double y0, double y1, double z0 = 0.0) {
  const TopoDS_Face face = BRepBuilderAPI_MakeFace(gp_Pln(gp_Pnt(0, 0, z0), gp_Dir(0, 0, 1)), x0, x1, y0, y1).Face();
  // Attach takes over the reference of the newly created body without adding another.
  ComPtr<IHostModelerBody> body = ComPtr<IHostModelerBody>::attach(qvhost::CreateModelerBody(face, 1.0));
  ComPtr<IHostModelerFace> first;
  EXPECT_EQ(body->GetFirstFace(first.out()), S_OK);
  return first;
}

class PointPlotPasses : public PlotTest {
 protected:
  void SetUp() override {
    PlotTest::SetUp();
    doc_ = MakeDoc();
    FakeProject* project = MakeProject();
    project->plane = 0;  // three-dimensional
    doc_->SetProject(project);
    doc_->m_modelSize = 1.0;
    plot_.reset(CreatePostFeature<CQVPostFlowTrajPlot>());
    plot_->SetDoc(doc_);
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the plot is detached from the document and released before the base
    // fixture is torn down.
    plot_->SetDoc(nullptr);
    plot_.reset();
    PlotTest::TearDown();
  }
  // Appends straight to the plot's list. A null entity makes a reference that is not bound to any
  // geometry.
  void AddReference(IUnknown* entity, int32_t type, const wchar_t* name = L"") {
    CRefItem* item = CRefItem::CreateObject();
    item->refType = type;
    item->displayName = name;
    if (entity) {
      // The test's own pointer is gone before TearDown releases the plot, so the item needs a
      // reference of its own.
      entity->AddRef();
      item->SetBoundEntity(entity);
    }
    plot_->references.Add(item);
  }
  // Copies the points into a vector of three floats each, so 20 points give 60 values. A null
  // array becomes an empty vector, and the plot's return code goes out through result.
  std::vector<float> Points(int* result) {
    int count = 0;
    float* points = nullptr;
    *result = plot_->GetPoints(&count, &points);
    return points ? std::vector<float>(points, points + 3 * count) : std::vector<float>();
  }
  // The points with x below 0 (the first face) and at or above it.
  static std::pair<int, int> Sides(const std::vector<float>& points) {
    std::pair<int, int> n{0, 0};
    for (size_t i = 0; i < points.size(); i += 3) (points[i] < 0 ? n.first : n.second)++;
    return n;
  }

  Plot plot_;
};

TEST_F(PointPlotPasses, TwentyPointsOverAreasOneAndThreeGiveFiveAndFifteenInEitherOrder) {
  ComPtr<IHostModelerFace> small = Rectangle(-1, 0, 0, 1);   // area 1
  ComPtr<IHostModelerFace> large = Rectangle(0, 1, -2, 1);   // area 3
  for (bool smallFirst : {true, false}) {
    SCOPED_TRACE(smallFirst ? "area 1 first" : "area 3 first");
    // Each pass starts from an empty list, so that only the order of the two faces differs.
    plot_->RemoveAllReferences();
    AddReference(smallFirst ? small.get() : large.get(), qvRefFace);
    AddReference(smallFirst ? large.get() : small.get(), qvRefFace);
    int result = 0;
    const std::vector<float> points = Points(&result);
    EXPECT_EQ(result, 1);
    // The count isn't set here, so the default of 20 applies: 20 x 1 / 4 = 5 points and 20 x 3 / 4
    // = 15.
    ASSERT_EQ(points.size(), 60u);
    EXPECT_EQ(Sides(points), std::make_pair(5, 15));
    for (size_t i = 0; i < points.size(); i += 3) {
      // The lower bound in y depends on the face: 0 for the small one, -2 for the large one.
      EXPECT_GE(points[i + 1], points[i] < 0 ? 0.0f : -2.0f);
      EXPECT_LE(points[i + 1], 1.0f);
      EXPECT_EQ(points[i + 2], 0.0f) << "on the face";
    }
  }
}

TEST_F(PointPlotPasses, ATinyFaceStillGetsAPointAndUnboundReferencesAreSkipped) {
  // Its area is 0.000001, so its share of 20 points would round to 0 and is raised to 1. The large
  // face still gets 20, which makes 21 in all.
  ComPtr<IHostModelerFace> tiny = Rectangle(-0.001, 0, 0, 0.001);
  ComPtr<IHostModelerFace> large = Rectangle(0, 1, -2, 1);
  AddReference(nullptr, qvRefFace);  // lost: no entity
  AddReference(tiny.get(), qvRefFace);
  AddReference(large.get(), qvRefFace);
  int result = 0;
  const std::vector<float> points = Points(&result);
  EXPECT_EQ(Sides(points), std::make_pair(1, 20)) << "the tiny face took none of the count";
}

TEST_F(PointPlotPasses, ByDensityAPlanarFaceGetsAGridSetOffTheFace) {
  ComPtr<IHostModelerFace> face = Rectangle(0, 0.5, 0, 0.5);
  AddReference(face.get(), qvRefPlanarFace);
  plot_->distributionMode = 1;
  // The grid step is the square root of the spacing, 0.1, so a side of 0.5 takes about 5 points
  // and the face about 25. The tolerance of 5 leaves room for how the grid meets the borders.
  plot_->pointSpacing = 0.01;  // area per point: a grid at 0.1
  int result = 0;
  const std::vector<float> points = Points(&result);
  EXPECT_EQ(result, 1);
  EXPECT_NEAR(points.size() / 3.0, 25.0, 5.0) << "about 0.25 / 0.01 points";
  // The model size is 1 in SetUp, so the offset is 0.15 itself. The absolute value accepts either
  // side of the face.
  for (size_t i = 0; i < points.size(); i += 3) EXPECT_NEAR(std::fabs(points[i + 2]), 0.15f, 1e-6) << "0.15 x model size off";
}

TEST_F(PointPlotPasses, AnEdgeReferenceGetsItsPointsAlongTheEdge) {
  const TopoDS_Edge edge = BRepBuilderAPI_MakeEdge(gp_Pnt(-0.5, 0, 0), gp_Pnt(0.5, 0, 0)).Edge();
  ComPtr<IHostModelerBody> body = ComPtr<IHostModelerBody>::attach(qvhost::CreateModelerBody(edge, 1.0));
  LONG n = 0;
  ASSERT_EQ(body->GetEdgeCount(&n), S_OK);
  ASSERT_EQ(n, 1);
  IHostEdge* host = nullptr;
  ASSERT_EQ(body->GetEdges(1, &host), S_OK);
  // GetEdges hands over a counted pointer, so it is attached and not copied.
  ComPtr<IHostEdge> held = ComPtr<IHostEdge>::attach(host);
  AddReference(held.get(), qvRefEntity);
  // Five points over a length of 1 lie 0.25 apart with both ends included.
  plot_->pointCount = 5;
  int result = 0;
  const std::vector<float> points = Points(&result);
  ASSERT_EQ(points.size(), 15u);
  // The first point may be either end, since the direction along the edge is left open. Index 6 is
  // the x of the third point, the middle of the edge.
  EXPECT_NEAR(std::fabs(points[0]), 0.5f, 1e-6);
  EXPECT_NEAR(points[6], 0.0f, 1e-6);
}

TEST_F(PointPlotPasses, ReferencesOutsideTheDomainAreReportedBeforeAnInjection) {
  ComPtr<IHostModelerFace> inside = Rectangle(0, 1, 0, 1);
  ComPtr<IHostModelerFace> outside = Rectangle(0, 1, 0, 1, 5.0);  // z = 5, above the domain's 3
  qv::prompt_clear_log();
  AddReference(inside.get(), qvRefFace, L"Inlet");
  // The result is 1 when the references pass, and this call must leave the log empty: a single
  // entry is expected after both calls.
  EXPECT_EQ(plot_->ValidateReferences(), 1);
  AddReference(outside.get(), qvRefFace, L"Lid");
  EXPECT_EQ(plot_->ValidateReferences(), 0);
  const std::vector<qv::Prompt> shown = qv::prompt_log();
  ASSERT_EQ(shown.size(), 1u) << "one report, for the face outside";
  // The report names the reference by its display name, so the user can tell which one to change.
  EXPECT_NE(shown[0].text.find(L"Lid"), std::wstring::npos);
}

TEST_F(PointPlotPasses, APointIsUnclassifiedWhileNoResultsAreLoaded) {
  const double point[3] = {0, 0, 0};
  // Preset to 7 so that a sum of 0 can't come from flags left untouched.
  int16_t flags[3] = {7, 7, 7};
  EXPECT_EQ(plot_->ClassifyPoint(point, flags), S_OK);
  EXPECT_EQ(flags[0] + flags[1] + flags[2], 0);
}

}  // namespace
}  // namespace qvtest
