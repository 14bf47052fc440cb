// `tevlor post` with pictures: the host's views draw into frames of the
// size asked, the mesh display of the loaded pipe is compiled on the
// render thread (or on the calling thread when sharing is refused) and
// drawn into the frame, the frame is written as a BMP file and the view's
// pixels as a JPEG, picking through the view's matrices, and bad view sizes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/cli/post_run.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;
using posttest::ReadBitmap;
using posttest::SBitmap;
using posttest::PostProject;
using posttest::RunPost;

// The binary mode keeps the bytes as stored, so two files can be compared exactly. A file that
// cannot be opened gives an empty string, not an error.
std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A 24-bit BMP stores a pixel as blue, green, red, so p[0] is the blue channel. The margin of 2
// per channel lets slight rounding through but rejects blended or shaded pixels.
bool Blue(const uint8_t* p) { return p[0] >= 253 && p[1] <= 2 && p[2] <= 2; }

// The pipe solved once for the suite (a few iterations give results).
class PostView : public posttest::SolvedPipeSuite<PostView> {
 protected:
  // The variable lives in the test process, so a value left behind would reach the runs of later
  // tests. TearDown also runs after a failed ASSERT, which a reset at the end of the test body
  // would not.
  void TearDown() override { unsetenv("QV_GFX_SHARE_LISTS"); }

  static fs::path Folder() { return project_->Project(); }
  // Load has to come before Mesh 1, since the switch draws nothing without results. Two tests
  // share these arguments, so the frames they get can be compared byte for byte.
  static posttest::SPostRun MeshFrame(const fs::path& bmp) {
    return Post({"--view", "640x480", "--orient", "front", "--do", "Load", "--do", "Mesh 1", "--export",
                 bmp.string()});
  }
};

TEST_F(PostView, TheMeshDisplayIsDrawnBlueInsideTheDomainOfTheFrame) {
  const fs::path bmp = project_->Root() / "frame.bmp";
  const auto post = MeshFrame(bmp);
  ASSERT_EQ(post.run.code, 0) << post.run.err;
  // 640 * 480 pixels of 3 bytes are 921600, plus 54 bytes of headers. A row is 1920 bytes, already
  // a multiple of 4, so no padding is added.
  EXPECT_EQ(fs::file_size(bmp), 921654u);
  const SBitmap frame = ReadBitmap(bmp);
  EXPECT_EQ(frame.width, 640);
  EXPECT_EQ(frame.height, 480);
  EXPECT_EQ(frame.bits, 24);
  EXPECT_EQ(frame.offset, 54u);

  const nlohmann::json& view = post.json["view"];
  EXPECT_EQ(view["size"], nlohmann::json::array({640, 480}));
  EXPECT_EQ(view["orient"], "front");
  ASSERT_TRUE(view["domain_px"].is_array()) << view.dump();
  // The domain's rectangle is widened by 2 pixels on each side, so that lines drawn on its very
  // edge still count as inside.
  const int x0 = view["domain_px"][0].get<int>() - 2, y0 = view["domain_px"][1].get<int>() - 2;
  const int x1 = view["domain_px"][2].get<int>() + 2, y1 = view["domain_px"][3].get<int>() + 2;
  int blue = 0, outside = 0;
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x) {
      if (!Blue(frame.At(x, y))) continue;
      ++blue;
      if (x < x0 || x > x1 || y < y0 || y > y1) ++outside;
    }
  // Without a least number of blue pixels, an empty frame would pass the check that none lie
  // outside.
  EXPECT_GE(blue, 1000);
  EXPECT_EQ(outside, 0);
  // At least one list must have been compiled on the render thread; the picture alone would look
  // the same if the caller had done it.
  EXPECT_GE(post.json["render_thread"]["compiled"].get<int>(), 1) << post.json["render_thread"].dump();
  EXPECT_EQ(post.json["render_thread"]["shared"], true);
}

TEST_F(PostView, RefusedSharingCompilesOnTheCallerWithTheSamePicture) {
  const fs::path shared = project_->Root() / "shared.bmp", alone = project_->Root() / "alone.bmp";
  ASSERT_EQ(MeshFrame(shared).run.code, 0);
  // Set only after the first frame is written, so that one is made with sharing and the next
  // without.
  setenv("QV_GFX_SHARE_LISTS", "0", 1);
  const auto post = MeshFrame(alone);
  ASSERT_EQ(post.run.code, 0) << post.run.err;
  EXPECT_EQ(post.json["render_thread"]["shared"], false);
  EXPECT_GE(post.json["render_thread"]["on_caller"].get<int>(), 1);
  const std::string a = ReadBytes(shared), b = ReadBytes(alone);
  // ReadBytes gives an empty string for a missing file, and two empty strings are equal; the size
  // check rules that out. The comparison below is a plain boolean, so a mismatch does not print
  // both files.
  EXPECT_EQ(a.size(), 921654u);
  EXPECT_TRUE(a == b);
}

TEST_F(PostView, TheMeshSwitchOffClearsThePicture) {
  const fs::path bmp = project_->Root() / "off.bmp";
  // The mesh is switched on first, so the run shows that "off" takes away a display that was
  // there, not merely that nothing was ever drawn.
  const auto post = Post({"--view", "320x240", "--do", "Load", "--do", "Mesh 1", "--do", "Mesh 1 off", "--export",
                          bmp.string()});
  ASSERT_EQ(post.run.code, 0) << post.run.err;
  const SBitmap frame = ReadBitmap(bmp);
  int blue = 0;
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x) blue += Blue(frame.At(x, y)) ? 1 : 0;
  EXPECT_EQ(blue, 0);
}

TEST_F(PostView, AMeshSwitchWithoutResultsDrawsNothing) {
  const fs::path bmp = project_->Root() / "empty.bmp";
  // There is no Load line here: the switch is accepted and the run ends with 0, but there are no
  // results to draw.
  const auto post = Post({"--view", "320x240", "--do", "Mesh 1", "--export", bmp.string()});
  ASSERT_EQ(post.run.code, 0) << post.run.err;
  const SBitmap frame = ReadBitmap(bmp);
  // Confirms that a real frame was read; with a width of 0 the loop below would count no blue
  // pixels and pass.
  ASSERT_EQ(frame.width, 320);
  int blue = 0;
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x) blue += Blue(frame.At(x, y)) ? 1 : 0;
  EXPECT_EQ(blue, 0);
}

TEST_F(PostView, TheViewsPictureIsAJpegOfTheViewsSize) {
  // The width of 101 is deliberately awkward: a row is 303 bytes, which is no multiple of 4, and
  // 101 is no multiple of the 8-pixel JPEG block. A mistake in row padding or rounding would show
  // in the decoded size.
  const auto post = Post({"--view", "101x80", "--do", "Load", "--do", "Doc SaveImage"});
  ASSERT_EQ(post.run.code, 0) << post.run.err;
  // Script lines are listed from 0 in the order given, so index 1 is the SaveImage line after
  // Load.
  const nlohmann::json& out = post.json["lines"][1]["out"];
  ASSERT_TRUE(out["value"].is_string()) << out.dump();
  const fs::path jpeg = out["value"].get<std::string>();
  const fs::path decoded = Folder() / "v.bmp";
  const std::string command = "djpeg -bmp -outfile '" + decoded.string() + "' '" + jpeg.string() + "'";
  // Needs the djpeg program on the path. Its exit status also proves that the file is a readable
  // JPEG; the quotes keep paths with spaces whole.
  ASSERT_EQ(std::system(command.c_str()), 0);
  const SBitmap picture = ReadBitmap(decoded);
  EXPECT_EQ(picture.width, 101);
  EXPECT_EQ(picture.height, 80);
  // The project folder is shared by the whole suite, and another test fails on any .jpg it finds
  // there.
  fs::remove(jpeg);
  fs::remove(decoded);
}

TEST_F(PostView, WithoutAViewThatDrawsThePictureIsNotWrittenAndNoFileIsLeft) {
  // No --view is given, so there are no pixels to save. The call still ends the run with 0; only
  // its out values tell that nothing was written.
  const auto post = Post({"--do", "Load", "--do", "Doc SaveImage"});
  ASSERT_EQ(post.run.code, 0) << post.run.err;
  const nlohmann::json& out = post.json["lines"][1]["out"];
  EXPECT_TRUE(out["value"].is_null()) << out.dump();
  EXPECT_EQ(out["written"], 0);
  for (const auto& entry : fs::directory_iterator(project_->Project()))
    EXPECT_NE(entry.path().extension(), ".jpg") << entry.path();
}

TEST_F(PostView, PickingGivesTheNearAndFarPointsUnderAPixel) {
  const auto post = Post({"--view", "640x480", "--orient", "front", "--do", "Load", "--do", "Pick 320 240", "--do",
                          "View orient top", "--do", "Pick 320 240"});
  ASSERT_EQ(post.run.code, 0) << post.run.err;
  // The pipe stands on the z axis: seen from the front the centre pixel
  // looks down -z through x = y = 0, from the top down -y.
  const nlohmann::json& front = post.json["lines"][1]["out"];
  EXPECT_NEAR(front["near"][0].get<double>(), 0.0, 2e-4);
  EXPECT_NEAR(front["near"][1].get<double>(), 0.0, 2e-4);
  EXPECT_GT(front["near"][2].get<double>(), front["far"][2].get<double>());
  const nlohmann::json& top = post.json["lines"][3]["out"];
  EXPECT_NEAR(top["near"][0].get<double>(), 0.0, 2e-4);
  EXPECT_GT(top["near"][1].get<double>(), top["far"][1].get<double>());
  // The report gives the orientation at the end of the run, not the one from --orient.
  EXPECT_EQ(post.json["view"]["orient"], "top");
}

TEST_F(PostView, MouseLinesReachTheViewThroughTheHook) {
  // Only the exit code is checked: the lines must be accepted and handled without an error,
  // whatever the view does with them.
  const auto post = Post({"--view", "200x100", "--do", "Load", "--do", "Mouse down 10 10", "--do", "Mouse move 20 20",
                          "--do", "Mouse up 20 20", "--do", "Mouse wheel 5 5"});
  EXPECT_EQ(post.run.code, 0) << post.run.err;
}

TEST_F(PostView, BadViewSizesAreRefused) {
  // Sizes are tried just outside both limits, 0 and 8193, and both as an option and as a script
  // line, since each way in must refuse them. All are bad usage, hence exit code 2.
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--view", "0x480"}, "a view side is 1 to 8192"},
      {{"--view", "-5x10"}, "a view side is 1 to 8192"},
      {{"--view", "8193x10"}, "a view side is 1 to 8192"},
      {{"--view", "640"}, "the view size is WxH"},
      {{"--view", "64x48", "--do", "View size 9000x10"}, "a view side is 1 to 8192"},
      {{"--view", "64x48", "--do", "View orient sideways"}, "the orientation is one of"},
      {{"--do", "Mesh 6"}, "Mesh takes a switch 1 to 5"},
  };
  for (const Case& c : cases) {
    const auto post = RunPost(Folder().string(), project_->Settings(), c.args);
    // Each row has at least two arguments, so args[1] exists.
    EXPECT_EQ(post.run.code, 2) << c.args[1] << ": " << post.run.err;
    EXPECT_NE(post.run.err.find(c.says), std::string::npos) << post.run.err;
  }
}

}  // namespace
