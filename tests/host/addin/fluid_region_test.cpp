// The fluid of an internal problem: the faces that close in a cavity.
#include <gtest/gtest.h>

#include <algorithm>

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepGProp.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <GProp_GProps.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>

#include "host/cad/com_object.h"
#include "host/addin/fluid_region.h"
#include "host/cad/host_body.h"
#include "host/addin/qv_project.h"
#include "host_fixtures.h"

namespace qvhost {
namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<int32_t> AllBodies(const CHostModel& model) {
  std::vector<int32_t> bodies;
  for (size_t b = 0; b < model.Bodies().size(); ++b) bodies.push_back(static_cast<int32_t>(b));
  return bodies;
}

double RegionVolume(const std::shared_ptr<CHostModel>& model, const std::vector<int32_t>& boundary) {
  auto region = ComPtr<IHostBody>::attach(CreateEnclosedRegion(model, {AllBodies(*model), boundary, {}, {}}));
  double volume = 0.0;
  EXPECT_EQ(region->GetVolume(&volume), S_OK);
  return volume;
}

// The pipe's cavity is bounded by its inner cylinder and the two inner lid
// faces; the channel's by its six inner walls and the six faces of the block
// inside it. The volume they close in is the cavity's.
TEST(FluidRegion, ExampleCavitiesAndTheirVolume) {
  const struct {
    const char* example;
    size_t faces;
    double volume;
  } cases[] = {{"pipe", 3, kPi * 0.010 * 0.010 * 0.100},
               {"channel", 12, 0.096 * 0.036 * 0.036 - 0.020 * 0.016 * 0.010}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.example);
    std::string error;
    auto project =
        ComPtr<CQVProject>::attach(CQVProject::Open(test::ExamplesDir() + "/" + c.example, nullptr, &error));
    ASSERT_TRUE(project) << error;
    const auto& model = project->Model();
    const std::vector<int32_t> faces = EnclosingFaces(*model, AllBodies(*model));
    EXPECT_EQ(faces.size(), c.faces);
    EXPECT_EQ(faces, project->Geometries()[0].boundary);
    EXPECT_NEAR(RegionVolume(model, faces), c.volume, 1e-3 * c.volume);
  }
}

// A round body inside a cavity bounds the fluid with its curved face too,
// though the centres of that face's triangles lie inside it (a rotor in
// its housing).
TEST(FluidRegion, ARoundBodyInACavityBoundsIt) {
  const TopoDS_Shape housing = BRepAlgoAPI_Cut(BRepPrimAPI_MakeBox(gp_Pnt(-3, -3, 0), gp_Pnt(3, 3, 2)).Shape(),
                                               BRepPrimAPI_MakeBox(gp_Pnt(-2, -2, 0.5), gp_Pnt(2, 2, 1.5)).Shape())
                                   .Shape();
  const TopoDS_Shape rotor = BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 0, 0.75), gp_Dir(0, 0, 1)), 1.0, 0.5).Shape();
  std::string error;
  auto model = CHostModel::FromShapes({{L"Housing", housing}, {L"Rotor", rotor}}, "test", &error);
  ASSERT_TRUE(model && model->Tessellate(1e-2, &error)) << error;
  const std::vector<int32_t> faces = EnclosingFaces(*model, AllBodies(*model));
  EXPECT_EQ(faces.size(), 6u + 3u) << "the cavity's six walls and the rotor's three faces";
  EXPECT_NEAR(RegionVolume(model, faces), 4.0 * 4.0 * 1.0 - kPi * 1.0 * 1.0 * 0.5, 1e-2);
}

double SolidVolume(const TopoDS_Shape& solid) {
  GProp_GProps props;
  BRepGProp::VolumeProperties(solid, props);
  return props.Mass();
}

TopoDS_Shape Cut(const TopoDS_Shape& from, const TopoDS_Shape& away) { return BRepAlgoAPI_Cut(from, away).Shape(); }

// A single solid body's cavities, taken from its inner shells, answer as
// the cut's: the same voids with the same volumes, and the same enclosing
// faces. The cup and the solid box have none. The examples' voids are
// their bodies' own inner shells.
TEST(FluidRegion, SingleSolidVoidsAnswerAsTheCut) {
  const TopoDS_Shape block = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), gp_Pnt(6, 4, 4)).Shape();
  const TopoDS_Shape twoVoids = Cut(Cut(block, BRepPrimAPI_MakeBox(gp_Pnt(1, 1, 1), gp_Pnt(2, 3, 3)).Shape()),
                                    BRepPrimAPI_MakeSphere(gp_Pnt(4.5, 2, 2), 1.0).Shape());
  const TopoDS_Shape cup = Cut(block, BRepPrimAPI_MakeBox(gp_Pnt(1, 1, 1), gp_Pnt(5, 3, 5)).Shape());
  const struct {
    const char* what;
    TopoDS_Shape shape;
    size_t voids;
  } cases[] = {{"a box void and a round one", twoVoids, 2}, {"an open cup", cup, 0}, {"a solid block", block, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto model = test::MakeModel(L"Body", c.shape);
    ASSERT_TRUE(model);
    const SCavities voids = FindCavities(*model, {0}), cut = CutCavities(*model, {0});
    ASSERT_FALSE(cut.failed);
    ASSERT_EQ(voids.solids.size(), c.voids);
    ASSERT_EQ(cut.solids.size(), c.voids);
    std::vector<double> a, b;
    for (const auto& s : voids.solids) a.push_back(SolidVolume(s));
    for (const auto& s : cut.solids) b.push_back(SolidVolume(s));
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_GT(a[i], 0.0) << "a void turned inside out";
      EXPECT_NEAR(a[i], b[i], 1e-9 * b[i]);
    }
    EXPECT_EQ(EnclosingFaces(*model, {0}, voids), EnclosingFaces(*model, {0}, cut));
  }
  for (const char* example : {"pipe", "duct"}) {
    SCOPED_TRACE(example);
    std::string error;
    auto project = ComPtr<CQVProject>::attach(CQVProject::Open(test::ExamplesDir() + "/" + example, nullptr, &error));
    ASSERT_TRUE(project) << error;
    const auto& model = *project->Model();
    const SCavities voids = FindCavities(model, {0}), cut = CutCavities(model, {0});
    ASSERT_EQ(voids.solids.size(), 1u);
    ASSERT_EQ(cut.solids.size(), 1u);
    bool ownShell = false;
    const TopoDS_Shape voidShell = TopExp_Explorer(voids.solids[0], TopAbs_SHELL).Current();
    for (TopExp_Explorer e(model.Bodies()[0].solid, TopAbs_SHELL); e.More(); e.Next())
      ownShell = ownShell || e.Current().IsSame(voidShell);
    EXPECT_TRUE(ownShell);
    EXPECT_NEAR(SolidVolume(voids.solids[0]), SolidVolume(cut.solids[0]), 1e-9 * SolidVolume(cut.solids[0]));
    const std::vector<int32_t> faces = EnclosingFaces(model, {0}, voids);
    EXPECT_FALSE(faces.empty());
    EXPECT_EQ(faces, EnclosingFaces(model, {0}, cut));
  }
}

TEST(FluidRegion, BodiesThatCloseInNothingHaveNoEnclosingFaces) {
  EXPECT_TRUE(EnclosingFaces(*test::BoxModel(), {0}).empty());
  // a cup: open at the top, so the space in it belongs to the outside
  TopoDS_Shape cup = BRepAlgoAPI_Cut(BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), gp_Pnt(3, 3, 3)).Shape(),
                                     BRepPrimAPI_MakeBox(gp_Pnt(1, 1, 1), gp_Pnt(2, 2, 4)).Shape())
                         .Shape();
  auto model = test::MakeModel(L"Cup", cup);
  ASSERT_TRUE(model);
  EXPECT_TRUE(EnclosingFaces(*model, {0}).empty());
}

// The model's box in the domain's order (xmin, xmax, ymin, ymax, zmin, zmax).
std::array<double, 6> ModelBox(const CHostModel& model) {
  const auto& b = model.Box();
  return {b[0], b[3], b[1], b[4], b[2], b[5]};
}

// The bodies fill a domain out to its sides only when nothing around them
// lies inside it: the channel's square outside does so for the model's own
// box, not for the default domain a little larger; the round pipe leaves
// the box's corners open.
TEST(FluidRegion, BodiesFillTheirBoxOnlyWhenNothingAroundThemIsInside) {
  const struct {
    const char* example;
    bool ownBox, defaultDomain;
  } cases[] = {{"channel", true, false}, {"pipe", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.example);
    std::string error;
    auto project =
        ComPtr<CQVProject>::attach(CQVProject::Open(test::ExamplesDir() + "/" + c.example, nullptr, &error));
    ASSERT_TRUE(project) << error;
    const auto& model = *project->Model();
    EXPECT_EQ(BodiesFillBox(model, AllBodies(model), ModelBox(model)), c.ownBox);
    EXPECT_EQ(BodiesFillBox(model, AllBodies(model), project->Domain()), c.defaultDomain);
  }
  // a box smaller than the model cuts through it
  std::string error;
  auto project = ComPtr<CQVProject>::attach(CQVProject::Open(test::ExamplesDir() + "/channel", nullptr, &error));
  ASSERT_TRUE(project) << error;
  auto box = ModelBox(*project->Model());
  box[1] -= 0.01;
  EXPECT_FALSE(BodiesFillBox(*project->Model(), AllBodies(*project->Model()), box));
}

// With the space beyond the box claimed, the channel's outer faces on the
// box bound nothing: once the channel is claimed, only the block's faces are
// left between claimed and unclaimed space, and nothing once the block is
// claimed too. Without it the outer faces stay.
TEST(FluidRegion, ClaimedSpaceBeyondTheBoxDropsTheFacesOnIt) {
  std::string error;
  auto project = ComPtr<CQVProject>::attach(CQVProject::Open(test::ExamplesDir() + "/channel", nullptr, &error));
  ASSERT_TRUE(project) << error;
  const auto& model = *project->Model();
  const int32_t channel = model.BodyIndexOfName(L"Channel"), block = model.BodyIndexOfName(L"Block");
  ASSERT_GE(channel, 0);
  ASSERT_GE(block, 0);
  std::vector<int32_t> blockFaces = model.Bodies()[size_t(block)].faces;
  std::sort(blockFaces.begin(), blockFaces.end());
  SClaimedSpace space;
  space.cavities = true;
  space.bodies = {channel};
  space.box = ModelBox(model);
  EXPECT_EQ(ClaimedSpaceFaces(model, AllBodies(model), space).size(), 6u + 6u) << "outer faces and the block's";
  space.beyondBox = true;
  EXPECT_EQ(ClaimedSpaceFaces(model, AllBodies(model), space), blockFaces);
  space.bodies = {channel, block};
  EXPECT_TRUE(ClaimedSpaceFaces(model, AllBodies(model), space).empty());
}

// The cavities found once answer every question about the same bodies as
// each question's own cut does; a cut the kernel failed on answers as a
// failure inside the question did: no faces, and a box not filled.
TEST(FluidRegion, SharedCavitiesAnswerAsEachQuestionsOwn) {
  std::string error;
  auto project = ComPtr<CQVProject>::attach(CQVProject::Open(test::ExamplesDir() + "/channel", nullptr, &error));
  ASSERT_TRUE(project) << error;
  const auto& model = *project->Model();
  const std::vector<int32_t> bodies = AllBodies(model);
  const SCavities shared = FindCavities(model, bodies);
  ASSERT_FALSE(shared.failed);
  EXPECT_EQ(shared.solids.size(), 1u);
  SClaimedSpace space;
  space.cavities = true;
  space.bodies = {model.BodyIndexOfName(L"Block")};
  EXPECT_EQ(ClaimedSpaceFaces(model, bodies, space, shared), ClaimedSpaceFaces(model, bodies, space));
  EXPECT_EQ(EnclosingFaces(model, bodies, shared), EnclosingFaces(model, bodies));
  EXPECT_TRUE(BodiesFillBox(model, bodies, ModelBox(model), shared));
  // Questions one after another on the same cavities take the answers that
  // the earlier ones kept (the geometries of a project claim body after
  // body); cavities without kept answers classify for each question.
  const SCavities bare{shared.solids, false, nullptr};
  SClaimedSpace growing;
  growing.cavities = true;
  for (int32_t b : bodies) {
    growing.bodies.push_back(b);
    const std::vector<int32_t> alone = ClaimedSpaceFaces(model, bodies, growing);
    EXPECT_EQ(ClaimedSpaceFaces(model, bodies, growing, shared), alone) << "claimed up to body " << b;
    EXPECT_EQ(ClaimedSpaceFaces(model, bodies, growing, bare), alone) << "claimed up to body " << b;
  }

  const SCavities failed{{}, true, nullptr};
  EXPECT_TRUE(EnclosingFaces(model, bodies, failed).empty());
  EXPECT_TRUE(ClaimedSpaceFaces(model, bodies, space, failed).empty());
  EXPECT_FALSE(BodiesFillBox(model, bodies, ModelBox(model), failed));
}

}  // namespace
}  // namespace qvhost
