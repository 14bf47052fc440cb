// Exports of `tevlor post` on the solved pipe with one cut plot: BMP files
// of every colour depth, a JPEG that decodes to the BMP's colours, the VRML
// scene, the 3-D viewer type that writes nothing, targets that cannot be
// written, the bad-input rows, the view's picture and the standard views,
// and the picture's legend with its captions.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "host/cli/post_run.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Runs `tevlor post` on the solved pipe, mostly with one cut plot of pressure on y = 0, then
// judges the files it leaves, its exit code and its JSON answer. RunLines puts the load and plot
// lines before a test's own, and Export builds the line that names that plot and a file in the
// project's exports folder. The tests share that folder and the project, so a test that counts
// leftovers depends on what the others wrote or removed. Exit code 1 goes with a failed or refused
// target or value, 2 with words the command does not know.
class PostExport : public posttest::SolvedPipeSuite<PostExport, 20> {
 protected:
  // The load and the plot take indices 0 and 1 of the JSON's `lines`, so a test finds the answer
  // to its own first line at index 2. Removing or adding a line here shifts those indices in the
  // tests.
  static posttest::SPostRun RunLines(const std::vector<std::string>& lines) {
    std::vector<std::string> args = {"--view", "320x240", "--do", "OnLoadUnloadResults", "--do",
                                     "OnCutPlot plane=y:0 param=Pressure"};
    for (const std::string& line : lines) {
      args.push_back("--do");
      args.push_back(line);
    }
    return Post(args);
  }
  static fs::path Out(const std::string& name) { return project_->Root() / "exports" / name; }
  // The path and the plot name are quoted so that spaces in them stay within one word. `keys` goes
  // in unquoted as the tail of the line and may be empty.
  static std::string Export(const std::string& file, const std::string& keys) {
    return "Export 0 \"Cut Plot 1\" \"" + Out(file).string() + "\" " + keys;
  }
  // This static hides the base's set-up, so the base has to be called by hand, and first: the
  // folder is made under the root of the project.
  static void SetUpTestSuite() {
    SolvedPipeSuite::SetUpTestSuite();
    fs::create_directories(project_->Root() / "exports");
  }
  // A file that cannot be opened reads as an empty string, which is why callers assert a minimum
  // size before they look at the bytes.
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // No file of the folder but `keep` (no temporary file left).
  static std::vector<std::string> Others(const std::vector<std::string>& keep) {
    std::vector<std::string> others;
    // The listing is one level deep and takes folders as well as files, so a directory in the
    // exports folder has to be named in `keep` too.
    for (const auto& entry : fs::directory_iterator(project_->Root() / "exports")) {
      const std::string name = entry.path().filename().string();
      if (std::find(keep.begin(), keep.end(), name) == keep.end()) others.push_back(name);
    }
    return others;
  }
};

// The mean colour of a 24-bit BMP's pixels (B, G, R).
std::array<double, 3> MeanOfBitmap(const posttest::SBitmap& b) {
  std::array<double, 3> sum{};
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x)
      for (int c = 0; c < 3; ++c) sum[c] += b.At(x, y)[c];
  // An empty picture would divide by zero here. The caller asserts the width and height first.
  for (double& s : sum) s /= static_cast<double>(b.width) * b.height;
  return sum;
}

TEST_F(PostExport, TheCutPlotsPicturesHaveTheirSizesDepthsAndColours) {
  // The view direction 0,1,0 is perpendicular to the plane y = 0, so the plot is seen face on. The
  // first five exports share view and size and differ just in depth or format, which makes the
  // JPEG comparable with the 24-bit BMP.
  const auto run = RunLines({Export("a.bmp", "size=640x480 depth=24 view=dir:0,1,0"),
                             Export("a8.bmp", "size=640x480 depth=8 view=dir:0,1,0"),
                             Export("a16.bmp", "size=640x480 depth=16 view=dir:0,1,0"),
                             Export("a32.bmp", "size=640x480 depth=32 view=dir:0,1,0"),
                             Export("a.jpg", "size=640x480 quality=80 view=dir:0,1,0"),
                             Export("cad.bmp", "size=640x480 depth=24 view=iso cad=1")});
  ASSERT_EQ(run.run.code, 0) << run.run.err << run.json["lines"].dump(1);
  // A BMP is 54 bytes of headers plus its pixels: 640 * 480 * 3 + 54 = 921654. The 8-bit file adds
  // a palette of 256 * 4 bytes: 307200 + 1024 + 54 = 308278. Rows need no padding, as 640 is a
  // multiple of 4.
  EXPECT_EQ(fs::file_size(Out("a.bmp")), 921654u);
  EXPECT_EQ(fs::file_size(Out("a8.bmp")), 308278u);
  EXPECT_EQ(fs::file_size(Out("a16.bmp")), 614454u);
  EXPECT_EQ(fs::file_size(Out("a32.bmp")), 1228854u);
  // With the model's bodies (lit by the host's lights) around the plot.
  const posttest::SBitmap cad = posttest::ReadBitmap(Out("cad.bmp"));
  EXPECT_EQ(cad.width, 640);
  EXPECT_EQ(cad.bits, 24);
  const posttest::SBitmap bmp = posttest::ReadBitmap(Out("a.bmp"));
  ASSERT_EQ(bmp.width, 640);
  ASSERT_EQ(bmp.height, 480);
  ASSERT_EQ(bmp.bits, 24);
  const uint8_t* centre = bmp.At(320, 240);
  // Equal channels would mean a grey pixel, such as a neutral background, where the face-on plot
  // should show a band colour.
  const bool grey = centre[0] == centre[1] && centre[1] == centre[2];
  EXPECT_FALSE(grey) << "the plot's colours at the centre: " << int(centre[2]) << "," << int(centre[1]) << ","
                     << int(centre[0]);

  // The JPEG: baseline JFIF of the size, decoded by djpeg to the BMP's
  // mean colour within 3 per channel.
  const std::string jpeg = Read(Out("a.jpg"));
  // The size check comes first because substr throws when its start lies past the end. JFIF sits
  // at offset 6, after the start marker (2 bytes), the APP0 marker (2) and the segment length (2).
  ASSERT_GT(jpeg.size(), 20u);
  EXPECT_EQ(jpeg.substr(6, 4), "JFIF");
  EXPECT_NE(jpeg.find("\xFF\xC0"), std::string::npos) << "baseline (SOF0)";
  const fs::path decoded = Out("a_jpg.bmp");
  // This needs djpeg on the PATH; without it the shell returns a nonzero status and the assertion
  // stops the test. The single quotes keep a path with spaces in one argument.
  const std::string command = "djpeg -bmp -outfile '" + decoded.string() + "' '" + Out("a.jpg").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const posttest::SBitmap back = posttest::ReadBitmap(decoded);
  ASSERT_EQ(back.width, 640);
  ASSERT_EQ(back.height, 480);
  const auto a = MeanOfBitmap(bmp), b = MeanOfBitmap(back);
  // JPEG is lossy, so single pixels may differ; the means over the whole picture are compared
  // instead, channel by channel in B, G, R order.
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(a[c], b[c], 3.0) << "channel " << c;
  // The decoded copy is not in the list of expected files that
  // ATargetThatCannotBeWrittenStaysAsItWas checks, so it has to go.
  fs::remove(decoded);
}

size_t Count(const std::string& text, const std::string& word) {
  size_t n = 0;
  // The search resumes one character after each hit, so overlapping occurrences count too.
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

// The points of the scene's Coordinate nodes: the numbers between
// "point [" and "]", three a point.
size_t CoordinatePoints(const std::string& text) {
  size_t numbers = 0;
  for (size_t at = text.find("point ["); at != std::string::npos; at = text.find("point [", at + 1)) {
    const size_t end = text.find(']', at);
    // The 7 is the length of "point [". Words are split at white space and count when they hold a
    // digit, so a lone comma is ignored: "0 1 2, 3 4 5" gives six numbers, hence two points.
    std::istringstream values(text.substr(at + 7, end - at - 7));
    std::string word;
    while (values >> word) numbers += word.find_first_of("0123456789") != std::string::npos ? 1 : 0;
  }
  return numbers / 3;
}

TEST_F(PostExport, TheCutPlotsSceneIsAVrmlWorld) {
  const auto run = RunLines({Export("a.wrl", "")});
  ASSERT_EQ(run.run.code, 0) << run.run.err;
  const std::string text = Read(Out("a.wrl"));
  // rfind with position 0 can match at the very start only, so this is a prefix test.
  EXPECT_EQ(text.rfind("#VRML V2.0 utf8", 0), 0u);
  EXPECT_EQ(Count(text, "Viewpoint {"), 6u);
  EXPECT_GE(Count(text, "IndexedFaceSet"), 1u);
  const size_t points = CoordinatePoints(text);
  EXPECT_GT(points, 0u);
  // vtk's reading of the same export is PostVRML's (post_vrml_test.cpp).
}

TEST_F(PostExport, TheComposedFrameIsWrittenAsAJpegToo) {
  // RunLines is not used here: the picture comes from the `--export` argument, after a load and
  // without a plot.
  std::vector<std::string> args = {"--view", "320x240", "--do", "OnLoadUnloadResults", "--export",
                                   Out("frame.jpg").string()};
  const auto run = Post(args);
  ASSERT_EQ(run.run.code, 0) << run.run.err;
  const std::string jpeg = Read(Out("frame.jpg"));
  ASSERT_GT(jpeg.size(), 20u);
  EXPECT_EQ(jpeg.substr(6, 4), "JFIF");
  fs::remove(Out("frame.jpg"));
}

TEST_F(PostExport, TheViewerTypeWritesNothingAndSaysWhy) {
  const auto run = RunLines({Export("v.eprt", "type=viewer")});
  EXPECT_EQ(run.run.code, 1) << run.run.err;
  EXPECT_FALSE(fs::exists(Out("v.eprt")));
  bool told = false;
  // The flag is kept once set, so further prompts before or after the expected one do no harm.
  for (const auto& p : run.json["prompts"])
    told = told || p["text"] == "The 3-D viewer toolkit is not installed: nothing was written";
  EXPECT_TRUE(told) << run.json["prompts"].dump();
}

TEST_F(PostExport, ATargetThatCannotBeWrittenStaysAsItWas) {
  {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // file is made read-only.
    std::ofstream(Out("ro.bmp")) << "kept";
  }
  fs::permissions(Out("ro.bmp"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::create_directories(Out("dir.bmp"));
  const auto readOnly = RunLines({Export("ro.bmp", "depth=24")});
  EXPECT_EQ(readOnly.run.code, 1) << readOnly.run.err;
  EXPECT_EQ(Read(Out("ro.bmp")), "kept");
  const auto folder = RunLines({Export("dir.bmp", "depth=24")});
  EXPECT_EQ(folder.run.code, 1) << folder.run.err;
  // The folder must neither be replaced by a picture nor receive one inside it.
  EXPECT_TRUE(fs::is_directory(Out("dir.bmp")));
  EXPECT_TRUE(fs::is_empty(Out("dir.bmp")));
  // The list covers the two targets and what the earlier tests leave in the shared folder. A test
  // that leaves a new file there has to add its name here.
  const auto others = Others({"ro.bmp", "dir.bmp", "a.bmp", "a8.bmp", "a16.bmp", "a32.bmp", "a.jpg", "a.wrl",
                               "cad.bmp"});
  // The message is evaluated on failure only, so front() is not called on an empty list.
  EXPECT_TRUE(others.empty()) << "left behind: " << others.front();
  fs::permissions(Out("ro.bmp"), fs::perms::owner_all);
  fs::remove(Out("ro.bmp"));
  fs::remove(Out("dir.bmp"));
}

// One script line and the exit code expected of it.
struct BadCase {
  std::string line;
  int code;
};

TEST_F(PostExport, BadInputIsRefusedAndWritesNothing) {
  const std::string missing = (project_->Root() / "no such folder" / "x.bmp").string();
  const BadCase cases[] = {
      {Export("bad.bmp", "size=20x480"), 1},
      {Export("bad.bmp", "size=640x9999"), 1},
      {Export("bad.bmp", "depth=12"), 1},
      {Export("bad.jpg", "quality=101"), 1},
      {"Export 0 \"Cut Plot 1\" \"" + missing + "\"", 1},
      {Export("bad.bmp", "type=gif"), 2},
      {Export("bad.bmp", "colour=red"), 2},
      {"Export 0 \"Cut Plot 9\" \"" + Out("bad.bmp").string() + "\"", 2},
      {"Export 5 \"Cut Plot 1\" \"" + Out("bad.bmp").string() + "\"", 2},
  };
  for (const BadCase& c : cases) {
    // Each line gets its own run, so the exit code belongs to that line alone.
    const auto run = RunLines({c.line});
    EXPECT_EQ(run.run.code, c.code) << c.line << "\n" << run.run.err;
    EXPECT_FALSE(fs::exists(Out("bad.bmp"))) << c.line;
    EXPECT_FALSE(fs::exists(Out("bad.jpg"))) << c.line;
    // The missing folder must not be created on the way to refusing the export.
    EXPECT_FALSE(fs::exists(missing)) << c.line;
  }
}

TEST_F(PostExport, TheViewsPictureIsANewJpegInTheProjectFolder) {
  const auto run = RunLines({"Doc SaveImage", "Doc SaveImage"});
  ASSERT_EQ(run.run.code, 0) << run.run.err;
  const json& first = run.json["lines"][2]["out"];
  const json& second = run.json["lines"][3]["out"];
  ASSERT_TRUE(first["value"].is_string()) << first.dump();
  ASSERT_TRUE(second["value"].is_string()) << second.dump();
  EXPECT_EQ(first["written"], 1);
  const fs::path a = first["value"].get<std::string>(), b = second["value"].get<std::string>();
  // Two saves in one run must not reuse a name, or the second would overwrite the first.
  EXPECT_NE(a, b);
  for (const fs::path& p : {a, b}) {
    EXPECT_EQ(p.parent_path(), project_->Project()) << p;
    EXPECT_TRUE(std::regex_match(p.filename().string(), std::regex("tmp[A-Za-z0-9]{6}\\.jpg"))) << p;
    const std::string bytes = Read(p);
    ASSERT_GT(bytes.size(), 2u);
    // Plain char may be signed, in which case 0xFF would compare as -1; hence the casts. FF D8 is
    // the marker that opens a JPEG.
    EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0xFF);
    EXPECT_EQ(static_cast<uint8_t>(bytes[1]), 0xD8);
    fs::remove(p);
  }
}

TEST_F(PostExport, TheStandardViewsTurnTheHostView) {
  // The repeated 1 checks that asking for the current view again still succeeds. The orientation
  // read below is the one left by the last line.
  const auto run = RunLines({"View standard 2", "View standard 1", "View standard 1"});
  ASSERT_EQ(run.run.code, 0) << run.run.err;
  EXPECT_EQ(run.json["lines"][2]["result"], 0);
  EXPECT_EQ(run.json["view"]["orient"], "custom") << "looking along +x with z up is none of the named ones";
  const auto bad = RunLines({"View standard 3"});
  EXPECT_EQ(bad.run.code, 2);
}

TEST_F(PostExport, TheViewsPictureGoesToTheClipboard) {
  const auto run = RunLines({"OnCopyImage"});
  ASSERT_EQ(run.run.code, 0) << run.run.err;
  const json& clipboard = run.json["lines"][2]["out"]["clipboard"];
  ASSERT_TRUE(clipboard.is_object()) << run.json["lines"][2].dump();
  // The picture has the size of the view that RunLines sets, 320x240.
  EXPECT_EQ(clipboard["width"], 320);
  EXPECT_EQ(clipboard["height"], 240);
  EXPECT_GE(clipboard["bits"].get<int>(), 8);
  const auto bad = RunLines({"OnPrintImage mode=sideways"});
  EXPECT_EQ(bad.run.code, 2) << bad.run.err;
}

TEST_F(PostExport, TheViewsPictureIsPrintedOnAPageOfTheOutbox) {
  const fs::path outbox = project_->Project() / "post" / "outbox";
  // Pages from earlier runs would upset the count of two below.
  fs::remove_all(outbox);
  const auto run = RunLines({"OnPrintImage", "OnPrintImage mode=scale x=2 y=2"});
  ASSERT_EQ(run.run.code, 0) << run.run.err;
  std::vector<fs::path> pages;
  // Iterating a missing directory throws; with this check the test fails on the page count
  // instead.
  if (fs::is_directory(outbox))
    for (const auto& entry : fs::directory_iterator(outbox)) pages.push_back(entry.path());
  ASSERT_EQ(pages.size(), 2u);
  for (const fs::path& page : pages) {
    const posttest::SBitmap bmp = posttest::ReadBitmap(page);
    EXPECT_EQ(bmp.width, 4960) << page;
    EXPECT_EQ(std::abs(bmp.height), 7016) << page;  // the pages are stored top-down
  }
  fs::remove_all(outbox);
}

}  // namespace

namespace {

// The picture's legend has its tick values: dark text to the right of the
// colour strip (the strip is 20 pixels wide, the text starts 20 further).
TEST_F(PostExport, ThePicturesLegendHasItsCaptions) {
  const auto run = RunLines({Export("legend.bmp", "size=640x480 depth=24 view=dir:0,1,0")});
  ASSERT_EQ(run.run.code, 0) << run.run.err << run.json["lines"].dump(1);
  const posttest::SBitmap picture = posttest::ReadBitmap(Out("legend.bmp"));
  ASSERT_EQ(picture.width, 640);
  int dark = 0;
  for (int y = 0; y < 260; ++y)
    for (int x = 40; x < 120; ++x) {
      const uint8_t* p = picture.At(x, y);
      // A pixel counts when all three channels are below 96, so a saturated band colour such as
      // pure blue is not taken for text. The window is 80 by 260 pixels.
      dark += p[0] < 96 && p[1] < 96 && p[2] < 96 ? 1 : 0;
    }
  EXPECT_GT(dark, 100) << "text pixels beside the strip";
  fs::remove(Out("legend.bmp"));
}

}  // namespace
