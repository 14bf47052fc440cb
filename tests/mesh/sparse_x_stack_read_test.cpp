// Block 121 read back: rays whose (u, v) pairs are all the plane mark keep
// no array (and write the same block again), rays of real pairs keep
// theirs, and a block whose stream is damaged fails the load.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/blockfile/b_IO_utils.h"
#include "common/blockfile/zstream.h"
#include "common/mesh/3d_sw_mgeo.h"
#include "common/runtime/m_alloc.h"
#include "mesh/mesh_fixture.h"

namespace {

using meshtest::MeshTest;

class SparseXStackRead : public MeshTest {
 protected:
  void SetUp() override {
    MeshTest::SetUp();
    char pattern[] = "/tmp/qv_xread_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/x.cpt";
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    MeshTest::TearDown();
  }
  // The stack as block 121 of a file; its bytes.
  std::string save() {
    {
      CFldFile f;
      if (f.Open(path_.c_str(), "wb") != 1) return {};
      const int16_t code = 5;
      f.shrt_write(&code, 1);
      if (!xsl.Save(&f)) return {};
      f.Close();
    }
    return bytes_of_file();
  }
  std::string bytes_of_file() const {
    std::string bytes;
    if (FILE* f = std::fopen(path_.c_str(), "rb")) {
      char buffer[4096];
      for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, got);
      std::fclose(f);
    }
    return bytes;
  }
  void put_file(const std::string& bytes) const {
    if (FILE* f = std::fopen(path_.c_str(), "wb")) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
  }
  bool load() {
    xsl.Clear();
    CFldFile f;
    if (f.Open(path_.c_str(), "rb") != 1 || f.ReadFormatCode() != 5) return false;
    const bool loaded = xsl.Load(&f, 2);
    f.Close();
    return loaded;
  }
  // A format-2 ray of two crossings: (u, v) all the plane mark, or real.
  static xs* surface_ray(int32_t seed, bool plane) {
    xs* ray = static_cast<xs*>(m_calloc(1, sizeof(xs), mem__sparse_x_stack__x_stacks));
    ray->n = 2;
    m_alloc_array_8(2u, &ray->x, mem__sparse_x_stack__x_stacks_x);
    m_alloc_array_4a(2u, &ray->tind, mem__sparse_x_stack__x_stacks_tind);
    m_alloc_array_8(4u, &ray->uv, mem__sparse_x_stack__x_stacks_uv);
    for (int32_t i = 0; i < 2; ++i) {
      ray->x[i] = 0.1 * seed + 0.5 * i;
      ray->tind[i] = seed + i;
      ray->uv[2 * i] = plane ? XS_NO_UV : 0.25 * seed;
      ray->uv[2 * i + 1] = plane ? XS_NO_UV : -0.5 * i;
    }
    return ray;
  }
  std::string dir_, path_;
};

// z rays of a 6 x 6 grid, every third one with real pairs (one of them
// with a single mark among them, which is not the all-mark case).
TEST_F(SparseXStackRead, PlaneRaysComeBackWithoutPairsAndWriteTheSameBlock) {
  build_grid(6, 6, 1, 0);
  xs_format = 2;
  for (int32_t i = 0; i < xsl.n[0]; ++i)
    for (int32_t j = 0; j < xsl.n[1]; ++j) {
      const int32_t at[3] = {i, j, 0};
      xs* ray = surface_ray(i * 10 + j, (i + j) % 3 != 0);
      if (i == 3 && j == 3) ray->uv[1] = XS_NO_UV;
      xsl_add_line(at, 2, ray);
    }
  const std::string written = save();
  ASSERT_FALSE(written.empty());
  ASSERT_TRUE(load());
  for (int32_t i = 0; i < xsl.n[0]; ++i)
    for (int32_t j = 0; j < xsl.n[1]; ++j) {
      SCOPED_TRACE(testing::Message() << i << " " << j);
      const int32_t at[3] = {i, j, 0};
      const xs* ray = xsl_find_line(at, 2);
      ASSERT_NE(ray, nullptr);
      xs* want = surface_ray(i * 10 + j, (i + j) % 3 != 0);
      if (i == 3 && j == 3) want->uv[1] = XS_NO_UV;
      EXPECT_TRUE(xs_equal(ray, want));
      ASSERT_NE(ray->tind, nullptr);
      EXPECT_EQ(ray->tind[1], want->tind[1]);
      EXPECT_TRUE(xs_has_uv(ray));
      EXPECT_EQ(ray->uv == nullptr, (i + j) % 3 != 0);
      for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(xs_uv(ray, k), want->uv[k]) << k;
      xs_destroy(want);
    }
  EXPECT_EQ(save(), written);
}

// The stream's Adler-32 wrong (every ray reads well, only the stream's
// end shows the damage): the load fails and the stream counts as refused,
// so the file's reader fails too.
TEST_F(SparseXStackRead, DamagedStreamFailsTheLoad) {
  build_grid(8, 8, 1, 0);
  xs_format = 2;
  for (int32_t i = 0; i < xsl.n[0]; ++i)
    for (int32_t j = 0; j < xsl.n[1]; ++j) {
      const int32_t at[3] = {i, j, 0};
      xsl_add_line(at, 2, surface_ray(i * 10 + j, false));
    }
  const std::string written = save();
  ASSERT_GT(written.size(), 64u);
  ASSERT_TRUE(load());
  // The block ends the file; its stream's Adler-32 is its last 4 bytes.
  std::string wrong_check = written;
  wrong_check.back() = static_cast<char>(wrong_check.back() ^ 0x10);
  put_file(wrong_check);
  const int64_t refused = zstream_refused_count();
  EXPECT_FALSE(load());
  EXPECT_EQ(zstream_refused_count() - refused, 1);
  put_file(written);
  EXPECT_TRUE(load());
}

}  // namespace
