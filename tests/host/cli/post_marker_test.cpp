// The construction-aid, highlighting and frame lines of `tevlor post` on
// the solved pipe: `View model hidden|shaded` hides and shows the host's
// bodies, `Frame` writes the composed frame at once (a cut plot's colour
// at the centre pixel, the pipe's axis, the background at the corner),
// markers, the preview plane and mesh lines change the frame, a highlighted
// cut plot gets its overlay object; unknown markers, features and bad
// words exit 2 naming the line and the word.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/cli/post_run.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A frame read back, with the background's white.
struct SFrame : posttest::SBitmap {
  // All three channels must reach 253 of 255, which leaves room for slight rounding: 253,254,255
  // counts as white, 255,255,252 does not. The coordinates must lie inside the frame.
  bool White(int x, int y) const {
    const uint8_t* p = At(x, y);
    return p[0] >= 253 && p[1] >= 253 && p[2] >= 253;
  }
};

// ReadBitmap returns the base type, so only the base part is assigned. That fills the whole frame
// as long as SFrame adds no fields of its own.
SFrame ReadFrame(const fs::path& path) {
  SFrame f;
  static_cast<posttest::SBitmap&>(f) = posttest::ReadBitmap(path);
  return f;
}

// The loops run over the size of `a`, so `b` must be at least as large; the caller asserts both
// sizes first. A pixel counts once, however many of its three channels differ.
int DifferingPixels(const SFrame& a, const SFrame& b) {
  int n = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) n += std::memcmp(a.At(x, y), b.At(x, y), 3) != 0 ? 1 : 0;
  return n;
}

class PostMarker : public posttest::SolvedPipeSuite<PostMarker> {
 protected:
  // Every script line becomes one `--do` pair, so index i in `lines` is also index i in the JSON's
  // `lines`. The fixed 200x200 view puts the centre at pixel 100,100.
  static posttest::SPostRun Run(const std::vector<std::string>& lines) {
    std::vector<std::string> args = {"--view", "200x200", "--orient", "top"};
    for (const std::string& line : lines) args.insert(args.end(), {"--do", line});
    return Post(args);
  }
  static fs::path File(const std::string& name) { return project_->Root() / name; }
  static std::string FrameLine(const std::string& name) { return "Frame " + File(name).string(); }
};

TEST_F(PostMarker, FramesShowTheModelThePlotAndTheConstructionAids) {
  const auto post = Run({FrameLine("shaded.bmp"), "View model hidden", FrameLine("hidden.bmp"), "Load",
                         "Plot cut C1 plane=y:0 param=Pressure", FrameLine("plot.bmp"), "Highlight cutplot C1",
                         "Marker add M z 0.05", "Marker arrow M 0", "Preview 1,0,0,0,1,0,0,0,1 0,0,0.05",
                         "MeshLines 0 / 0 / 0.05", FrameLine("aids.bmp")});
  ASSERT_EQ(post.run.code, 0) << post.run.err;
  ASSERT_TRUE(post.json.is_object()) << post.run.out;
  const SFrame shaded = ReadFrame(File("shaded.bmp")), hidden = ReadFrame(File("hidden.bmp"));
  const SFrame plot = ReadFrame(File("plot.bmp")), aids = ReadFrame(File("aids.bmp"));
  // The size is asserted before a pixel is read, since the corner, the centre and the pixel
  // comparison all rely on 200x200.
  for (const SFrame* f : {&shaded, &hidden, &plot, &aids}) {
    ASSERT_EQ(f->width, 200);
    ASSERT_EQ(f->height, 200);
    EXPECT_TRUE(f->White(0, 0)) << "the corner shows the background";
  }
  EXPECT_FALSE(shaded.White(100, 100)) << "the host's body at the pipe's axis";
  EXPECT_TRUE(hidden.White(100, 100)) << "with the bodies hidden nothing is drawn there";
  const uint8_t* centre = plot.At(100, 100);
  EXPECT_FALSE(plot.White(100, 100)) << "the cut plot's colour at the axis";
  // Not being white is too weak, as a body still drawn there would pass too; the colour must also
  // differ from that of the shaded frame.
  EXPECT_NE(std::memcmp(centre, shaded.At(100, 100), 3), 0) << "not the body's grey";
  // Only the highlight, marker, preview and mesh lines come between these two frames. More than 20
  // of the 40000 pixels must change, so a few stray ones are not enough.
  EXPECT_GT(DifferingPixels(plot, aids), 20) << "markers, preview and mesh lines are drawn";

  const json& lines = post.json["lines"];
  EXPECT_EQ(lines[6]["result"], 0);
  EXPECT_EQ(lines[6]["out"]["key"], "C1");
  EXPECT_EQ(lines[7]["out"]["done"], 1);
  EXPECT_EQ(lines[8]["out"]["done"], 1);
  for (size_t i : {7u, 8u, 9u, 10u}) EXPECT_EQ(lines[i]["result"], 0) << lines[i]["line"];
  bool overlay = false;
  // Name and kind must match on the same object; an object named C1 of another kind does not prove
  // the overlay.
  for (const json& o : post.json["vobjs"]) overlay = overlay || (o["name"] == "C1" && o["kind"] == 5);
  EXPECT_TRUE(overlay) << post.json["vobjs"].dump();
}

TEST_F(PostMarker, BadWordsExitTwoNamingTheLineAndTheWord) {
  struct Case {
    std::vector<std::string> lines;
    const char* named;
  };
  // The last line of a case is the one the error must quote, and `named` is the fragment of the
  // reason. The counts are off by one on purpose: the preview has eight numbers where nine are
  // needed, and the mesh lines have two lists where three are needed.
  const Case cases[] = {
      {{"Marker add M w 0"}, "\"w\""},
      {{"Marker arrow M 2"}, "0 or 1"},
      {{"Marker turn M"}, "Marker takes"},
      {{"Preview 1,0,0,0,1,0,0,0 0,0,0"}, "nine numbers"},
      {{"MeshLines 1 2 / 3"}, "three lists"},
      {{"MeshLines 1 / x / 3"}, "\"x\""},
      {{"Highlight nosuchkind C1"}, "\"nosuchkind\""},
      {{"Frame"}, "Frame takes"},
      {{"View model wireframe"}, "hidden or shaded"},
      {{"Marker arrow Nope 1"}, "\"Nope\""},
      {{"Highlight cutplot Nope"}, "\"Nope\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.front());
    const auto post = Run(c.lines);
    // Exit code 2 stands for a line that is refused for its words; a line that is read but fails
    // when carried out gives 1, as in the next test.
    EXPECT_EQ(post.run.code, 2);
    EXPECT_NE(post.run.err.find(c.lines.back()), std::string::npos) << post.run.err;
    EXPECT_NE(post.run.err.find(c.named), std::string::npos) << post.run.err;
  }
}

TEST_F(PostMarker, ARefusedReadOfMeshLinesFailsTheLine) {
  // The middle list is empty, but both slashes are there, so the line has its three lists and
  // fails only when it is carried out.
  const auto post = Run({"MeshLines 0 / / 0.05"});
  EXPECT_EQ(post.run.code, 1);
  EXPECT_NE(post.run.err.find("no mesh lines"), std::string::npos) << post.run.err;
}

}  // namespace
