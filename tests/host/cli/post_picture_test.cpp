// `tevlor post` with the view's picture commands: the copy puts the view's
// window on the clipboard as the frame shows it, and the save-picture
// dialog, answered as a user would, writes the view's pixels at the view's
// size, a picture of another size from the next frame, a numbered series,
// asks before replacing a file, and writes nothing when cancelled.
#include <gtest/gtest.h>

#include <cstdint>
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

bool Blue(const uint8_t* p) { return p[0] >= 253 && p[1] <= 2 && p[2] <= 2; }

int BlueCount(const SBitmap& b) {
  int blue = 0;
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x) blue += Blue(b.At(x, y)) ? 1 : 0;
  return blue;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class PostPicture : public posttest::SolvedPipeSuite<PostPicture> {
 protected:
  static fs::path Folder() { return project_->Project(); }
  static posttest::SPostRun Lines(const std::string& size, std::vector<std::string> lines,
                                  const fs::path& frame = {}) {
    std::vector<std::string> args = {"--view", size, "--orient", "front", "--do", "Load", "--do", "Mesh 1"};
    for (std::string& line : lines) {
      args.push_back("--do");
      args.push_back(std::move(line));
    }
    if (!frame.empty()) {
      args.push_back("--export");
      args.push_back(frame.string());
    }
    return Post(args);
  }
};

TEST_F(PostPicture, TheCopiedPictureIsTheFrameAsTheHostShowsIt) {
  const fs::path frame = project_->Root() / "copy_frame.bmp";
  const fs::path copy = Folder() / "copy.bmp";
  const auto post = Lines("320x240", {"OnCopyImage file=copy.bmp"}, frame);
  ASSERT_EQ(post.run.code, 0) << post.run.err;
  const nlohmann::json& out = post.json["lines"][2]["out"];
  EXPECT_EQ(out["clipboard"]["width"], 320) << out.dump();
  EXPECT_EQ(out["clipboard"]["height"], 240);
  EXPECT_EQ(out["clipboard"]["bits"], 24);
  const SBitmap a = ReadBitmap(frame), b = ReadBitmap(copy);
  ASSERT_EQ(b.width, 320);
  ASSERT_EQ(b.height, 240);
  ASSERT_EQ(b.bits, 24);
  EXPECT_GE(BlueCount(b), 100) << "the mesh display is on the copy";
  ASSERT_EQ(a.bytes.size() - a.offset, b.bytes.size() - b.offset);
  EXPECT_TRUE(a.bytes.compare(a.offset, std::string::npos, b.bytes, b.offset, std::string::npos) == 0)
      << "the copy's pixels are the frame's";
}

TEST_F(PostPicture, TheViewsSizeSavesTheViewsPixelsInTheChosenFile) {
  const fs::path file = Folder() / "view_size.bmp";
  fs::remove(file);
  const auto post = Lines("101x80", {"OnSaveImage2 preset=6 file=view_size.bmp"});
  ASSERT_EQ(post.run.code, 0) << post.run.err;
  ASSERT_TRUE(fs::exists(file)) << post.run.err << post.json.dump();
  EXPECT_EQ(fs::file_size(file), 24374u);
  const SBitmap b = ReadBitmap(file);
  EXPECT_EQ(b.width, 101);
  EXPECT_EQ(b.height, 80);
  EXPECT_EQ(b.xPels, 2952);
  EXPECT_EQ(b.yPels, 2952);
}

// The second save names no file: the dialog offers the last save's file,
// which exists, so it asks before replacing it.
TEST_F(PostPicture, TheDialogOpensWithTheSettingsOfTheLastSave) {
  const fs::path first = Folder() / "first.bmp";
  fs::remove(first);
  const auto post = Lines("101x80", {"OnSaveImage2 preset=6 file=first.bmp", "Ui answer yes", "OnSaveImage2 preset=6"});
  ASSERT_EQ(post.run.code, 0) << post.run.err;
  EXPECT_EQ(fs::file_size(first), 24374u);
  const std::string prompts = post.json["prompts"].dump();
  EXPECT_NE(prompts.find("first.bmp"), std::string::npos) << prompts;
  EXPECT_NE(prompts.find("already exists"), std::string::npos) << prompts;
}

// The host's model is hidden: the replay depth-tests the model's recorded
// polygons against the plots, and the closed pipe would hide its mesh.
TEST_F(PostPicture, AnotherSizeIsDrawnFromTheNextFramesRecordAtTheBottomLeft) {
  const fs::path file = Folder() / "large.bmp";
  fs::remove(file);
  const auto post = Lines("200x150", {"View model hidden", "OnSaveImage2 size=400x400 file=large.bmp"});
  ASSERT_EQ(post.run.code, 0) << post.run.err;
  const SBitmap b = ReadBitmap(file);
  ASSERT_EQ(b.width, 400) << post.run.err;
  ASSERT_EQ(b.height, 400);
  EXPECT_EQ(b.bits, 24);
  // The 200 x 150 view fills 400 x 300 at the bottom left of the picture.
  int blue = 0, above = 0;
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x) {
      if (!Blue(b.At(x, y))) continue;
      ++blue;
      if (y < 100) ++above;
    }
  EXPECT_GE(blue, 1000) << "the mesh display is replayed into the picture";
  EXPECT_EQ(above, 0);
}

TEST_F(PostPicture, ASeriesTakesTheFirstFreeNumber) {
  const fs::path shots = Folder() / "shots";
  fs::remove_all(shots);
  fs::create_directories(shots);
  std::ofstream(shots / "shot000000.bmp") << "kept";
  const auto post = Lines("101x80", {"OnSaveImage2 preset=6 series=shots template=shot<#>"});
  ASSERT_EQ(post.run.code, 0) << post.run.err;
  EXPECT_EQ(ReadText(shots / "shot000000.bmp"), "kept");
  EXPECT_EQ(fs::file_size(shots / "shot000001.bmp"), 24374u);
}

// The plots' label and the first shown plot's name fill a series' name.
TEST_F(PostPicture, ASeriesNameTakesTheShownPlotsLabelAndName) {
  const fs::path shots = Folder() / "labelled";
  fs::remove_all(shots);
  fs::create_directories(shots);
  const auto post = Lines("101x80", {"Plot cut C1 plane=y:0 param=Pressure",
                                     "OnSaveImage2 preset=6 series=labelled template=<PP>+<PN>"});
  ASSERT_EQ(post.run.code, 0) << post.run.err;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(shots)) names.push_back(entry.path().filename().string());
  // The contours of the cut plot with the short name of Pressure, and the
  // plot's name.
  EXPECT_EQ(names, std::vector<std::string>{"Contours_P+C1.bmp"});
}

TEST_F(PostPicture, AnExistingFileIsReplacedOnlyWhenTheUserAgrees) {
  const fs::path file = Folder() / "existing.bmp";
  struct Case {
    const char* answer;
    bool replaced;
  } cases[] = {{"Ui answer no", false}, {"Ui answer yes", true}};
  for (const Case& c : cases) {
    std::ofstream(file, std::ios::trunc) << "old";
    const auto post = Lines("101x80", {c.answer, "OnSaveImage2 preset=6 file=existing.bmp"});
    ASSERT_EQ(post.run.code, 0) << c.answer << post.run.err;
    if (c.replaced) EXPECT_EQ(fs::file_size(file), 24374u) << c.answer;
    else EXPECT_EQ(ReadText(file), "old") << c.answer;
  }
}

TEST_F(PostPicture, ACancelWritesNothingAndSaysNothing) {
  const fs::path file = Folder() / "cancelled.bmp";
  fs::remove(file);
  const auto post = Lines("101x80", {"OnSaveImage2 preset=6 file=cancelled.bmp cancel"});
  ASSERT_EQ(post.run.code, 0) << post.run.err;
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(post.run.err.find("Cannot write"), std::string::npos) << post.run.err;
}

TEST_F(PostPicture, BadWordsAreRefused) {
  for (const char* line : {"OnSaveImage2 preset=7", "OnSaveImage2 file=a.bmp series=s template=t",
                           "OnSaveImage2 series=s", "OnSaveImage2 preset=2 size=300x200", "OnSaveImage2 size=0x5",
                           "OnCopyImage copy.bmp", "OnCopyImage file="}) {
    const auto post = Lines("101x80", {line});
    EXPECT_EQ(post.run.code, 2) << line << post.run.err;
  }
}

}  // namespace
