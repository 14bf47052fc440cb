// The coordinate stack: lines, sparse rays and the level raise.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/blockfile/b_IO_utils.h"
#include "common/mesh/3d_sw_mgeo.h"
#include "common/runtime/m_alloc.h"
#include "mesh/mesh_fixture.h"

namespace {

using meshtest::MeshTest;

class SparseXStack : public MeshTest {};

xs* make_ray(std::initializer_list<double> crossings) {
  xs* ray = static_cast<xs*>(m_calloc(1, sizeof(xs), mem__sparse_x_stack__x_stacks));
  ray->n = static_cast<int32_t>(crossings.size());
  m_alloc_array_8(static_cast<uint32_t>(ray->n), &ray->x, mem__sparse_x_stack__x_stacks_x);
  int i = 0;
  for (double c : crossings) ray->x[i++] = c;
  return ray;
}

TEST_F(SparseXStack, LinesAreEquallySpacedInsideBaseIntervals) {
  nBase[0] = 2;
  nBase[1] = nBase[2] = 1;
  MaxLevel = 2;
  ASSERT_EQ(alloc_base_mesh(), 1);
  const double planes[3] = {0.0, 1.0, 3.0};
  for (int i = 0; i < 3; ++i) BasePlanes[0][i] = planes[i];
  BasePlanes[1][1] = BasePlanes[2][1] = 1.0;
  xsl.level = 2;
  ASSERT_EQ(xsl.BuildLines(), 1);
  ASSERT_EQ(xsl.n[0], 9);
  const double want[9] = {0, 0.25, 0.5, 0.75, 1.0, 1.5, 2.0, 2.5, 3.0};
  for (int i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(xsl.H[0][i], want[i]) << i;
  EXPECT_DOUBLE_EQ(xsl.step[0], 0.25);
}

TEST_F(SparseXStack, StoreFindAndEmptyMark) {
  build_grid(2, 2, 2, 1);
  const int32_t at[3] = {0, 3, 1};  // the x ray through y line 3, z line 1
  xs* none = nullptr;
  EXPECT_EQ(xsl_get_line(at, 0, &none), 0);
  xsl_add_line(at, 0, nullptr);  // a ray known to have no crossings
  EXPECT_EQ(xsl_find_line(at, 0), nullptr);
  EXPECT_EQ(xsl_get_line(at, 0, &none), 1);
  EXPECT_EQ(none, nullptr);

  xs* ray = make_ray({0.3, 1.7});
  xsl_add_line(at, 0, ray);
  EXPECT_EQ(xsl_find_line(at, 0), ray);
  // Columns stay sorted whatever the insertion order.
  const int32_t before[3] = {0, 3, 0};
  xsl_add_line(before, 0, make_ray({0.1, 0.2}));
  SXRow* row = xsl.sparse[0][3];
  ASSERT_EQ(row->m, 2);
  EXPECT_EQ(row->numbers[0], 0);
  EXPECT_EQ(row->numbers[1], 1);
  EXPECT_EQ(xsl_find_line(at, 0), ray);
}

// Keeping fewer geometries than the table holds frees the dropped
// geometries' rays and rows and leaves the kept ones' as they were, with
// geometry 0 active; keeping as many or more changes nothing.
TEST_F(SparseXStack, KeptGeometriesKeepTheirLinesAndDroppedOnesLoseThem) {
  build_grid(2, 2, 2, 1);
  free_geometries_table();
  ASSERT_EQ(alloc_geometries(3, mem__3d_sw_mgeo__Geometries_pGeom), 1);
  const int32_t at[3] = {0, 3, 1};
  xs* rays[3];
  for (int32_t g = 0; g < 3; ++g) {
    ASSERT_EQ(xsl_activate_geometry(g), 1);
    rays[g] = make_ray({0.25 + g, 1.5});
    xsl_add_line(at, 0, rays[g]);
  }
  ASSERT_NE(Geometries.pGeom[2].sparse[0], nullptr);
  keep_geometries(3);
  keep_geometries(5);
  ASSERT_EQ(Geometries.count, 3);
  keep_geometries(1);
  EXPECT_EQ(Geometries.count, 1);
  EXPECT_EQ(Geometries.current, 0);
  EXPECT_EQ(xsl_find_line(at, 0), rays[0]);
  for (int32_t g = 1; g < 3; ++g) {
    for (int a = 0; a < 3; ++a) {
      EXPECT_EQ(Geometries.pGeom[g].sparse[a], nullptr) << g << " " << a;
      EXPECT_EQ(Geometries.pGeom[g].dense[a], nullptr) << g << " " << a;
    }
  }
}

TEST_F(SparseXStack, RaiseLevelFromOneToThree) {
  build_grid(2, 2, 2, 1);
  ASSERT_EQ(split_brick(base_brick(1, 1, 1)), 1);
  const int32_t at[3] = {0, 2, 3};  // y line 2, z line 3 of level 1
  xs* ray = make_ray({0.5, 1.25});
  xsl_add_line(at, 0, ray);
  const double old_lines[5] = {0, 0.5, 1, 1.5, 2};
  ASSERT_EQ(xsl.IncreaseLevel(3), 1);
  EXPECT_EQ(xsl.level, 3);
  EXPECT_EQ(MaxLevel, 3);
  ASSERT_EQ(xsl.n[1], 17);
  for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(xsl.H[0][4 * i], old_lines[i]);
  EXPECT_DOUBLE_EQ(xsl.H[0][1], 0.125);
  const int32_t moved[3] = {0, 8, 12};
  EXPECT_EQ(xsl_find_line(moved, 0), ray);
  for (int k = 9; k <= 11; ++k) EXPECT_EQ(xsl.sparse[0][k], nullptr) << k;
  EXPECT_EQ(xsl.sparse[0][8]->numbers[0], 12);
  // Leaf positions follow the finer grid: child 7 of (1,1,1) sits at 12 units.
  const BRICK& child = base_brick(1, 1, 1)->next[7];
  EXPECT_EQ(child.ix, 12);
  EXPECT_EQ(base_brick(1, 0, 0)->ix, 8);
  // The refined brick itself moves to the finer grid as well.
  EXPECT_EQ(base_brick(1, 1, 1)->iy, 8);
  EXPECT_EQ(base_brick(1, 1, 1)->iz, base_brick(1, 1, 1)->next[0].iz);
  EXPECT_NE(log().find("Increasing xsl... current level=1, new level=3... OK\n"), std::string::npos);
}

void silent(const char*) {}

// Fails each heap request of a level raise in turn: the raise either
// succeeds with the rays moved, or fails and leaves the stack empty (all
// rows released by the counts they were made with; the sanitizer build
// checks that nothing is read past a row array or leaked).
TEST_F(SparseXStack, EveryAllocationFailureOfALevelRaiseLeavesAnEmptyStack) {
  int failures = 0, successes = 0;
  for (int32_t k = 0; k < 16; ++k) {
    SCOPED_TRACE(k);
    mesh_reset();
    build_grid(2, 3, 1, 1);
    const int32_t at[3] = {1, 2, 1};
    for (int a = 0; a < 3; ++a) xsl_add_line(at, a, make_ray({0.25, 0.75}));
    m_alloc_set_error_sink(silent);
    m_alloc_fail_after(k);
    const int raised = xsl.IncreaseLevel(3);
    m_alloc_fail_after(-1);
    m_alloc_set_error_sink(nullptr);
    if (raised == 1) {
      ++successes;
      const int32_t moved[3] = {4, 8, 4};
      for (int a = 0; a < 3; ++a) EXPECT_NE(xsl_find_line(moved, a), nullptr) << "axis " << a;
      continue;
    }
    ++failures;
    EXPECT_EQ(xsl.level, 0);
    for (int a = 0; a < 3; ++a) {
      EXPECT_EQ(xsl.n[a], 0);
      EXPECT_EQ(xsl.H[a], nullptr);
      EXPECT_EQ(Geometries.pGeom[0].sparse[a], nullptr);
    }
    EXPECT_NE(log().find("ERROR: sparse_x_stack("), std::string::npos);
  }
  EXPECT_GT(failures, 3);  // the three line arrays and the row arrays
  EXPECT_GT(successes, 0);
}

// Block 121 in each x-stack format, read back into a stack of the other
// format: the file's format wins, format 1 carries no triangles, and the
// empty mark (-1) and the nothing-stored slot (0) come back as they went.
TEST_F(SparseXStack, BlockRoundTripKeepsFormatMarksAndNullSlots) {
  char tmpl[] = "/tmp/qv_xstack_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string path = std::string(tmpl) + "/x.cpt";
  for (int32_t format : {1, 2}) {
    SCOPED_TRACE(format);
    mesh_reset();
    build_grid(2, 1, 1, 1);
    xs_format = format;
    const int32_t ray_at[3] = {0, 0, 0}, mark_at[3] = {0, 1, 0}, none_at[3] = {0, 2, 0};
    xs* ray = make_ray({0.25, 0.75});
    if (format == 2) {
      m_alloc_array_4a(2u, &ray->tind, mem__sparse_x_stack__x_stacks_tind);
      m_alloc_array_8(4u, &ray->uv, mem__sparse_x_stack__x_stacks_uv);
      ray->tind[1] = 9;
    }
    xsl_add_line(ray_at, 0, ray);
    xsl_add_line(mark_at, 0, nullptr);
    ASSERT_EQ(xsl.SetRay(none_at, 0, SRaySlot::none()), 1);
    {
      CFldFile f;
      ASSERT_EQ(f.Open(path.c_str(), "wb"), 1);
      const int16_t code = 5;
      ASSERT_EQ(f.shrt_write(&code, 1), 1);
      ASSERT_TRUE(xsl.Save(&f));
      f.Close();
    }
    xsl.Clear();
    xs_format = 3 - format;
    CFldFile f;
    ASSERT_EQ(f.Open(path.c_str(), "rb"), 1);
    ASSERT_EQ(f.ReadFormatCode(), 5);
    ASSERT_TRUE(xsl.Load(&f, 2));
    f.Close();
    EXPECT_EQ(xs_format, format);
    EXPECT_EQ(xsl.level, 1);
    const xs* back = xsl_find_line(ray_at, 0);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->n, 2);
    EXPECT_EQ(back->x[1], 0.75);
    if (format == 1) {
      EXPECT_EQ(back->tind, nullptr);
      EXPECT_EQ(back->uv, nullptr);
    } else {
      ASSERT_NE(back->tind, nullptr);
      EXPECT_EQ(back->tind[1], 9);
    }
    for (const int32_t* at : {mark_at, none_at}) {
      xs* found = reinterpret_cast<xs*>(1);
      EXPECT_EQ(xsl_get_line(at, 0, &found), 1);  // present in its row, with no ray
      EXPECT_EQ(found, nullptr);
    }
    EXPECT_TRUE(xsl.sparse[0][1]->values[0].is_empty_mark());
    EXPECT_TRUE(xsl.sparse[0][2]->values[0].is_none());
  }
  std::filesystem::remove_all(tmpl);
}

// A ray of format 2 whose crossings, triangles and (u, v) derive from `seed`.
xs* make_surface_ray(int32_t seed) {
  xs* ray = make_ray({0.1 * seed, 0.1 * seed + 0.05});
  m_alloc_array_4a(2u, &ray->tind, mem__sparse_x_stack__x_stacks_tind);
  m_alloc_array_8(4u, &ray->uv, mem__sparse_x_stack__x_stacks_uv);
  for (int32_t i = 0; i < 2; ++i) {
    ray->tind[i] = seed + i;
    ray->uv[2 * i] = 0.5 * seed;
    ray->uv[2 * i + 1] = -1.0 * i;
  }
  return ray;
}

// The z rays of a 16 x 16 grid (289 of them) read back from block 121 take
// a few heap blocks between them, not four allocations each: the load
// passes with the 120th allocation failing. A ray in the blocks can be
// dropped, edited and replaced as a heap ray can, and the blocks go with
// the geometry's rows.
TEST_F(SparseXStack, RaysReadFromAFileLieInBlocks) {
  char tmpl[] = "/tmp/qv_xblocks_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string path = std::string(tmpl) + "/x.cpt";
  build_grid(16, 16, 1, 0);
  xs_format = 2;
  for (int32_t i = 0; i < xsl.n[0]; ++i)
    for (int32_t j = 0; j < xsl.n[1]; ++j) {
      const int32_t at[3] = {i, j, 0};
      xsl_add_line(at, 2, make_surface_ray(i * 100 + j));
    }
  {
    CFldFile f;
    ASSERT_EQ(f.Open(path.c_str(), "wb"), 1);
    const int16_t code = 5;
    ASSERT_EQ(f.shrt_write(&code, 1), 1);
    ASSERT_TRUE(xsl.Save(&f));
    f.Close();
  }
  xsl.Clear();
  EXPECT_EQ(xs_block_bytes(0), 0u);
  CFldFile f;
  ASSERT_EQ(f.Open(path.c_str(), "rb"), 1);
  ASSERT_EQ(f.ReadFormatCode(), 5);
  m_alloc_set_error_sink(silent);
  m_alloc_fail_after(120);
  const bool loaded = xsl.Load(&f, 2);
  m_alloc_fail_after(-1);
  m_alloc_set_error_sink(nullptr);
  f.Close();
  std::filesystem::remove_all(tmpl);
  ASSERT_TRUE(loaded);
  EXPECT_GT(xs_block_bytes(0), 0u);
  for (int32_t i = 0; i < xsl.n[0]; ++i)
    for (int32_t j = 0; j < xsl.n[1]; ++j) {
      const int32_t at[3] = {i, j, 0};
      const xs* ray = xsl_find_line(at, 2);
      ASSERT_NE(ray, nullptr) << i << " " << j;
      xs* want = make_surface_ray(i * 100 + j);
      EXPECT_TRUE(xs_equal(ray, want));
      EXPECT_EQ(ray->in_blocks, XS_RECORD_IN_BLOCKS | XS_ARRAYS_IN_BLOCKS);
      EXPECT_EQ(std::memcmp(ray->tind, want->tind, 2 * sizeof(int32_t)), 0);
      EXPECT_EQ(std::memcmp(ray->uv, want->uv, 4 * sizeof(double)), 0);
      xs_destroy(want);
    }

  // As the corrections do: new heap arrays in a ray of the blocks, and a
  // ray of the blocks replaced by a heap ray and destroyed.
  const int32_t edited_at[3] = {3, 4, 0}, replaced_at[3] = {5, 6, 0};
  xs* edited = xsl_find_line(edited_at, 2);
  xs_free(edited);
  EXPECT_EQ(edited->in_blocks, XS_RECORD_IN_BLOCKS);
  ASSERT_EQ(m_alloc_array_8(1u, &edited->x, mem__sparse_x_stack__x_stacks_x), 1);
  edited->x[0] = 0.125;
  edited->n = 1;
  xs* replaced = xsl_find_line(replaced_at, 2);
  xsl_add_line(replaced_at, 2, make_ray({0.5}));
  xs_destroy(replaced);
  EXPECT_DOUBLE_EQ(xsl_find_line(edited_at, 2)->x[0], 0.125);
  EXPECT_DOUBLE_EQ(xsl_find_line(replaced_at, 2)->x[0], 0.5);
  free_sparse_rows(0);
  EXPECT_EQ(xs_block_bytes(0), 0u);
  EXPECT_EQ(geometry_entry(0)->sparse[2], nullptr);
}

// Block 121 of one z ray at (0, 0) holding `ray`, as bytes.
std::string block_with_ray(const std::string& path, xs* ray) {
  const int32_t at[3] = {0, 0, 0};
  xsl_add_line(at, 2, ray);
  {
    CFldFile f;
    if (f.Open(path.c_str(), "wb") != 1) return {};
    const int16_t code = 5;
    f.shrt_write(&code, 1);
    if (!xsl.Save(&f)) return {};
    f.Close();
  }
  std::string bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, got);
    std::fclose(f);
  }
  return bytes;
}

// A ray whose crossings all lie on planes' triangles keeps no (u, v) array:
// it reads as the no-parameter mark wherever the pairs are asked for, is
// written to block 121 exactly as a ray holding the mark in an array, and a
// copy keeps its triangles and the mark; freeing its arrays drops the mark.
TEST_F(SparseXStack, PlaneRaysKeepNoUvArrayAndReadAsTheMark) {
  char tmpl[] = "/tmp/qv_xuv_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string path = std::string(tmpl) + "/x.cpt";
  build_grid(1, 1, 1, 0);
  xs_format = 2;
  auto fill = [](xs* ray) {
    ray->x[0] = 0.25;
    ray->x[1] = 0.75;
    ray->tind[0] = 4;
    ray->tind[1] = 7;
  };
  xs* marked = xs_new_in_blocks(0, 2, true, true);
  ASSERT_NE(marked, nullptr);
  fill(marked);
  EXPECT_EQ(marked->uv, nullptr);
  EXPECT_TRUE(xs_has_uv(marked));
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(xs_uv(marked, i), XS_NO_UV) << i;
  xs* explicit_uv = xs_new_in_blocks(0, 2, true);
  ASSERT_NE(explicit_uv, nullptr);
  ASSERT_NE(explicit_uv->uv, nullptr);
  EXPECT_FALSE((explicit_uv->in_blocks & XS_UV_ALL_NONE) != 0);
  fill(explicit_uv);
  for (int32_t i = 0; i < 4; ++i) explicit_uv->uv[i] = XS_NO_UV;
  // The mark saves the 16 bytes per crossing of the pairs.
  EXPECT_EQ(reinterpret_cast<char*>(explicit_uv) - reinterpret_cast<char*>(marked),
            static_cast<std::ptrdiff_t>(sizeof(xs) + 2 * 8 + 8));

  const std::string with_mark = block_with_ray(path, marked);
  const std::string with_array = block_with_ray(path, explicit_uv);
  std::filesystem::remove_all(tmpl);
  ASSERT_FALSE(with_mark.empty());
  EXPECT_EQ(with_mark, with_array);

  xs copy{};
  ASSERT_EQ(xs_copy(&copy, marked), 1);
  EXPECT_TRUE(xs_equal(&copy, marked));
  ASSERT_NE(copy.tind, nullptr);
  EXPECT_EQ(copy.tind[1], 7);
  EXPECT_EQ(copy.uv, nullptr);
  EXPECT_TRUE(xs_has_uv(&copy));
  xs_free(&copy);
  xs_free(marked);
  EXPECT_FALSE(xs_has_uv(marked));
  // a ray with an array keeps its own pairs
  EXPECT_EQ(xs_uv(explicit_uv, 3), XS_NO_UV);
  explicit_uv->uv[3] = 0.5;
  EXPECT_EQ(xs_uv(explicit_uv, 3), 0.5);
}

// Rays of a long run of new rays take blocks a helper thread made ready
// ahead of them: every ray keeps what was written into it, the blocks hold
// as many bytes as without the helper, and freeing the rows gives every
// block back. (The first round leaves the spare block that the later two
// start from.)
TEST_F(SparseXStack, RaysInBlocksMadeReadyAheadKeepTheirCrossings) {
  build_grid(1, 1, 1, 0);
  constexpr int32_t kRays = 6000, kCrossings = 500;  // about 24 MB: blocks of 4 MiB
  const auto crossing = [](int32_t r, int32_t i) { return r + 1e-3 * i; };
  std::vector<uint64_t> bytes;
  for (const bool ahead : {false, true, false}) {
    SCOPED_TRACE(ahead ? "made ready ahead" : "faulted in as filled");
    xs_blocks_ahead(0, ahead);
    std::vector<xs*> rays;
    for (int32_t r = 0; r < kRays; ++r) {
      xs* ray = xs_new_in_blocks(0, kCrossings, false);
      ASSERT_NE(ray, nullptr);
      for (int32_t i = 0; i < kCrossings; ++i) ray->x[i] = crossing(r, i);
      rays.push_back(ray);
    }
    xs_blocks_ahead(0, false);
    int32_t changed = 0;
    for (int32_t r = 0; r < kRays; ++r)
      for (int32_t i = 0; i < kCrossings; ++i) changed += rays[static_cast<size_t>(r)]->x[i] != crossing(r, i);
    EXPECT_EQ(changed, 0);
    bytes.push_back(xs_block_bytes(0));
    free_sparse_rows(0);
    EXPECT_EQ(xs_block_bytes(0), 0u);
  }
  EXPECT_GT(bytes[1], uint64_t{kRays} * kCrossings * 8);
  EXPECT_EQ(bytes[1], bytes[2]);
}

// A full row (a ray on every line from its first) and a row with gaps find
// every column they hold and none they do not.
TEST_F(SparseXStack, FullAndGappedRowsFindTheirColumns) {
  build_grid(1, 8, 8, 0);  // x rays: rows over 9 y lines, 9 z columns
  for (const int32_t row : {3, 5}) {
    const bool gaps = row == 5;
    SCOPED_TRACE(gaps);
    std::vector<xs*> rays(9, nullptr);
    for (int32_t k = 2; k < 9; ++k) {
      if (gaps && (k == 4 || k == 5)) continue;
      const int32_t at[3] = {0, row, k};
      rays[static_cast<size_t>(k)] = make_ray({0.1 * k});
      xsl_add_line(at, 0, rays[static_cast<size_t>(k)]);
    }
    for (int32_t k = 0; k < 9; ++k) {
      const int32_t at[3] = {0, row, k};
      xs* found = nullptr;
      EXPECT_EQ(xsl_get_line(at, 0, &found), rays[static_cast<size_t>(k)] != nullptr ? 1 : 0) << k;
      EXPECT_EQ(found, rays[static_cast<size_t>(k)]) << k;
    }
  }
}

// A row keeps its columns sorted and every ray findable in any order of
// insertion, across the growths of its arrays, also with room made ahead
// (before the first ray or after a few, for all the rays or too few).
TEST_F(SparseXStack, RowsGrowInAnyInsertionOrder) {
  build_grid(1, 1, 40, 0);  // x rays: rows over y lines, 41 z columns
  std::vector<int32_t> ascending(41), descending(41), interleaved;
  for (int32_t k = 0; k <= 40; ++k) ascending[k] = k, descending[k] = 40 - k;
  for (int32_t k = 0; k <= 20; ++k) {
    interleaved.push_back(20 - k);
    if (k > 0) interleaved.push_back(20 + k);
  }
  struct SReserve {
    size_t after;  // rays set before the room is made
    int32_t extra;
  };
  const SReserve reserves[] = {{0, 0}, {0, 41}, {0, 10}, {5, 36}, {5, 3}};
  for (const auto& order : {ascending, descending, interleaved}) {
    for (const SReserve& reserve : reserves) {
      SCOPED_TRACE(testing::Message() << "order " << order[0] << ", room for " << reserve.extra << " after "
                                      << reserve.after);
      xsl.FreeSparse();
      for (size_t i = 0; i < order.size(); ++i) {
        if (i == reserve.after) {
          ASSERT_EQ(xsl.ReserveRow(0, 1, reserve.extra), 1);
        }
        const int32_t at[3] = {0, 1, order[i]};
        xsl_add_line(at, 0, make_ray({0.01 * order[i]}));
      }
      const SXRow* row = xsl.sparse[0][1];
      ASSERT_NE(row, nullptr);
      ASSERT_EQ(row->m, 41);
      EXPECT_GE(row->capacity, static_cast<int32_t>(reserve.after) + reserve.extra);
      for (int32_t k = 0; k <= 40; ++k) {
        EXPECT_EQ(row->numbers[k], k);
        const int32_t at[3] = {0, 1, k};
        const xs* ray = xsl_find_line(at, 0);
        ASSERT_NE(ray, nullptr) << k;
        EXPECT_DOUBLE_EQ(ray->x[0], 0.01 * k);
      }
    }
  }
}

// Room for no ray makes no row; a line outside the stack is refused.
TEST_F(SparseXStack, ReservingRoomNeedsALineOfTheStack) {
  build_grid(1, 1, 40, 0);
  EXPECT_EQ(xsl.ReserveRow(0, 1, 0), 1);
  EXPECT_TRUE(xsl.sparse[0] == nullptr || xsl.sparse[0][1] == nullptr);
  for (const int32_t line : {-1, xsl.n[1]}) EXPECT_EQ(xsl.ReserveRow(0, line, 4), 0) << line;
  ASSERT_EQ(xsl.ReserveRow(0, 1, 4), 1);
  ASSERT_NE(xsl.sparse[0][1], nullptr);
  EXPECT_EQ(xsl.sparse[0][1]->m, 0);
  const int32_t at[3] = {0, 1, 7};
  EXPECT_EQ(xsl_find_line(at, 0), nullptr);
}

TEST_F(SparseXStack, RaiseByOneStopsAtSeven) {
  build_grid(1, 1, 1, 7);
  EXPECT_EQ(xsl.IncreaseLevelByOne(), 1);
  EXPECT_EQ(xsl.level, 7);
  EXPECT_EQ(xsl.IncreaseLevel(9), 1);  // beyond the deepest level: nothing to do
  EXPECT_EQ(xsl.level, 7);
  EXPECT_TRUE(log().empty());
}

TEST_F(SparseXStack, DenseToSparseDropsEmptySlots) {
  build_grid(1, 1, 1, 0);
  SGeomEntry* e = geometry_entry(0);
  // Axis 2 (z rays): grid over x lines (c) and y lines... b = 0, c = 1.
  const int slots = xsl.n[0] * xsl.n[1];
  e->dense[2] = static_cast<SRaySlot*>(m_calloc(slots, sizeof(SRaySlot), mem__sparse_x_stack__x_stacks));
  e->dense[2][0] = SRaySlot::empty_mark();
  e->dense[2][3] = SRaySlot::of(make_ray({0.5}));
  xsl_activate_geometry(0);
  xsl.MakeSparse();
  EXPECT_EQ(e->dense[2], nullptr);
  EXPECT_EQ(xsl.sparse[2][0], nullptr);
  ASSERT_NE(xsl.sparse[2][1], nullptr);
  EXPECT_EQ(xsl.sparse[2][1]->m, 1);
  const int32_t at[3] = {1, 1, 0};
  ASSERT_NE(xsl_find_line(at, 2), nullptr);
  EXPECT_DOUBLE_EQ(xsl_find_line(at, 2)->x[0], 0.5);
}

TEST_F(SparseXStack, CopyAndEquality) {
  xs_format = 2;
  xs* a = make_ray({1.0, 2.0});
  m_alloc_array_4a(2u, &a->tind, mem__sparse_x_stack__tind);
  m_alloc_array_8(4u, &a->uv, mem__sparse_x_stack__uv);
  a->tind[1] = 7;
  xs b{};
  ASSERT_EQ(xs_copy(&b, a), 1);
  EXPECT_TRUE(xs_equal(a, &b));
  EXPECT_EQ(b.tind[1], 7);
  b.x[1] = 2.5;
  EXPECT_FALSE(xs_equal(a, &b));
  EXPECT_TRUE(xs_equal(nullptr, nullptr));
  EXPECT_FALSE(xs_equal(a, nullptr));
  xs empty{};
  xs zero{};
  ASSERT_EQ(xs_copy(&zero, &empty), 1);
  EXPECT_EQ(zero.x, nullptr);
  xs_free(&b);
  EXPECT_EQ(b.n, 0);
  xs_free(nullptr);
  xs_destroy(a);
}

TEST_F(SparseXStack, MaxLevelFromSettings) {
  int32_t I_arr[100] = {};
  I_arr[20] = 2;
  I_arr[14] = 3;
  EXPECT_EQ(get_max_xsl_level(I_arr, 1), 4);
  EXPECT_EQ(get_max_xsl_level(I_arr, 6), 7);
}

// The size the mesh generator logs: 72 for the record, 8 per grid line, per
// sparse row 12 + 8 per entry, per dense grid 4 per slot, per ray 16 + 8
// per crossing; marks of empty rays hold no ray.
TEST_F(SparseXStack, MemorySizeCountsRowsGridsRaysAndLines) {
  build_grid(2, 2, 2, 1);  // five lines per axis
  const uint32_t lines = 3 * 5 * 8;
  EXPECT_EQ(xsl.GetMemSize(), 72 + lines);
  const int32_t ray_at[3] = {0, 3, 1}, mark_at[3] = {0, 3, 0};
  xsl_add_line(ray_at, 0, make_ray({0.3, 1.7}));
  xsl_add_line(mark_at, 0, nullptr);
  const uint32_t row = 12 + 2 * 8 + (16 + 2 * 8);
  EXPECT_EQ(xsl.GetMemSize(), 72 + lines + row);
  SGeomEntry* e = geometry_entry(0);
  e->dense[2] = static_cast<SRaySlot*>(m_calloc(25, sizeof(SRaySlot), mem__sparse_x_stack__x_stacks));
  e->dense[2][0] = SRaySlot::empty_mark();
  e->dense[2][7] = SRaySlot::of(make_ray({0.5}));
  xsl_activate_geometry(0);
  EXPECT_EQ(xsl.GetMemSize(), 72 + lines + row + 25 * 4 + (16 + 8));
  EXPECT_EQ(Geometries.current, 0);
  free_sparse_rows(0);
  free_dense_grids(0);
  free_geometries_table();
  xsl_activate_geometry(0);
  EXPECT_EQ(xsl.GetMemSize(), 72 + lines) << "no geometry: the record and the lines";
}


// Before the mesh is stored only the rays through corners of cut leaves
// stay: base brick (0, 0, 0) of a 2 x 2 x 2 grid at level 1 is the only cut
// one, its corners lie on lines 0 and 2 of every axis.
TEST_F(SparseXStack, UnusedRaysAreDroppedAndEmptiedRowsFreed) {
  build_grid(2, 2, 2, 1);
  for (int32_t i = 0; i < 8; ++i) BaseBricks[i].state = BRICK_FLUID;
  base_brick(0, 0, 0)->state = BRICK_PARTIAL;
  base_brick(1, 1, 1)->state = BRICK_SOLID;
  // x rays: rows are y lines, columns z lines
  const int32_t kept[3] = {0, 2, 2}, off_corner[3] = {0, 2, 3}, mark[3] = {0, 0, 0}, far[3] = {0, 4, 4};
  xsl_add_line(kept, 0, make_ray({0.2}));
  xsl_add_line(off_corner, 0, make_ray({0.2}));
  xsl_add_line(mark, 0, nullptr);  // an empty ray at a corner goes too
  xsl_add_line(far, 0, make_ray({0.2, 0.4}));
  // y rays: rows are z lines, columns x lines; nothing to drop in row 0
  const int32_t y_kept[3] = {2, 0, 0};
  xsl_add_line(y_kept, 1, make_ray({0.7}));
  const int32_t* numbers_before = xsl.sparse[1][0]->numbers;
  xsl.FreeUnused();
  EXPECT_NE(log().find("Free unused xsl memory... 3 X_STACKs free. OK.\n"), std::string::npos) << log();
  ASSERT_NE(xsl.sparse[0][2], nullptr);
  EXPECT_EQ(xsl.sparse[0][2]->m, 1);
  EXPECT_EQ(xsl_find_line(kept, 0)->x[0], 0.2);
  EXPECT_EQ(xsl.sparse[0][0], nullptr) << "the row of the mark only";
  EXPECT_EQ(xsl.sparse[0][4], nullptr);
  ASSERT_NE(xsl.sparse[1][0], nullptr);
  EXPECT_EQ(xsl.sparse[1][0]->numbers, numbers_before) << "a row with nothing dropped is left as it was";
  EXPECT_NE(xsl_find_line(y_kept, 1), nullptr);
  EXPECT_EQ(Geometries.current, 0);

  base_brick(0, 0, 0)->state = BRICK_FLUID;  // no cut leaf: every ray goes
  xsl.FreeUnused();
  EXPECT_EQ(xsl.sparse[0][2], nullptr);
  EXPECT_EQ(xsl.sparse[1][0], nullptr);
}

}  // namespace
