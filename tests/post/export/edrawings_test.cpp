// The 3-D viewer document export against a recording stand-in of its
// toolkit, loaded by path as the product loads the real one from its bin
// folder: the document skeleton, the saving, and the facet and curve
// writers' lists.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win/prompt.h"
#include "platform/win/tempdir.h"
#include "platform/win/wtext.h"
#include "post/export/EDrawingsExport.h"
#include "post/export/EDrawingsFacets.h"
#include "post/export/EModelToolkitBinding.h"
#include "post/export/fake_toolkit_log.h"
#include "viewer/section_records.h"

namespace {

// Each test gets a freshly loaded recording toolkit and a temporary directory of its own, so
// neither a logged line nor a file can leak from one test into the next.
class EDrawingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    toolkit_.Load();
    // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
    // string, and m_dir is taken from it after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "qvedrw-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
  }
  void TearDown() override {
    toolkit_.Unload();
    std::filesystem::remove_all(m_dir);
  }
  std::vector<std::string> Lines() const { return toolkit_.Lines(); }
  // A body of the stand-in's scene, with the log cleared after making it.
  eDBody* Body() {
    // A body is reachable only through an application and a scene, and making those three logs
    // lines of its own. Clearing them lets the tests index the writers' lines from 0.
    eDApplication* app = nullptr;
    BindEModelToolkit()(&app);
    eDScene* scene = nullptr;
    app->CreateScene(&scene);
    eDBody* body = nullptr;
    scene->CreateBody(eDAppearance{}, &body);
    toolkit_.Clear();
    return body;
  }
  static std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  toolkittest::FakeToolkit toolkit_;
  std::filesystem::path m_dir;
};

// The whole log is compared before EnsureMasterPart is called, because that call adds a line. That
// both calls return the same pointer shows that the part is kept and handed out again.
TEST_F(EDrawingsTest, TheApplicationGetsItsParametersSceneAndDefaultConfiguration) {
  EDrawingsExport record;
  ASSERT_TRUE(record.InitEDrawingsApplication(BindEModelToolkit(), nullptr, nullptr, L"/x/a.bmp"));
  const std::vector<std::string> expected = {"Create", "Initialize Publisher SDK test|1.0|1.0.0.1|null",
                                             "CreateScene", "CreateConfiguration Default image=0x0,0,-1"};
  EXPECT_EQ(Lines(), expected);
  EXPECT_EQ(record.EnsureMasterPart(), record.EnsureMasterPart());
  EXPECT_EQ(Lines().back(), "CreatePart Master");  // made once
}

// The document type decides the extension and the serializer's document
// code; the finished file replaces the target and no temporary remains.
TEST_F(EDrawingsTest, SavingWritesAPartOrAssemblyDocumentOverTheTarget) {
  for (const uint8_t isPart : {1, 0}) {
    // Drops what the previous pass logged, including the Reset from its record's destructor, so
    // the Serialize line found below belongs to this pass.
    toolkit_.Clear();
    const std::filesystem::path given = m_dir / "plot.bmp";
    const std::filesystem::path written = m_dir / (isPart ? "plot.eprt" : "plot.easm");
    // The temporary stream is closed at the end of this statement, so the old text is on disk
    // before the save starts.
    std::ofstream(written) << "old";
    // Declared inside the loop so that the record is destroyed at the end of each pass. The check
    // after the loop relies on that for its last log line.
    EDrawingsExport record;
    ASSERT_TRUE(record.InitEDrawingsApplication(BindEModelToolkit(), nullptr, nullptr, given.wstring()));
    record.isPart = isPart;
    ASSERT_TRUE(record.SaveEDrawingsDocument());
    // The record's path is rewritten by the save: plot.bmp becomes plot.eprt for a part and
    // plot.easm for an assembly.
    EXPECT_EQ(record.path, written.wstring());
    EXPECT_EQ(Read(written), "fake 3-D viewer document\n");
    const std::string serialize = "Serialize options=0,1,1,1,0,1,1,0 units=2 display=0 document=" +
                                  std::to_string(isPart ? 0 : 1) + " colours=0.8,0,0.8;0.8,0.8,0.8";
    // Lines() returns a new vector at each call, so one copy is kept to make both iterators belong
    // to the same container.
    const auto lines = Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), serialize), lines.end()) << toolkit_.Log();
    for (const auto& entry : std::filesystem::directory_iterator(qv::private_temp_folder()))
      EXPECT_EQ(entry.path().filename().string().find("~tmp"), std::string::npos) << entry.path();
  }
  EXPECT_EQ(Lines().back(), "Reset");  // the record's end resets the toolkit
}

TEST_F(EDrawingsTest, AToolkitThatWritesNothingLeavesTheOldTarget) {
  const std::filesystem::path target = m_dir / "plot.eprt";
  std::ofstream(target) << "old";
  toolkit_.FailSerialize(true);
  EDrawingsExport record;
  ASSERT_TRUE(record.InitEDrawingsApplication(BindEModelToolkit(), nullptr, nullptr, target.wstring()));
  EXPECT_FALSE(record.SaveEDrawingsDocument());
  EXPECT_EQ(Read(target), "old");
}

TEST_F(EDrawingsTest, AReadOnlyTargetIsNotReplaced) {
  const std::filesystem::path target = m_dir / "plot.eprt";
  std::ofstream(target) << "old";
  // Without an option, permissions() replaces the whole set of bits, so the owner's write
  // permission is gone after this line.
  std::filesystem::permissions(target, std::filesystem::perms::owner_read);
  EDrawingsExport record;
  // The name is given as plot.bmp and isPart stays at its default. The test relies on that pair
  // resolving to plot.eprt, the protected file.
  ASSERT_TRUE(record.InitEDrawingsApplication(BindEModelToolkit(), nullptr, nullptr, (m_dir / "plot.bmp").wstring()));
  EXPECT_FALSE(record.SaveEDrawingsDocument());
  EXPECT_EQ(Read(target), "old");
  EXPECT_TRUE(toolkit_.Lines("Serialize").empty()) << "nothing is written for it";
  std::filesystem::permissions(target, std::filesystem::perms::owner_all);
}

TEST_F(EDrawingsTest, WithoutTheToolkitTheExportSaysSoAndWritesNothing) {
  qv::testing::UseEModelToolkitLibrary("");  // the bin folder has none
  // Empties the prompt log first, so that the count of one below covers this export alone.
  qv::prompt_clear_log();
  const std::filesystem::path target = m_dir / "plot.eprt";
  EXPECT_EQ(ExportPlotToEDrawings(nullptr, nullptr, target.wstring(), false, 7, nullptr), 0);
  EXPECT_FALSE(std::filesystem::exists(target));
  const auto prompts = qv::prompt_log();
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0].text, L"The 3-D viewer toolkit is not installed: nothing was written");
  EXPECT_EQ(ExportPlotToEDrawings(nullptr, nullptr, target.wstring(), false, 0, nullptr), 0);  // no plot
}

TEST_F(EDrawingsTest, FlatWritersNumberThePointsAndGiveTheNormalsOfTheirMode) {
  eDBody* body = Body();
  const float red[3] = {1, 0, 0};
  float quads[24] = {};
  // Coordinates 0 to 23 make eight distinct points, which are two quads.
  for (int i = 0; i < 24; ++i) quads[i] = static_cast<float>(i);
  AddQuadFacets(body, 8, quads, nullptr, red, 0, false);
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "CreateShellList 1,0,0;1,0,0;0,0,0");
  // Each facet in the index list starts with its number of points: 4 then 0 to 3, and 4 then 4 to
  // 7. Comparing rfind(text, 0) with 0 tests for a prefix, so the rest of the line may vary.
  EXPECT_EQ(lines[1].rfind("InsertFacets points=8 normals=0 index=4,0,1,2,3,4,4,5,6,7 ", 0), 0u) << lines[1];

  toolkit_.Clear();
  const float triangles[18] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0};
  AddTriangleFacets(body, 6, triangles, nullptr, red, 2, false);
  lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].rfind("InsertFacets points=6 normals=1 index=3,0,1,2,3,3,4,5 ", 0), 0u) << lines[1];
  // The first triangle's edges are (1,0,0) and (0,1,0). Their cross product is (0,0,1), the normal
  // expected first.
  EXPECT_NE(lines[1].find("n0=(0,0,1)"), std::string::npos) << lines[1];

  toolkit_.Clear();
  AddTriangleFacets(body, 0, triangles, nullptr, red, 0, false);
  AddSegmentLines(body, 0, triangles, red);
  EXPECT_TRUE(Lines().empty());  // nothing made, not even a list
  // Five points pair up as 0-1 and 2-3, so the log holds the list and two lines.
  AddSegmentLines(body, 5, triangles, red);
  lines = Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "CreateCurveList 1,0,0;-1,-1,-1;-1,-1,-1");
  EXPECT_EQ(lines[2], "InsertLine (0,1,0)-(0,0,0)");  // points 2 and 3; point 4 is unpaired
}

// Three one-point "triangles" in two blocks (cumulative counts 2 and 3)
// are written last first: 3, 2, 1.
TEST_F(EDrawingsTest, BlockedListsAreWrittenFromTheirLastElement) {
  eDBody* body = Body();
  float first[18] = {}, second[9] = {};
  // The x coordinate names the element: 1 and 2 for the two triangles of the first block, 3 for
  // the one in the second. Counting from 0, element 2 is not below ends[0] = 2, so it comes from
  // the second block.
  for (int v = 0; v < 3; ++v) first[3 * v] = 1, first[9 + 3 * v] = 2, second[3 * v] = 3;
  void* blocks[2] = {first, second};
  int32_t ends[2] = {2, 3};
  block_list list{3, ends, blocks, 1, 0, 0};
  const float grey[3] = {0.5f, 0.5f, 0.5f};
  AddPagedTriangleFacets(body, list, nullptr, grey, 1);  // no normal list: no normals
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("normals=0 index=3,0,1,2,3,3,4,5,3,6,7,8 pts=(3,0,0)(3,0,0)(3,0,0)(2,0,0)(2,0,0)(2,0,0)(1,0,0)"),
            std::string::npos)
      << lines[1];
}

TEST_F(EDrawingsTest, ColourBandsGiveOneListPerLevelFromLevelZeroUp) {
  eDBody* body = Body();
  std::vector<SECTION_PORTION> levels(10);
  // Nine floats are a single triangle. The level's count of 1 is therefore in triangles, while the
  // flat writers above take a count of points.
  float triangle[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  for (auto& level : levels) {
    level = SECTION_PORTION{};
    level.triangles.count = 1;
    level.triangles.items = triangle;
    // A last_block of -1 leaves the three paged lists without a block, so the level's plain
    // triangle is what gets written.
    for (block_list* b : {&level.whole_triangles, &level.whole_quads, &level.whole_polygons}) b->last_block = -1;
  }
  std::vector<float> positions(9);
  // Nine positions run from 0 to 1 in steps of 1/8. They go with ten levels, 0 to 9, and each
  // level gives a list.
  for (int i = 0; i < 9; ++i) positions[i] = i / 8.0f;
  AddColourBands(body, levels.data(), true, 9, 2, 1, positions.data(), 0, 0);
  std::vector<std::string> lists;
  for (const auto& line : Lines())
    if (line.rfind("CreateShellList", 0) == 0) lists.push_back(line);
  ASSERT_EQ(lists.size(), 10u);
  EXPECT_EQ(lists.back(), "CreateShellList 0.93,0.96,0.39;0.93,0.96,0.39;0,0,0");  // out of range, kind 2
  EXPECT_NE(lists.front(), lists.back());

  toolkit_.Clear();
  // The fixed colour keeps red in its low byte, so 0x0000FF comes out as 1,0,0.
  AddColourBands(body, levels.data(), true, 9, 2, 0, nullptr, 0x0000FF, 0);  // one fixed colour
  for (const auto& line : Lines()) {
    if (line.rfind("CreateShellList", 0) == 0) {
      EXPECT_EQ(line, "CreateShellList 1,0,0;1,0,0;0,0,0");
    }
  }
  toolkit_.Clear();
  AddColourBands(body, levels.data(), false, 9, 2, 1, positions.data(), 0, 0);
  EXPECT_TRUE(Lines().empty());
}

// Points of "(x,y,z)" groups of a facet line.
std::vector<std::array<double, 3>> Points(const std::string& line) {
  std::vector<std::array<double, 3>> points;
  size_t at = line.find("pts=");
  // Stops at the group that follows "n0=", which is a normal and would otherwise be counted as a
  // point. A line without "pts=" gives an empty result, since searching from npos finds nothing.
  while ((at = line.find('(', at)) != std::string::npos && line.compare(at - 3, 3, "n0=") != 0) {
    std::array<double, 3> p{};
    std::sscanf(line.c_str() + at, "(%lf,%lf,%lf)", &p[0], &p[1], &p[2]);
    points.push_back(p);
    ++at;
  }
  return points;
}

TEST_F(EDrawingsTest, ASolidArrowHasItsShaftAndHeadProportions) {
  eDBody* body = Body();
  const float origin[3] = {0, 0, 0}, up[3] = {0, 0, 1}, colour[3] = {0, 1, 0};
  // With length 1 and radius 0.1, the shaft reaches 0.75 of the length at a quarter of the radius,
  // 0.025, and the head covers the last quarter at the full 0.1.
  AddArrowSolid(body, origin, up, 1.0f, 0.1f, colour);
  std::vector<std::string> facets;
  for (const auto& line : Lines())
    if (line.rfind("InsertFacets", 0) == 0) facets.push_back(line);
  ASSERT_EQ(facets.size(), 2u);
  const auto shaft = Points(facets[0]), head = Points(facets[1]);
  ASSERT_EQ(shaft.size(), 20u);
  ASSERT_EQ(head.size(), 42u);
  for (const auto& p : shaft) {
    // The arrow points along z from the origin, so the distance from its axis is the hypotenuse of
    // x and y.
    EXPECT_NEAR(std::hypot(p[0], p[1]), 0.025, 1e-6);
    EXPECT_TRUE(std::fabs(p[2]) < 1e-6 || std::fabs(p[2] - 0.75) < 1e-6) << p[2];
  }
  double widest = 0, top = 0;
  for (const auto& p : head) {
    widest = std::max(widest, std::hypot(p[0], p[1]));
    top = std::max(top, p[2]);
    EXPECT_GE(p[2], 0.75 - 1e-6);
  }
  EXPECT_NEAR(widest, 0.1, 1e-6);
  EXPECT_NEAR(top, 1.0, 1e-6);
}

}  // namespace
