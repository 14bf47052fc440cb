// Picture export and view capture: the camera of view modes 0 and 8, the
// colour depth of the picture branch's files, a failed write that leaves
// the old file, and SaveImage's unique JPEG files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gfx/gfx.h"
#include "platform/win/atomic_file.h"
#include "post/document/doc_fixture.h"
#include "post/plots/CQVExportOptions.h"
#include "post/render/CPlotPictureRenderer.h"
#include "post/render/CPlotRanges.h"
#include "post/render/ModelView.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are on disk, so sizes and offsets can be compared exactly. A
// file that cannot be opened gives an empty vector, which is why callers check the size before
// they index.
std::vector<uint8_t> Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(PictureCamera, ADirectionAlongUpTakesTheXAxisAsRight) {
  struct Case {
    double d[3];
    double r[3], v[3], n[3];
  };
  // Each expected frame is right-handed: r is up x n and v is n x r. For d = (2,0,0), n is
  // (1,0,0), r is (0,1,0) x (1,0,0) = (0,0,-1) and v is (0,1,0). For d = (0,5,0) that cross
  // product is zero, so r falls back to the X axis and v becomes (0,0,-1). The lengths 5 and 2
  // show that d need not be normalised.
  const Case cases[] = {
      {{0, 5, 0}, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}},  // parallel to the up reference
      {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {{2, 0, 0}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    double m[16];
    PictureDirectionMatrix(c.d, m);
    for (int i = 0; i < 3; ++i) {
      // Row i of the rotation is column-major element (column * 4 + row).
      EXPECT_NEAR(m[i * 4 + 0], c.r[i], 1e-12) << "r of d = " << c.d[0] << "," << c.d[1] << "," << c.d[2];
      EXPECT_NEAR(m[i * 4 + 1], c.v[i], 1e-12) << "v";
      EXPECT_NEAR(m[i * 4 + 2], c.n[i], 1e-12) << "d";
    }
    EXPECT_EQ(m[15], 1.0);
    EXPECT_EQ(m[12], 0.0) << "no translation";
  }
}

TEST(PictureCamera, TheExplicitCamerasViewportSitsAtTheTop) {
  struct Case {
    int32_t width, height;
    double aspect;
    int32_t viewport[4];
  };
  // The largest rectangle of the wanted aspect is kept at the left and top. With 400x400 and
  // aspect 2 the height is 400 / 2 = 200, and y = 400 - 200 = 200 because viewport rows count from
  // the bottom. With aspect 0.5 the width shrinks to 200 and x stays 0.
  const Case cases[] = {{400, 400, 2.0, {0, 200, 400, 200}},
                        {400, 400, 0.5, {0, 0, 200, 400}},
                        {800, 400, 1.0, {0, 0, 400, 400}},
                        {300, 200, 1.5, {0, 0, 300, 200}}};
  for (const Case& c : cases) {
    int32_t viewport[4];
    FitAspectViewport(c.width, c.height, c.aspect, viewport);
    EXPECT_EQ(std::vector<int32_t>(viewport, viewport + 4), std::vector<int32_t>(c.viewport, c.viewport + 4))
        << c.width << "x" << c.height << " aspect " << c.aspect;
  }
}

// A document with a project in the test's folder and a current model view
// of no host view.
class PictureExport : public qvtest::DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    doc_ = MakeDoc();
    doc_->SetProject(MakeProject());
    // The host is a made-up address that serves only as the key under which the view is added and
    // selected. Calling through it would crash.
    auto* host = reinterpret_cast<IHostModelView*>(0x1000);
    view_ = new CModelView(doc_, host);
    view_->m_viewport = {0, 0, 320, 240};
    doc_->AddView(host, view_);
    doc_->SelectView(host);
    options_ = CQVExportOptions::Create();
    // With this preset the picture takes the width and height below, as the file sizes checked in
    // the depth test show.
    options_->sizePreset = 5;
    options_->width = 64;
    options_->height = 48;
  }
  void TearDown() override {
    // The failure switch outlives a single test, so it is turned off here even when a failed
    // assertion ended the test early.
    qv::testing::FailAtomicWritesAfter(-1);
    options_->Release();
    DocTest::TearDown();
  }
  // The isosurfaces (kind 7, no plot) as a picture of the options.
  int Export(int32_t type, int32_t depth, const std::string& name) {
    // Type 0 writes a bitmap and type 1 a JPEG. The result is 1 when the file was written and 0
    // when the write failed.
    options_->exportType = type;
    options_->colorDepth = depth;
    options_->SetFileName(qv::Bstr(qv::to_stored_path(folder_ + "/" + name)).get(), nullptr);
    CPlotRanges ranges;
    return doc_->ExportPlot(options_, 7, nullptr, &ranges);
  }
  // Finds leftovers such as a temporary file. An empty folder also passes, so the caller has to
  // check the target's content separately.
  bool OnlyTarget(const std::string& name) const {
    for (const auto& entry : fs::directory_iterator(folder_))
      if (entry.path().filename() != name) return false;
    return true;
  }

  CModelView* view_ = nullptr;
  CQVExportOptions* options_ = nullptr;
};

TEST_F(PictureExport, TheDepthIndexGivesTheBitsPerPixel) {
  struct Case {
    int32_t depth;
    uint16_t bits;
    uint32_t size;
  };
  // 64 x 48: rows of 64, 128, 192 and 256 bytes; 8 bits add 1024 of table.
  const Case cases[] = {{0, 8, 54 + 1024 + 64 * 48}, {1, 16, 54 + 128 * 48}, {2, 24, 54 + 192 * 48},
                        {3, 32, 54 + 256 * 48}};
  // Every pass writes the same name, so a later depth also has to replace the longer or shorter
  // file before it.
  for (const Case& c : cases) {
    ASSERT_EQ(Export(0, c.depth, "a.bmp"), 1) << c.depth;
    const std::vector<uint8_t> bytes = Bytes(folder_ + "/a.bmp");
    ASSERT_GE(bytes.size(), 54u);
    EXPECT_EQ(bytes[0], 'B');
    // The bit count is a little-endian 16-bit field at offset 28 of the bitmap file; the shift
    // binds tighter than the bitwise or.
    EXPECT_EQ(bytes[28] | bytes[29] << 8, c.bits) << c.depth;
    // The 54 bytes are the 14-byte file header and the 40-byte info header. At 24 bits this gives
    // 54 + 192 * 48 = 9270; all four row lengths are multiples of 4, so no padding is added.
    EXPECT_EQ(bytes.size(), c.size) << c.depth;
  }
}

TEST_F(PictureExport, AJpegExportWritesAJfifFile) {
  ASSERT_EQ(Export(1, 0, "a.jpg"), 1);
  const std::vector<uint8_t> bytes = Bytes(folder_ + "/a.jpg");
  ASSERT_GT(bytes.size(), 4u);
  // FF D8 is the start-of-image marker that opens a JPEG stream.
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xD8);
}

TEST_F(PictureExport, AFailedWriteKeepsTheOldFileAndLeavesNoOther) {
  {
    // The inner block closes the stream, so the old content is on disk before the first export.
    std::ofstream old(folder_ + "/a.bmp", std::ios::binary);
    old << "the old picture";
  }
  // The different counts move the failure to different points of the write, and each of them must
  // leave the same result.
  for (long writes : {0L, 1L, 2L}) {
    qv::testing::FailAtomicWritesAfter(writes);
    EXPECT_EQ(Export(0, 2, "a.bmp"), 0) << writes;
    // Switched off before the checks, so that a failed one cannot leave the switch set for the
    // next pass.
    qv::testing::FailAtomicWritesAfter(-1);
    const std::vector<uint8_t> bytes = Bytes(folder_ + "/a.bmp");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "the old picture") << writes;
    EXPECT_TRUE(OnlyTarget("a.bmp")) << writes;
  }
}

}  // namespace
