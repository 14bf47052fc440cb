// The VRML export of `tevlor post` on the solved pipe: a cut plot's
// scene parses back with its frame and face sets, a VRML reader of its
// own (vtkVRMLImporter, through Debian's python3-vtk9; skipped where it
// is not installed) finds as many points as the file's Coordinate nodes
// hold, and with the CAD geometry the Inline node names the host's copy
// of the model, which exists and holds face sets.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/cli/post_run.h"
#include "host/run_program.h"
#include "post/export/vrml_reader.h"

namespace {

namespace fs = std::filesystem;

// Counts the points of every actor vtkVRMLImporter makes of a scene.
constexpr const char* kVtkPointCount = R"(
import sys, vtk
importer = vtk.vtkVRMLImporter()
importer.SetFileName(sys.argv[1])
window = vtk.vtkRenderWindow()
window.SetOffScreenRendering(1)
importer.SetRenderWindow(window)
importer.Update()
actors = importer.GetRenderer().GetActors()
actors.InitTraversal()
points = 0
actor = actors.GetNextActor()
while actor is not None:
    data = actor.GetMapper().GetInput()
    if data is not None:
        points += data.GetNumberOfPoints()
    actor = actors.GetNextActor()
print(points)
)";

// The interpreter that has vtk: the user's python3, else the system's
// (where Debian installs python3-vtk9); empty when neither has it.
std::vector<std::string> VtkPython() {
  for (std::vector<std::string> python :
       {std::vector<std::string>{"/usr/bin/env", "python3"}, std::vector<std::string>{"/usr/bin/python3"}}) {
    std::vector<std::string> args = python;
    args.insert(args.end(), {"-c", "import vtk"});
    if (fs::exists(args[0]) && hosttest::run_program(args).code == 0) return python;
  }
  return {};
}

// vtk's point count of the scene, or -1 when it could not read it.
long VtkPoints(const std::vector<std::string>& python, const fs::path& scene) {
  std::vector<std::string> args = python;
  args.insert(args.end(), {"-c", kVtkPointCount, scene.string()});
  const hosttest::SRun run = hosttest::run_program(args);
  if (run.code != 0) return -1;
  return std::stol(run.out);
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class PostVRML : public posttest::SolvedPipeSuite<PostVRML> {
 protected:
  static posttest::SPostRun Export(const fs::path& target, const std::string& options = "") {
    return Post({"--view", "640x480", "--do", "OnLoadUnloadResults", "--do", "OnCutPlot plane=y:0 param=Pressure", "--do",
                 "Export 0 \"Cut Plot 1\" " + target.string() + options});
  }
};

TEST_F(PostVRML, ACutPlotSceneIsReadBackWithAllItsPoints) {
  const fs::path scene = project_->Root() / "a.wrl";
  const auto post = Export(scene);
  ASSERT_EQ(post.run.code, 0) << post.run.out << post.run.err;
  const std::string text = ReadText(scene);
  ASSERT_EQ(text.rfind("#VRML V2.0 utf8\r\n", 0), 0u);
  vrmltest::Reader reader;
  ASSERT_TRUE(reader.Parse(text)) << reader.error();
  EXPECT_EQ(reader.All("Viewpoint").size(), 6u);
  EXPECT_GE(reader.All("IndexedFaceSet").size(), 1u);
  EXPECT_TRUE(reader.All("Inline").empty());
  const size_t points = reader.CoordinatePoints();
  EXPECT_GT(points, 100u);

  const std::vector<std::string> python = VtkPython();
  if (python.empty()) GTEST_SKIP() << "python3 with vtk (python3-vtk9) is not installed";
  EXPECT_EQ(VtkPoints(python, scene), static_cast<long>(points));
}

TEST_F(PostVRML, WithTheCadGeometryTheInlineNamesTheHostsCopyOfTheModel) {
  const fs::path scene = project_->Root() / "b.wrl";
  const auto post = Export(scene, " cad=1");
  ASSERT_EQ(post.run.code, 0) << post.run.out << post.run.err;
  vrmltest::Reader reader;
  ASSERT_TRUE(reader.Parse(ReadText(scene))) << reader.error();
  const auto inlines = reader.All("Inline");
  ASSERT_EQ(inlines.size(), 1u);
  const fs::path copy = inlines[0]->Field("url")->words.at(0);
  EXPECT_EQ(copy.parent_path(), project_->Project());
  EXPECT_EQ(copy.extension(), ".wrl");
  ASSERT_TRUE(fs::is_regular_file(copy)) << copy;
  const std::string cad = ReadText(copy);
  EXPECT_EQ(cad.rfind("#VRML V2.0 utf8", 0), 0u);
  EXPECT_NE(cad.find("IndexedFaceSet"), std::string::npos) << "the host's copy holds the tessellated pipe";
}

TEST_F(PostVRML, AnUnwritableTargetFailsAndLeavesItAsItWas) {
  const fs::path folder = project_->Root() / "taken.wrl";
  fs::create_directories(folder);
  const auto post = Export(folder);
  EXPECT_EQ(post.run.code, 1) << post.run.out << post.run.err;
  EXPECT_TRUE(fs::is_directory(folder));
  for (const auto& entry : fs::directory_iterator(project_->Root()))
    EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
}

}  // namespace
