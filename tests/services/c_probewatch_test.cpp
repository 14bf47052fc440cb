// The debug viewer link: the header, the block layout, the send and the
// viewer program woken through its FIFO.
#include "common/services/c_probewatch.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/win/binfolder.h"
#include "services/log_capture.h"

namespace {

// Tests the path of debug polygons to the viewer: the current header is set, polygons are added
// under it, the list is packed into a block, written to a file and finally shown by a separate
// program. The header and the list are global, so each test starts and ends with a reset.
// XDG_RUNTIME_DIR points to a scratch folder, which keeps the link files of a test apart from
// those of a real session.
class CProbeWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    ProbeWatchReset();
  }
  void TearDown() override {
    ProbeWatchReset();
    unsetenv("XDG_RUNTIME_DIR");
  }
  static std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  static void AddSquareAndTriangle() {
    const double square[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    const double triangle[9] = {0, 0, 1, 1, 0, 1, 0, 1, 1};
    // Label and flag are set once and stay current for both polygons; only the colour changes in
    // between.
    ProbeWatchSetLabel("Ring = %d, fid = %d ", 2, 17);
    ProbeWatchSetFlag(1);
    ProbeWatchSetColourIndex(3);
    ASSERT_EQ(ProbeWatchAddPolygon(square, 4), 1);
    ProbeWatchSetColourIndex(6);
    ASSERT_EQ(ProbeWatchAddPolygon(triangle, 3), 1);
  }

  rttest::ScratchFolder runtime_;
};

TEST_F(CProbeWatchTest, TwoPolygonsMakeA716ByteBlockThatReadsBack) {
  AddSquareAndTriangle();
  const std::vector<SProbeWatchPolygon> sent = ProbeWatchPolygons();
  const std::vector<uint8_t> block = ProbeWatchBuildBlock(sent);
  // The block is a 4-byte count followed by the objects, each with 272 bytes ahead of its points
  // and 24 bytes per point. The square takes 272 + 96 = 368, the triangle 272 + 72 = 344, and 4 +
  // 368 + 344 = 716.
  ASSERT_EQ(block.size(), 716u);
  // The first object: kind 3 at 4, the label at 8, the flag at 263, the
  // value at 264, red at 268, the point count at 272, the points from 276.
  EXPECT_EQ(block[4], 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&block[8])), "Ring = 2, fid = 17 ");
  EXPECT_EQ(block[8 + 255], 1);
  // The low byte of the 32-bit value -1.
  EXPECT_EQ(block[8 + 256], 0xFF);  // value -1
  EXPECT_EQ(block[8 + 260], 255);
  EXPECT_EQ(block[8 + 264], 4);
  std::vector<SProbeWatchPolygon> back;
  ASSERT_TRUE(ProbeWatchReadBlock(block.data(), block.size(), &back));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[1].points, sent[1].points);
  EXPECT_EQ(back[1].header.colour.green, 255);
}

TEST_F(CProbeWatchTest, BadBlocksAreRefused) {
  AddSquareAndTriangle();
  std::vector<uint8_t> block = ProbeWatchBuildBlock(ProbeWatchPolygons());
  std::vector<SProbeWatchPolygon> back;
  // cut is the length passed to the reader, and value is written at offset at: 0 is the object
  // count, 4 the first kind and 272 the first point count.
  const struct { const char* id; size_t cut; size_t at; int32_t value; } cases[] = {
      {"truncated", 715, 0, 0},          {"short header", 100, 0, 0},  {"count too large", 716, 0, 3},
      {"negative count", 716, 0, -1},    {"wrong kind", 716, 4, 7},    {"point count too large", 716, 272, 1000000},
      {"negative point count", 716, 272, -5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    std::vector<uint8_t> bad = block;
    // Value 0 marks the cases that only shorten the block. The others replace four bytes, such as
    // the count 2 by 3, in a fresh copy.
    if (c.value != 0) std::memcpy(&bad[c.at], &c.value, 4);
    EXPECT_FALSE(ProbeWatchReadBlock(bad.data(), c.cut, &back));
  }
}

TEST_F(CProbeWatchTest, HeaderLabelColoursAndReset) {
  const std::string longText(300, 'a');
  ProbeWatchSetLabel("%s", longText.c_str());
  // The label field has 255 bytes, so 300 characters are cut to 254 and a terminator.
  EXPECT_EQ(std::strlen(ProbeWatchCurrentHeader().label), 254u);
  // Indices outside the table, 13 and -1 here, fall back to black.
  const struct { int32_t index; SProbeWatchColour colour; } cases[] = {
      {0, {0, 0, 0}}, {1, {0, 0, 255}}, {8, {131, 191, 245}}, {12, {207, 171, 191}}, {13, {0, 0, 0}}, {-1, {0, 0, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    ProbeWatchSetColourIndex(c.index);
    const SProbeWatchColour got = ProbeWatchCurrentHeader().colour;
    EXPECT_EQ(std::memcmp(&got, &c.colour, 3), 0);
  }
  EXPECT_EQ(ProbeWatchAddPolygon(nullptr, 3), 0);
  // The flag is raised, and the label is still full from above, so the reset has something to
  // clear.
  ProbeWatchSetFlag(1);
  ProbeWatchReset();
  EXPECT_EQ(ProbeWatchCurrentHeader().label[0], '\0');
  EXPECT_EQ(ProbeWatchCurrentHeader().flag, 0);
  EXPECT_EQ(ProbeWatchCurrentHeader().value, -1);
}

TEST_F(CProbeWatchTest, SendWritesExactlyTheBlockAndEmptiesTheList) {
  const std::string folder = ProbeWatchFolder();
  ASSERT_FALSE(folder.empty());
  // Sending an empty list still succeeds and writes just the zero count.
  ASSERT_EQ(ProbeWatchSend(), 1);
  EXPECT_EQ(ReadFile(folder + "/DBG_Mapping_Objects"), (std::vector<uint8_t>{0, 0, 0, 0}));
  AddSquareAndTriangle();
  ASSERT_EQ(ProbeWatchSend(), 1);
  // Exactly 716 bytes, not 720, shows that the second send replaces the earlier file contents.
  EXPECT_EQ(ReadFile(folder + "/DBG_Mapping_Objects").size(), 716u);
  EXPECT_TRUE(ProbeWatchPolygons().empty());
}

TEST_F(CProbeWatchTest, ViewerFolderOpenToOthersIsNotUsed) {
  const std::string folder = ProbeWatchFolder();
  ASSERT_FALSE(folder.empty());
  // With access for everyone the folder is refused: its name comes back empty and the send fails.
  chmod(folder.c_str(), 0777);
  EXPECT_EQ(ProbeWatchFolder(), "");
  AddSquareAndTriangle();
  EXPECT_EQ(ProbeWatchSend(), 0);
  // The list is emptied even when the send fails, so polygons do not pile up.
  EXPECT_TRUE(ProbeWatchPolygons().empty());
  chmod(folder.c_str(), 0700);
}

TEST_F(CProbeWatchTest, ShowStartsTheViewerWhichDumpsThePolygons) {
  ASSERT_TRUE(qv::set_bin_folder(QV_TEST_BIN_DIR));
  AddSquareAndTriangle();
  // The block must be in its file before the viewer is asked to show it.
  ASSERT_EQ(ProbeWatchSend(), 1);
  ASSERT_EQ(ProbeWatchShow(), 1);
  const std::string folder = ProbeWatchFolder();
  const std::string dump = folder + "/probewatch.txt";
  std::string text;
  // The viewer runs as its own process, so the test polls for its dump: 250 tries of 20 ms, about
  // five seconds at most, ending at the first non-empty read.
  for (int i = 0; i < 250 && text.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream in(dump);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  EXPECT_NE(text.find("block 716 bytes, objects 2\n"), std::string::npos) << text;
  EXPECT_NE(text.find("polygon 1 label \"Ring = 2, fid = 17 \" flag 1 value -1 colour 255 0 0 points 4\n"),
            std::string::npos);
  // The viewer stops on request.
  std::ofstream(folder + "/probewatch.fifo") << "quit\n";
}

}  // namespace
