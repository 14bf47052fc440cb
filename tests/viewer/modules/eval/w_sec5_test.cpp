// Cut plots on the fixture cube (T = 300 + 10x + 20y + 30z): the band
// areas of an interpolated and of a cell-valued fill, the isolines and
// their labels, geometry only, portions, and the requests the builder
// must refuse or survive.
#include "viewer/eval/w_sec5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "loaded_cube_in_process.h"
#include "model_walls.h"
#include "common/geometry/v_triang_func.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_msh_rfd_bcf.h"
#include "common/results/b_io_2005.h"
#include "common/runtime/m_alloc.h"
#include "viewer/eval/near_wall.h"
#include "viewer/eval/w_sec_lst.h"
#include "thermal_layer.h"
#include "viewer/load/VisualizationParameter.h"
#include "viewer/load/visualizationparameters.h"
#include "viewer/load/c_bl_data.h"

namespace {

const char16_t kTemperature[] = u"F29A5B7A-DC60-4d0a-91F3-B3E0A073A6D9";
// The records hold single-precision corners: areas and values carry their
// rounding.
constexpr double kAreaTol = 1e-7, kValueTol = 2e-6;

double tri_area(const float* a, const float* b, const float* c) {
  const double u[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
  const double v[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
  const double x = u[1] * v[2] - u[2] * v[1], y = u[2] * v[0] - u[0] * v[2], z = u[0] * v[1] - u[1] * v[0];
  return 0.5 * std::sqrt(x * x + y * y + z * z);
}

double poly_area(const float* p, int32_t n) {
  double s = 0;
  for (int32_t i = 1; i + 1 < n; ++i) s += tri_area(p, p + 3 * i, p + 3 * (i + 1));
  return s;
}

// The area a band record holds in its whole lists.
double whole_area(const SECTION_PORTION& r) {
  double s = 0;
  for (int32_t i = 0; i < r.whole_triangles.count; ++i) s += poly_area(block_list_floats(r.whole_triangles, i, 9), 3);
  for (int32_t i = 0; i < r.whole_quads.count; ++i) s += poly_area(block_list_floats(r.whole_quads, i, 12), 4);
  for (int32_t i = 0; i < r.whole_polygons.count; ++i) {
    const WHOLE_POLYGON* w = block_list_at<WHOLE_POLYGON>(r.whole_polygons, i);
    s += poly_area(w->poly, w->vertex_count);
  }
  return s;
}

double portion_area(const SECTION_PORTION& r) {
  double s = 0;
  const auto* t = static_cast<const float*>(r.triangles.items);
  for (int32_t i = 0; i < r.triangles.count; ++i) s += poly_area(t + 9 * i, 3);
  const auto* q = static_cast<const float*>(r.quads.items);
  for (int32_t i = 0; i < r.quads.count; ++i) s += poly_area(q + 12 * i, 4);
  return s;
}

struct SPlot {
  std::vector<double> bands;    // area per record 0..N
  std::vector<double> iso;      // length per caller record
  std::vector<int32_t> labels;  // labels per caller record
  int32_t portions = 0;
};

class SectionPlot : public evaltest::CubeInProcess {
 protected:
  void SetUp() override {
    evaltest::CubeInProcess::SetUp();
    const float tri[2][9] = {{0, 0, 0.45f, 1, 0, 0.45f, 1, 1, 0.45f}, {0, 0, 0.45f, 1, 1, 0.45f, 0, 1, 0.45f}};
    for (int k = 0; k < 2; ++k) {
      PLOT_TRIANGLE& t = triangles_[k];
      t = PLOT_TRIANGLE{};
      for (int i = 0; i < 9; ++i) t.corners[i] = tri[k][i];
      t.vertex_normals[2] = 1;
      t.normal_mode = 1;
    }
  }
  void TearDown() override {
    FreeCoordinates();
    evaltest::CubeInProcess::TearDown();
  }

  SECTION_COORDINATES Request() {
    SECTION_COORDINATES r{};
    r.section_kind = 1;
    r.body_filter = -1;
    r.triangle_count = 2;
    r.plot_triangles = triangles_;
    r.keep_normals = 1;
    r.interpolate = 1;
    r.profile_scale = 0.1;
    r.fill_on = 1;
    r.fill_levels = 3;
    r.fill_param = kTemperature;
    r.fill_min = 322.5;
    r.fill_max = 334.5;
    r.iso_param = kTemperature;
    r.clip_to_box = 1;
    const double box[6] = {0.3, 0.7, 0.3, 0.7, 0, 1};
    for (int i = 0; i < 6; ++i) r.box[i] = box[i];
    return r;
  }

  // Portions until finished; areas summed over the portions and the
  // request's band records.
  SPlot Run(SECTION_COORDINATES* r) {
    SPlot out;
    const int32_t n = r->geometry_only ? 1 : r->fill_levels + 1;
    out.bands.assign(size_t(n), 0.0);
    if (r->iso_on) {
      out.iso.assign(size_t(r->iso_levels + 1), 0.0);
      out.labels.assign(size_t(r->iso_levels + 1), 0);
    }
    int32_t finished = 0;
    while (!finished) {
      double progress = -1;
      SECTION_PORTION* bands = nullptr;
      ISOLINE_PORTION* iso = nullptr;
      EXPECT_EQ(GetPortion(&progress, &bands, &iso, &finished), 1);
      ++out.portions;
      if (out.portions > 100000) break;
      if (bands != nullptr)
        for (int32_t i = 0; i < n; ++i) out.bands[size_t(i)] += portion_area(bands[i]);
      if (iso != nullptr)
        for (size_t j = 0; j < out.iso.size(); ++j) {
          const auto* p = static_cast<const float*>(iso[j].points.items);
          for (int32_t s = 0; s + 1 < iso[j].point_count; s += 2) {
            const float* a = p + 3 * s;
            const float* b = a + 3;
            out.iso[j] += std::sqrt(double(b[0] - a[0]) * (b[0] - a[0]) + double(b[1] - a[1]) * (b[1] - a[1]) +
                                    double(b[2] - a[2]) * (b[2] - a[2]));
          }
          out.labels[j] += iso[j].label_count;
        }
    }
    if (r->band_records != nullptr)
      for (int32_t i = 0; i < n; ++i) out.bands[size_t(i)] += whole_area(r->band_records[i]);
    return out;
  }

  PLOT_TRIANGLE triangles_[2];
};

TEST_F(SectionPlot, InterpolatedFillBandAreasAndFoundRange) {
  SECTION_COORDINATES r = Request();
  r.iso_on = 1;
  r.iso_levels = 3;
  r.iso_min = 322.5;
  r.iso_max = 334.5;
  ASSERT_EQ(SetCoordinates(&r), 1);
  EXPECT_NEAR(r.fill_found_min, 322.5, kValueTol);
  EXPECT_NEAR(r.fill_found_max, 334.5, kValueTol);
  // The caller keeps its isoline scale; the state holds the widened one.
  EXPECT_EQ(r.iso_levels, 3);
  EXPECT_EQ(r.iso_min, 322.5);
  EXPECT_EQ(SectionBuilder.req.iso_levels, 5);
  EXPECT_NEAR(SectionBuilder.req.iso_min, 318.5, 1e-12);
  EXPECT_NEAR(SectionBuilder.req.iso_max, 338.5, 1e-12);
  const SPlot plot = Run(&r);
  ASSERT_EQ(plot.bands.size(), 4u);
  EXPECT_NEAR(plot.bands[0], 0.04, kAreaTol);
  EXPECT_NEAR(plot.bands[1], 0.08, kAreaTol);
  EXPECT_NEAR(plot.bands[2], 0.04, kAreaTol);
  EXPECT_NEAR(plot.bands[3], 0.0, 1e-12);
  ASSERT_EQ(plot.iso.size(), 4u);
  EXPECT_NEAR(plot.iso[0], 0.0, 1e-7);
  EXPECT_NEAR(plot.iso[1], 0.4472136, 1e-6);
  EXPECT_NEAR(plot.iso[2], 0.4472136, 1e-6);
  EXPECT_NEAR(plot.iso[3], 0.0, 1e-7);
}

TEST_F(SectionPlot, IsolineLabelsAtMostTwoPerLine) {
  SECTION_COORDINATES r = Request();
  r.fill_on = 0;
  r.iso_on = 1;
  r.iso_levels = 3;
  r.iso_min = 322.5;
  r.iso_max = 334.5;
  r.iso_labels = 1;
  const double box[6] = {0, 1, 0, 1, 0, 1};
  for (int i = 0; i < 6; ++i) r.box[i] = box[i];
  ASSERT_EQ(SetCoordinates(&r), 1);
  const SPlot plot = Run(&r);
  for (int32_t n : plot.labels) EXPECT_LE(n, 2);
  int32_t total = 0;
  for (int32_t n : plot.labels) total += n;
  EXPECT_GT(total, 0);
}

TEST_F(SectionPlot, CellValuesFillWholeBands) {
  SECTION_COORDINATES r = Request();
  r.interpolate = 0;
  ASSERT_EQ(SetCoordinates(&r), 1);
  EXPECT_NEAR(r.fill_found_min, 322.5, kValueTol);
  EXPECT_NEAR(r.fill_found_max, 330.0, kValueTol);
  const SPlot plot = Run(&r);
  EXPECT_NEAR(plot.bands[0], 0.08, kAreaTol);
  EXPECT_NEAR(plot.bands[1], 0.08, kAreaTol);
  EXPECT_NEAR(plot.bands[2], 0.0, 1e-12);
}

TEST_F(SectionPlot, GeometryOnlyIsOneRecord) {
  SECTION_COORDINATES r = Request();
  r.geometry_only = 1;
  r.fill_found_min = -7;
  ASSERT_EQ(SetCoordinates(&r), 1);
  ASSERT_NE(r.band_records, nullptr);
  EXPECT_EQ(r.band_records[0].level, 0.0);
  EXPECT_NEAR(whole_area(r.band_records[0]), 0.16, kAreaTol);
  EXPECT_EQ(r.fill_found_min, -7);  // no ranges are found
}

TEST_F(SectionPlot, ManyBandsOverManyPortionsGiveTheSameAreas) {
  // A finer mesh of the same field: 64 x 64 x 4 cells.
  FreeMemory();
  testsupport::SFieldSetup setup = testsupport::default_field();
  setup.cells[0] = setup.cells[1] = 64;
  const std::string field = testsupport::write_field_file((dir_ / "fine.fld").string(), setup);
  ASSERT_FALSE(field.empty());
  const std::u16string wide(field.begin(), field.end());
  ASSERT_EQ(LoadFlowField(wide.c_str()), 1);
  for (int32_t c = 0; c < nCells; ++c) Cells[c]->cv[0].subdomain->slot_T = testsupport::FIELD_SLOT_T;
  SECTION_COORDINATES r = Request();
  r.fill_levels = 256;
  // Inside the cells next to the domain's sides T is linear.
  const double box[6] = {0.25, 0.75, 0.25, 0.75, 0, 1};
  for (int i = 0; i < 6; ++i) r.box[i] = box[i];
  r.fill_min = 321;
  r.fill_max = 336;
  ASSERT_EQ(SetCoordinates(&r), 1);
  const SPlot plot = Run(&r);
  EXPECT_GT(plot.portions, 1);
  // The area of the section where T = 313.5 + 10x + 20y is at most t.
  auto below = [](double t) {
    double s = 0;
    const int n = 20000;
    for (int k = 0; k < n; ++k) {
      const double y = 0.25 + 0.5 * (k + 0.5) / n;
      s += 0.5 * std::clamp((t - 313.5 - 20 * y - 2.5) / 5, 0.0, 1.0) * 0.5 / n;
    }
    return s;
  };
  const double step = 15.0 / 256;
  for (int k = 0; k < 256; ++k) {
    const double lo = k == 0 ? 0.0 : below(321 + k * step), hi = k == 255 ? 0.25 : below(321 + (k + 1) * step);
    EXPECT_NEAR(plot.bands[size_t(k)], hi - lo, 1e-6) << k;
  }
  EXPECT_NEAR(plot.bands[256], 0.0, kAreaTol);
  // A call after the end returns empty records and the finished flag.
  int32_t finished = 0;
  double progress = 0;
  SECTION_PORTION* bands = nullptr;
  ISOLINE_PORTION* iso = nullptr;
  ASSERT_EQ(GetPortion(&progress, &bands, &iso, &finished), 1);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(progress, 1.0);
  EXPECT_EQ(bands[3].triangles.count + bands[3].quads.count, 0);
}

// Lines of a list in chain order.
std::vector<const MESH_LINE*> lines_of(const MESH_LINE_LIST* list) {
  std::vector<const MESH_LINE*> out;
  for (const MESH_LINE* l = list != nullptr ? list->first : nullptr; l != nullptr; l = l->next) out.push_back(l);
  return out;
}

double line_length(const MESH_LINE* l) {
  return std::sqrt(double(l->p2[0] - l->p1[0]) * (l->p2[0] - l->p1[0]) +
                   double(l->p2[1] - l->p1[1]) * (l->p2[1] - l->p1[1]) +
                   double(l->p2[2] - l->p1[2]) * (l->p2[2] - l->p1[2]));
}

TEST_F(SectionPlot, MeshLinesOfTheCutMergedAndOffset) {
  for (int offset = 0; offset < 2; ++offset) {
    SECTION_COORDINATES r = Request();
    r.fill_on = 0;
    r.mesh_lines = 1;
    r.offset_lines = offset;
    r.line_offset = 0.01f;
    ASSERT_EQ(SetCoordinates(&r), 1);
    ASSERT_NE(r.mesh_line_list, nullptr);
    const auto lines = lines_of(r.mesh_line_list);
    ASSERT_EQ(lines.size(), offset ? 4u : 2u);
    double total = 0;
    int above = 0, below = 0;
    for (const MESH_LINE* l : lines) {
      total += line_length(l);
      EXPECT_EQ(l->p1[2], l->p2[2]);
      if (std::fabs(l->p1[2] - 0.46f) < 1e-6) ++above;
      if (std::fabs(l->p1[2] - 0.44f) < 1e-6) ++below;
    }
    EXPECT_NEAR(total, offset ? 1.6 : 0.8, 1e-6);
    if (offset) {
      EXPECT_EQ(above, 2);
      EXPECT_EQ(below, 2);
    }
    EXPECT_EQ(lines_of(r.line_scratch_list).size(), 0u);
    FreeCoordinates();
  }
}

TEST(MeshLineList, MergesCollinearSegmentsAndKeepsTheBucketTail) {
  MESH_LINE_LIST list{};
  const double flat[6] = {0, 1, 0, 1, 0.5, 0.5};  // a flat z axis
  const double a[3] = {0, 0.5, 0.5}, b[3] = {0.25, 0.5, 0.5}, c[3] = {0.75, 0.5, 0.5}, d[3] = {0.25, 0.9, 0.5};
  EXPECT_EQ(mesh_line_add(&list, a, a, -1, flat), 0);  // no length: dropped
  ASSERT_EQ(mesh_line_add(&list, a, b, -1, flat), 1);
  ASSERT_EQ(mesh_line_add(&list, b, d, -1, flat), 1);  // another bucket
  ASSERT_EQ(mesh_line_add(&list, c, b, -1, flat), 1);  // continues a-b, reversed
  ASSERT_EQ(mesh_line_add(&list, b, a, -1, flat), 1);  // a duplicate
  const int32_t k = list.first->bucket_code + 1;
  mesh_line_merge_bucket(&list, k);
  auto lines = lines_of(&list);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NEAR(line_length(lines[0]), 0.75, 1e-6);
  EXPECT_NEAR(lines[0]->length, 0.75, 1e-6);
  // The next line of that bucket links behind what the merge kept.
  const double e[3] = {0.8, 0.5, 0.5}, f[3] = {0.9, 0.5, 0.5};
  ASSERT_EQ(mesh_line_add(&list, e, f, -1, flat), 1);
  lines = lines_of(&list);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1]->p1[0], 0.8f);
  mesh_line_clear(&list);
  EXPECT_EQ(list.first, nullptr);
}

// Merging all buckets at once leaves what merging them one by one leaves:
// the same lines in the same order, the same lengths, bucket tails and
// chain end. The segments lie on a coarse grid of a few lines so that many
// continue, repeat or fold back over each other, in several buckets, with
// lines that take part in no merge among them.
TEST(MeshLineList, MergingAllBucketsAtOnceMatchesMergingThemInTurn) {
  const double domain[6] = {0, 1, 0, 1, 0, 1};
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    MESH_LINE_LIST one{}, all{};
    uint32_t state = seed;
    auto next = [&state](int n) {
      state = state * 1664525u + 1013904223u;
      return int((state >> 8) % uint32_t(n));
    };
    for (int i = 0; i < 400; ++i) {
      double p[3], q[3];
      for (int a = 0; a < 3; ++a) p[a] = q[a] = next(3) / 2.0;
      const int along = next(3);
      p[along] = next(9) / 8.0;
      q[along] = next(9) / 8.0;
      if (next(7) == 0) q[(along + 1) % 3] = next(5) / 4.0;  // a slanted line now and then
      const int32_t code = next(11) == 0 ? -2 : -1;
      mesh_line_add(&one, p, q, code, domain);
      mesh_line_add(&all, p, q, code, domain);
    }
    // Lines appended behind the buckets (code 0, in no bucket) on the line
    // of some of code 0: a run may reach past the lines of code -2.
    for (uint32_t i = 0; i < 12 * (seed % 2); ++i) {
      const float z0 = float(next(9)) / 8, z1 = float(next(9)) / 8;
      const float p[3] = {0, 0, z0}, q[3] = {0, 0, z1};
      mesh_line_append(&one, p, q);
      mesh_line_append(&all, p, q);
    }
    for (int32_t k = 0; k < 98; ++k) mesh_line_merge_bucket(&one, k);
    mesh_line_merge_all(&all);
    const auto a = lines_of(&one), b = lines_of(&all);
    ASSERT_EQ(a.size(), b.size()) << "seed " << seed;
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(std::memcmp(a[i]->p1, b[i]->p1, sizeof a[i]->p1), 0) << "seed " << seed << " line " << i;
      EXPECT_EQ(std::memcmp(a[i]->p2, b[i]->p2, sizeof a[i]->p2), 0) << "seed " << seed << " line " << i;
      EXPECT_EQ(a[i]->length, b[i]->length);
      EXPECT_EQ(a[i]->bucket_code, b[i]->bucket_code);
    }
    auto place = [](const std::vector<const MESH_LINE*>& lines, const MESH_LINE* l) {
      return std::find(lines.begin(), lines.end(), l) - lines.begin();
    };
    EXPECT_EQ(place(a, one.last), place(b, all.last));
    for (int k = 0; k < 98; ++k) {
      EXPECT_EQ(place(a, one.heads[k]), place(b, all.heads[k])) << "head " << k;
      EXPECT_EQ(place(a, one.tails[k]), place(b, all.tails[k])) << "tail " << k;
    }
    mesh_line_clear(&one);
    mesh_line_clear(&all);
  }
  // A line grows to reach one it had passed (0-1 takes 1-2 and then meets
  // 2-3): merging the bucket of the y line, opened first, passes over the x
  // line's bucket too, and merging that bucket passes again and joins them.
  MESH_LINE_LIST list{};
  const double y0[3] = {0.5, 0, 0.5}, y1[3] = {0.5, 0.25, 0.5};
  const double x0[3] = {0, 0.5, 0.5}, x1[3] = {0.25, 0.5, 0.5}, x2[3] = {0.5, 0.5, 0.5}, x3[3] = {0.75, 0.5, 0.5};
  mesh_line_add(&list, y0, y1, -1, domain);
  mesh_line_add(&list, x0, x1, -1, domain);
  mesh_line_add(&list, x2, x3, -1, domain);
  mesh_line_add(&list, x1, x2, -1, domain);
  mesh_line_merge_all(&list);
  const auto lines = lines_of(&list);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NEAR(line_length(lines[1]), 0.75, 1e-6);
  mesh_line_clear(&list);
  // The bucket of code -2 opens inside a run (appended lines of code 0
  // follow it): merging that bucket first lets the point line take the
  // segment after it, which the bucket line alone would keep. Two lines
  // are left, as bucket by bucket.
  MESH_LINE_LIST one{}, all{};
  const double z0[3] = {0, 0, 0}, z1[3] = {0, 0, 0.25}, off0[3] = {0.5, 0.5, 0}, off1[3] = {0.5, 0.75, 0};
  const float point[3] = {0, 0, 0.25f}, after[3] = {0, 0, 0.5f};
  for (MESH_LINE_LIST* l : {&one, &all}) {
    mesh_line_add(l, z0, z1, -1, domain);
    mesh_line_add(l, off0, off1, -2, domain);
    mesh_line_append(l, point, point);
    mesh_line_append(l, point, after);
  }
  for (int32_t k = 0; k < 98; ++k) mesh_line_merge_bucket(&one, k);
  mesh_line_merge_all(&all);
  EXPECT_EQ(lines_of(&one).size(), 2u);
  EXPECT_EQ(lines_of(&all).size(), lines_of(&one).size());
  mesh_line_clear(&one);
  mesh_line_clear(&all);
}

// Ends that coincide within the merge distance without being equal are
// found wherever they fall: the meeting point sweeps in steps smaller than
// the gap between the ends, over a stretch of several of the merge's search
// cells, so every cell bound on the way falls between the two ends of some
// row. Every row's two pieces must become one line.
TEST(MeshLineList, NearlyMeetingEndsMergeWhereverTheyFall) {
  const double domain[6] = {0, 1, 0, 1, 0, 1};
  const double same = 1.1920928955078126e-08;  // the coincidence distance
  constexpr int kRows = 4000;
  MESH_LINE_LIST list{};
  for (int k = 0; k < kRows; ++k) {
    const double x = 1e-4 + k * 0.8 * same, y = 0.1 + k * 2e-4;
    const double a[3] = {x - 1e-6, y, 0.5}, b[3] = {x, y, 0.5};
    const double c[3] = {x + 0.9 * same, y, 0.5}, d[3] = {x + 1e-6, y, 0.5};
    ASSERT_EQ(mesh_line_add(&list, a, b, -1, domain), 1);
    ASSERT_EQ(mesh_line_add(&list, c, d, -1, domain), 1);
  }
  mesh_line_merge_all(&list);
  const auto lines = lines_of(&list);
  ASSERT_EQ(lines.size(), size_t(kRows));
  for (const MESH_LINE* l : lines) EXPECT_NEAR(line_length(l), 2e-6, 1e-9);
  mesh_line_clear(&list);
}

// Ends too far out for the merge's search grid still meet ends equal to
// them, as in the bucket merge: the huge segments along x join into one,
// the one with an infinite end joins nothing, and the small ones between
// them keep merging as usual.
TEST(MeshLineList, EndsBeyondTheSearchGridMergeAsBucketByBucket) {
  const double domain[6] = {0, 1, 0, 1, 0, 1};
  const double inf = std::numeric_limits<double>::infinity();
  const double xs[][2] = {{-3e30, -1e30}, {0.25, 0.5}, {-1e30, 1e20}, {0.5, 0.75},
                          {1e20, 2e20},    {3e20, inf}, {2e20, 3e20}};
  MESH_LINE_LIST one{}, all{};
  for (const auto& x : xs) {
    const double p[3] = {x[0], 0.5, 0.5}, q[3] = {x[1], 0.5, 0.5};
    ASSERT_EQ(mesh_line_add(&one, p, q, -1, domain), 1);
    ASSERT_EQ(mesh_line_add(&all, p, q, -1, domain), 1);
  }
  for (int32_t k = 0; k < 98; ++k) mesh_line_merge_bucket(&one, k);
  mesh_line_merge_all(&all);
  const auto a = lines_of(&one), b = lines_of(&all);
  ASSERT_EQ(a.size(), 3u);
  ASSERT_EQ(b.size(), a.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(std::memcmp(a[i]->p1, b[i]->p1, sizeof a[i]->p1), 0) << "line " << i;
    EXPECT_EQ(std::memcmp(a[i]->p2, b[i]->p2, sizeof a[i]->p2), 0) << "line " << i;
  }
  EXPECT_EQ(b[0]->p1[0], -3e30f);
  EXPECT_EQ(b[0]->p2[0], 3e20f);
  mesh_line_clear(&one);
  mesh_line_clear(&all);
}

// What a line holds, its link left out.
struct SLineFields {
  std::array<float, 7> ends_and_length;
  int8_t code;
  bool operator==(const SLineFields&) const = default;
};
std::vector<SLineFields> fields_of(const MESH_LINE_LIST* list) {
  std::vector<SLineFields> out;
  for (const MESH_LINE* l : lines_of(list))
    out.push_back({{l->p1[0], l->p1[1], l->p1[2], l->p2[0], l->p2[1], l->p2[2], l->length}, l->bucket_code});
  return out;
}

// A source list as a merge leaves it: rows of two pieces each, a column of
// many and a slanted line, most of them merged away, so the 42 lines left
// lie among freed slots.
void fill_merged_source(MESH_LINE_LIST* s) {
  const double domain[6] = {0, 1, 0, 1, 0, 1};
  for (int i = 0; i < 40; ++i) {
    const double y = (i + 0.5) / 40;
    const double x0[3] = {0, y, 0.5}, x1[3] = {0.5, y, 0.5}, x2[3] = {1, y, 0.5};
    const double y0[3] = {0.25, i / 40.0, 0.5}, y1[3] = {0.25, (i + 1) / 40.0, 0.5};
    ASSERT_EQ(mesh_line_add(s, x0, x1, -1, domain), 1);
    ASSERT_EQ(mesh_line_add(s, y0, y1, -1, domain), 1);
    ASSERT_EQ(mesh_line_add(s, x1, x2, -1, domain), 1);
  }
  const double a[3] = {0.1, 0.2, 0.3}, b[3] = {0.4, 0.6, 0.9};
  ASSERT_EQ(mesh_line_add(s, a, b, -1, domain), 1);
  mesh_line_merge_all(s);
  ASSERT_EQ(lines_of(s).size(), 42u);
}

// Lines along one axis are merged line by line of the axis where lines of
// different axis lines cannot meet. Each case is merged at once and bucket
// by bucket, which must leave the same lines: rows whose pieces alternate
// between two y values an ulp apart (within the merge distance: they join),
// the same rows with the y values twice the merge distance apart (no piece
// meets another of its line), columns whose pieces come in a scattered
// order, so that a line that took the next piece in must look further down
// its column, and a row with a piece running to infinity, which its
// neighbour does not take in.
TEST(MeshLineList, LinesOfOneAxisMergeAsBucketByBucket) {
  const double domain[6] = {0, 1, 0, 1, 0, 1};
  const double same = 1.1920928955078126e-08;  // the merge distance
  constexpr int kRows = 20;
  auto rows = [&](MESH_LINE_LIST* list, bool within) {
    for (int r = 0; r < kRows; ++r) {
      const double y = float(0.07 + r * 0.002);
      const double y2 = within ? double(std::nextafter(float(y), 1.0f)) : y + 2 * same;
      for (int k = 0; k < 8; ++k) {
        const double at = k % 2 == 0 ? y : y2;
        const double p[3] = {k / 8.0, at, 0.5}, q[3] = {(k + 1) / 8.0, at, 0.5};
        ASSERT_EQ(mesh_line_add(list, p, q, -1, domain), 1);
      }
    }
  };
  auto scattered_columns = [&](MESH_LINE_LIST* list, bool) {
    for (int j = 0; j < 16; ++j)
      for (int c = 0; c < 8; ++c) {
        const int piece = (j * 7 + c) % 16;
        const double p[3] = {c / 16.0, piece / 16.0, 0.5}, q[3] = {c / 16.0, (piece + 1) / 16.0, 0.5};
        ASSERT_EQ(mesh_line_add(list, p, q, -1, domain), 1);
      }
  };
  // A piece that runs to infinity meets the row's end but is not taken in.
  auto to_infinity = [&](MESH_LINE_LIST* list, bool) {
    const double inf = std::numeric_limits<double>::infinity();
    const double xs[][2] = {{0, 0.25}, {0.25, 0.5}, {0.5, inf}, {-0.25, 0}};
    for (const auto& x : xs) {
      const double p[3] = {x[0], 0.5, 0.5}, q[3] = {x[1], 0.5, 0.5};
      ASSERT_EQ(mesh_line_add(list, p, q, -1, domain), 1);
    }
  };
  struct SCase {
    const char* name;
    std::function<void(MESH_LINE_LIST*, bool)> fill;
    bool within;
    size_t left;  // 0: as bucket by bucket, not counted here
  };
  const SCase cases[] = {{"rows within the distance", rows, true, kRows},
                         {"rows apart", rows, false, 8 * kRows},
                         {"scattered columns", scattered_columns, false, 0},
                         {"a piece to infinity", to_infinity, false, 2},
                         {"no lines", [](MESH_LINE_LIST*, bool) {}, false, 0}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    MESH_LINE_LIST one{}, all{};
    c.fill(&one, c.within);
    c.fill(&all, c.within);
    for (int32_t k = 0; k < 98; ++k) mesh_line_merge_bucket(&one, k);
    mesh_line_merge_all(&all);
    EXPECT_EQ(fields_of(&all), fields_of(&one));
    if (c.left > 0) {
      EXPECT_EQ(lines_of(&all).size(), c.left);
    }
    EXPECT_EQ(all.last, lines_of(&all).empty() ? nullptr : lines_of(&all).back());
    mesh_line_clear(&one);
    mesh_line_clear(&all);
  }
}

// Moving lines keeps every line's ends, length and code, in chain order,
// behind the target's own lines, with the offset copies (no length, no
// code) in front of the moved lines; the source is left empty and both
// lists stay usable: the target grows and is cleared without leaks, the
// source takes new lines.
TEST(MeshLineList, MovedLinesKeepWhatTheyHoldBehindTheTargetsLines) {
  const float o[3] = {0, 0, 0.125f};
  const float t0[3] = {0, 0, 0}, t1[3] = {0, 0, 1};
  struct SCase {
    bool target_has_lines;
    const float* offset;
    // The heap requests of the move granted before one fails (-1: none
    // fails): without room for all the copies the move still loses nothing.
    int32_t granted;
  };
  const SCase cases[] = {{false, nullptr, -1}, {true, nullptr, -1}, {false, o, -1}, {true, o, -1},
                         {false, nullptr, 0},  {true, nullptr, 0},  {false, nullptr, 5}, {true, nullptr, 5}};
  const int32_t tracking = MemTrackingSwitch.load();
  MemTrackingSwitch = 1;
  const uint32_t held = Count_mem;
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.target_has_lines << " " << (c.offset != nullptr) << " " << c.granted);
    MESH_LINE_LIST target{}, source{};
    fill_merged_source(&source);
    if (c.target_has_lines) {
      ASSERT_EQ(mesh_line_append(&target, t0, t1), 1);
    }
    std::vector<SLineFields> want = fields_of(&target);
    const std::vector<SLineFields> moved = fields_of(&source);
    if (c.offset != nullptr) {
      for (SLineFields f : moved) {
        for (int a = 0; a < 6; ++a) f.ends_and_length[a] += o[a % 3];
        f.ends_and_length[6] = 0;
        f.code = 0;
        want.push_back(f);
      }
    }
    for (SLineFields f : moved) {
      for (int a = 0; c.offset != nullptr && a < 6; ++a) f.ends_and_length[a] -= o[a % 3];
      want.push_back(f);
    }
    m_alloc_fail_after(c.granted);
    mesh_line_move_from(&target, &source, c.offset);
    m_alloc_fail_after(-1);
    EXPECT_EQ(fields_of(&target), want);
    EXPECT_EQ(target.last, lines_of(&target).back());
    EXPECT_EQ(target.last->next, nullptr);
    const MESH_LINE_LIST empty{};
    EXPECT_EQ(std::memcmp(&source, &empty, sizeof empty), 0);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(mesh_line_append(&target, t1, t0), 1);
    ASSERT_EQ(mesh_line_append(&source, t0, t1), 1);
    EXPECT_EQ(lines_of(&target).size(), want.size() + 100);
    mesh_line_clear(&target);
    mesh_line_clear(&source);
    EXPECT_EQ(target.first, nullptr);
    EXPECT_EQ(Count_mem, held);  // the blocks of a failed copy are freed too
  }
  MemTrackingSwitch = tracking;
}

// The slots of merged lines serve the list's later lines: a list merged
// and refilled again and again holds no more memory than after its second
// round (the first round's lines fill every slot taken, so the second takes
// one block more for the line that stayed).
TEST(MeshLineList, MergedLinesLeaveTheirSlotsToLaterLines) {
  const int32_t tracking = MemTrackingSwitch.load();
  MemTrackingSwitch = 1;
  const uint32_t before = Count_mem;
  const double domain[6] = {0, 1, 0, 1, 0, 1};
  const double a[3] = {0, 0.5, 0.5}, b[3] = {0.5, 0.5, 0.5};
  MESH_LINE_LIST list{};
  uint32_t after_second = 0;
  for (int round = 0; round < 20; ++round) {
    for (int i = 0; i < 500; ++i) ASSERT_EQ(mesh_line_add(&list, a, b, -1, domain), 1);
    mesh_line_merge_all(&list);
    ASSERT_EQ(lines_of(&list).size(), 1u);
    if (round == 1) after_second = Count_mem;
  }
  EXPECT_GT(after_second, before);
  EXPECT_EQ(Count_mem, after_second);
  mesh_line_clear(&list);
  EXPECT_EQ(Count_mem, before);
  MemTrackingSwitch = tracking;
}

// A band record in a builder of its own, released by the builder.
struct SOwnRecord {
  SOwnRecord() {
    auto* r = new SECTION_PORTION[1];
    std::memset(r, 0, sizeof *r);
    for (block_list* l : {&r->whole_triangles, &r->whole_triangle_normals, &r->whole_quads, &r->whole_quad_normals,
                          &r->whole_polygons, &r->whole_polygon_normals})
      l->last_block = -1;
    builder.req.keep_normals = 1;
    builder.req.fill_levels = 0;
    builder.req.band_records = r;
  }
  SECTION_PORTION* record() { return builder.req.band_records; }
  CSectionBuilder builder;
};

TEST(WholePolygons, AFailedAllocationDropsOnlyTheNewPolygon) {
  SOwnRecord own;
  const double tri[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const double pent[15] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0.5, 1.5, 0, 0, 1, 0};
  const double n[3] = {0, 0, 1};
  // The normal list cannot start: the triangle is withdrawn, not left without its normal.
  m_alloc_fail_after(2);
  EXPECT_EQ(own.builder.StoreWholePolygon(own.record(), tri, 3, n, -1), 0);
  m_alloc_fail_after(-1);
  EXPECT_EQ(own.record()->whole_triangles.count, 0);
  EXPECT_EQ(own.record()->whole_triangle_normals.count, 0);
  ASSERT_EQ(own.builder.StoreWholePolygon(own.record(), tri, 3, n, -1), 1);
  ASSERT_EQ(own.builder.StoreWholePolygon(own.record(), pent, 5, n, -1), 1);
  // A polygon whose vertices cannot be allocated leaves the others.
  m_alloc_fail_after(0);
  EXPECT_EQ(own.builder.StoreWholePolygon(own.record(), pent, 5, n, -1), 0);
  m_alloc_fail_after(-1);
  EXPECT_EQ(own.record()->whole_polygons.count, 1);
  EXPECT_EQ(own.record()->whole_polygon_normals.count, 1);
  EXPECT_EQ(own.record()->whole_triangles.count, 1);
  EXPECT_EQ(block_list_at<WHOLE_POLYGON>(own.record()->whole_polygons, 0)->vertex_count, 5);
  EXPECT_EQ(block_list_floats(own.record()->whole_triangle_normals, 0, 3)[2], 1.0f);
  // Two points store nothing and succeed.
  EXPECT_EQ(own.builder.StoreWholePolygon(own.record(), tri, 2, n, -1), 1);
}

TEST(WholePolygons, BlocksOfAThousand) {
  SOwnRecord own;
  own.builder.req.keep_normals = 0;
  const double tri[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  for (int i = 0; i < 1001; ++i) ASSERT_EQ(own.builder.StoreWholePolygon(own.record(), tri, 3, tri, -1), 1);
  const block_list& l = own.record()->whole_triangles;
  EXPECT_EQ(l.count, 1001);
  EXPECT_EQ(l.last_block, 1);
  EXPECT_EQ(l.block_ends[0], 1000);
  EXPECT_EQ(own.record()->whole_triangle_normals.last_block, -1);
}

TEST_F(SectionPlot, PortionsWithoutWorkTriangles) {
  // Cell values store every polygon whole: the stack stays empty and the
  // progress of the only portion is 1.
  SECTION_COORDINATES r = Request();
  r.interpolate = 0;
  ASSERT_EQ(SetCoordinates(&r), 1);
  EXPECT_EQ(SectionBuilder.work_stack.count, 0);
  double progress = -1;
  int32_t finished = 0;
  SECTION_PORTION* bands = nullptr;
  ISOLINE_PORTION* iso = nullptr;
  ASSERT_EQ(GetPortion(&progress, &bands, &iso, &finished), 1);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(progress, 1.0);
  EXPECT_EQ(iso, nullptr);
  ASSERT_NE(bands, nullptr);
  EXPECT_EQ(bands[3].level, 1.0);
}

TEST_F(SectionPlot, AnOutputArrayWithoutRoomEndsTheCall) {
  SECTION_COORDINATES r = Request();
  ASSERT_EQ(SetCoordinates(&r), 1);
  ASSERT_GT(SectionBuilder.work_stack.count, 0);
  // Every reservation of the records fails.
  m_alloc_fail_after(0);
  double progress = -1;
  int32_t finished = 0;
  SECTION_PORTION* bands = nullptr;
  ISOLINE_PORTION* iso = nullptr;
  const int32_t result = GetPortion(&progress, &bands, &iso, &finished);
  m_alloc_fail_after(-1);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(finished, 0);
}

int32_t g_cancel_after = 0;
void cancel_callback(intptr_t, double, int32_t* answer) {
  if (--g_cancel_after <= 0) *answer = 1;
}

// Requests the builder refuses, switches parts off for, or survives.
TEST_F(SectionPlot, FaultCases) {
  struct SCase {
    const char* what;
    void (*change)(SECTION_COORDINATES*);
    int32_t result;
  };
  const SCase cases[] = {
      {"no bands with the fill on", [](SECTION_COORDINATES* r) { r->fill_levels = 0; }, 0},
      {"257 bands", [](SECTION_COORDINATES* r) { r->fill_levels = 257; }, 0},
      {"255 isoline intervals", [](SECTION_COORDINATES* r) { r->iso_on = 1; r->iso_levels = 255; r->iso_min = 0; r->iso_max = 1; }, 0},
      {"negative triangle count", [](SECTION_COORDINATES* r) { r->triangle_count = -1; }, 0},
      {"triangles missing", [](SECTION_COORDINATES* r) { r->plot_triangles = nullptr; }, 0},
      {"face ids beyond capacity", [](SECTION_COORDINATES* r) { r->face_ids.count = 3; r->face_ids.allocated = 1; }, 0},
      {"zero isoline intervals", [](SECTION_COORDINATES* r) { r->iso_on = 1; r->iso_levels = 0; }, 1},
      {"unknown fill parameter", [](SECTION_COORDINATES* r) { r->fill_param = u"00000000-1111-2222-3333-444444444444"; }, 0},
  };
  for (const SCase& c : cases) {
    SECTION_COORDINATES r = Request();
    int32_t dummy[4] = {};
    r.face_ids.items = dummy;
    c.change(&r);
    EXPECT_EQ(SetCoordinates(&r), c.result) << c.what;
    if (c.result == 1) {
      EXPECT_EQ(SectionBuilder.req.iso_on, 0) << c.what;
    }
    FreeCoordinates();
  }
}

// The builder keeps its parameter texts between requests: a longer or a
// shorter text before or after never changes which parameter is found.
TEST_F(SectionPlot, EachRequestFindsItsOwnParameterText) {
  const struct {
    const char16_t* text;
    int32_t result;
  } requests[] = {
      {u"F29A5B7A-DC60-4d0a-91F3-B3E0A073A6D9-0", 0},
      {kTemperature, 1},
      {u"F29A5B7A", 0},
      {kTemperature, 1},
      {u"F29A5B7A-DC60-4d0a-91F3-B3E0A073A6D", 0},
      {kTemperature, 1},
  };
  for (const auto& q : requests) {
    SECTION_COORDINATES r = Request();
    r.fill_param = r.iso_param = q.text;
    EXPECT_EQ(SetCoordinates(&r), q.result) << "request " << (&q - requests);
    if (q.result == 1) {
      EXPECT_EQ(SectionBuilder.req.fill_on, 1);
      EXPECT_EQ(std::u16string(SectionBuilder.req.fill_param), std::u16string(kTemperature));
      ASSERT_NE(SectionBuilder.fill_parameter, nullptr);
    }
    FreeCoordinates();
  }
}

TEST_F(SectionPlot, SecondBuildWithoutReleaseAndDegenerateFill) {
  SECTION_COORDINATES r = Request();
  ASSERT_EQ(SetCoordinates(&r), 1);
  SECTION_COORDINATES s = Request();
  s.fill_min = s.fill_max = 0;
  ASSERT_EQ(SetCoordinates(&s), 1);  // the first build is released
  EXPECT_EQ(SectionBuilder.req.fill_degenerate, 1);
  const SPlot plot = Run(&s);
  EXPECT_NEAR(plot.bands[0], 0.16, kAreaTol);
  FreeCoordinates();
  FreeCoordinates();  // harmless twice
}

TEST_F(SectionPlot, NonFiniteCornerValueGoesToTheUniformRecord) {
  SECTION_COORDINATES r = Request();
  ASSERT_EQ(SetCoordinates(&r), 1);
  ASSERT_GT(SectionBuilder.work_stack.count, 0);
  SECTION_TRIANGLE* t = block_list_at<SECTION_TRIANGLE>(SectionBuilder.work_stack, 0);
  t->fill_values[1] = std::numeric_limits<double>::quiet_NaN();
  const SPlot plot = Run(&r);
  EXPECT_GT(plot.bands[3], 0.0);
  EXPECT_NEAR(plot.bands[0] + plot.bands[1] + plot.bands[2] + plot.bands[3], 0.16, kAreaTol);
}

TEST_F(SectionPlot, CancelFromTheProgressCallbackReleasesEverything) {
  FieldProgress.SetCallback(cancel_callback, 0);
  g_cancel_after = 2;
  SECTION_COORDINATES r = Request();
  EXPECT_EQ(SetCoordinates(&r), 0);
  FieldProgress.SetCallback(nullptr, 0);
  EXPECT_EQ(SectionBuilder.work_stack.count, 0);
  EXPECT_EQ(SectionBuilder.req.band_records, nullptr);
  EXPECT_EQ(SectionBuilder.fill_parameter, nullptr);
  EXPECT_EQ(SectionBuilder.cell_lists, nullptr);
}

TEST_F(SectionPlot, ProfileRaisesThePiecesAndDrawsTheirGridLines) {
  // Steps of 0 and 1e-30 give no grid lines (and no endless loop).
  for (float step : {0.1f, 0.0f, 1e-30f}) {
    SCOPED_TRACE(step);
    SECTION_COORDINATES r = Request();
    r.profile_mode = 1;
    r.profile_scale = 0.1;
    r.has_direction = 1;
    r.direction[2] = 1;
    r.mesh_lines = 1;
    r.grid_step = step;
    ASSERT_EQ(SetCoordinates(&r), 1);
    int32_t finished = 0, vertices = 0;
    while (!finished) {
      double progress = 0;
      SECTION_PORTION* bands = nullptr;
      ISOLINE_PORTION* iso = nullptr;
      ASSERT_EQ(GetPortion(&progress, &bands, &iso, &finished), 1);
      for (int32_t i = 0; i <= r.fill_levels; ++i) {
        for (int pass = 0; pass < 2; ++pass) {
          const c_array& a = pass == 0 ? bands[i].triangles : bands[i].quads;
          const int32_t per = pass == 0 ? 9 : 12;
          const auto* p = static_cast<const float*>(a.items);
          for (int32_t k = 0; k < a.count * per / 3; ++k, ++vertices) {
            const double x = p[3 * k], y = p[3 * k + 1];
            // Every vertex rises by its relative temperature times 0.1.
            const double T = 300 + 10 * x + 20 * y + 30 * 0.45;
            EXPECT_NEAR(p[3 * k + 2], 0.45 + 0.1 * (T - 322.5) / 12, 1e-5) << x << " " << y;
          }
        }
      }
    }
    EXPECT_GT(vertices, 0);
    const auto lines = lines_of(r.mesh_line_list);
    if (step > 0.01f) {
      ASSERT_FALSE(lines.empty());
      for (const MESH_LINE* l : lines) {
        // On a plane x, y or z = k / 10.
        bool on = false;
        for (int a = 0; a < 3; ++a) {
          const double k = std::round(l->p1[a] * 10);
          on = on || (std::fabs(l->p1[a] - k / 10) < 1e-6 && std::fabs(l->p2[a] - k / 10) < 1e-6);
        }
        EXPECT_TRUE(on) << l->p1[0] << " " << l->p1[1] << " " << l->p1[2];
      }
    } else {
      EXPECT_TRUE(lines.empty());
    }
    FreeCoordinates();
  }
}

// ---- the caller's triangles (kind 0) ----

// The triangles of the plane z = 0.45 over the box [0.3, 0.7]^2.
void box_triangles(PLOT_TRIANGLE* t) {
  const float tri[2][9] = {{0.3f, 0.3f, 0.45f, 0.7f, 0.3f, 0.45f, 0.7f, 0.7f, 0.45f},
                           {0.3f, 0.3f, 0.45f, 0.7f, 0.7f, 0.45f, 0.3f, 0.7f, 0.45f}};
  for (int k = 0; k < 2; ++k) {
    t[k] = PLOT_TRIANGLE{};
    std::memcpy(t[k].corners, tri[k], sizeof tri[k]);
    t[k].vertex_normals[2] = t[k].vertex_normals[5] = t[k].vertex_normals[8] = 1;
    t[k].normal_mode = -1;
  }
}

TEST_F(SectionPlot, CallerTrianglesCarryTheValues) {
  // In the given order, and through the surface walk (with a direction).
  for (uint8_t direction : {0, 1}) {
    SCOPED_TRACE(int(direction));
    box_triangles(triangles_);
    SECTION_COORDINATES r = Request();
    r.section_kind = 0;
    r.has_direction = direction;
    r.direction[2] = 1;
    ASSERT_EQ(SetCoordinates(&r), 1);
    EXPECT_NEAR(r.fill_found_min, 322.5, kValueTol);
    EXPECT_NEAR(r.fill_found_max, 334.5, kValueTol);
    for (const PLOT_TRIANGLE& t : triangles_) {
      EXPECT_EQ(t.visited, 1);
      EXPECT_EQ(t.drop_axis, 2);
    }
    const SPlot plot = Run(&r);
    EXPECT_NEAR(plot.bands[0], 0.04, kAreaTol);
    EXPECT_NEAR(plot.bands[1], 0.08, kAreaTol);
    EXPECT_NEAR(plot.bands[2], 0.04, kAreaTol);
    EXPECT_NEAR(plot.bands[3], 0.0, 1e-12);
    FreeCoordinates();
  }
}

// ---- normals of pieces on a curved face ----

// A cylinder about x = y = 0.5 of radius 0.3 from z = 0.2 to 0.8 in
// `around` facets of two triangles, wound outward, with radial normals at
// the corners.
std::vector<PLOT_TRIANGLE> cylinder_triangles(int around) {
  std::vector<PLOT_TRIANGLE> out;
  auto corner = [](double angle, float z, float* p, float* n) {
    n[0] = float(std::cos(angle));
    n[1] = float(std::sin(angle));
    n[2] = 0.0f;
    p[0] = float(0.5 + 0.3 * std::cos(angle));
    p[1] = float(0.5 + 0.3 * std::sin(angle));
    p[2] = z;
  };
  for (int i = 0; i < around; ++i) {
    const double a0 = 2 * M_PI * i / around, a1 = 2 * M_PI * (i + 1) / around;
    const struct {
      double angle;
      float z;
    } quad[2][3] = {{{a0, 0.2f}, {a1, 0.2f}, {a1, 0.8f}}, {{a0, 0.2f}, {a1, 0.8f}, {a0, 0.8f}}};
    for (const auto& tri : quad) {
      PLOT_TRIANGLE t{};
      for (int k = 0; k < 3; ++k) corner(tri[k].angle, tri[k].z, t.corners + 3 * k, t.vertex_normals + 3 * k);
      t.normal_mode = -1;
      out.push_back(t);
    }
  }
  return out;
}

// The angle in degrees between a normal and the outward radial direction
// at the centroid of n points.
double off_radial(const float* points, int32_t n, const float* normal) {
  double c[2] = {0, 0};
  for (int32_t i = 0; i < n; ++i)
    for (int a = 0; a < 2; ++a) c[a] += points[3 * i + a] / double(n);
  const double r[3] = {c[0] - 0.5, c[1] - 0.5, 0.0};
  const double dot = r[0] * normal[0] + r[1] * normal[1];
  const double lengths = std::hypot(r[0], r[1]) *
                         std::sqrt(double(normal[0]) * normal[0] + double(normal[1]) * normal[1] +
                                   double(normal[2]) * normal[2]);
  return std::acos(std::clamp(dot / lengths, -1.0, 1.0)) * 180.0 / M_PI;
}

struct SNormalCheck {
  int32_t count = 0;
  double worst = 0.0;
  void Take(const float* points, int32_t n, const float* normal) {
    ++count;
    worst = std::max(worst, off_radial(points, n, normal));
  }
};

void check_whole_normals(const SECTION_PORTION& r, SNormalCheck* check) {
  ASSERT_EQ(r.whole_triangle_normals.count, r.whole_triangles.count);
  ASSERT_EQ(r.whole_quad_normals.count, r.whole_quads.count);
  ASSERT_EQ(r.whole_polygon_normals.count, r.whole_polygons.count);
  for (int32_t i = 0; i < r.whole_triangles.count; ++i)
    check->Take(block_list_floats(r.whole_triangles, i, 9), 3, block_list_floats(r.whole_triangle_normals, i, 3));
  for (int32_t i = 0; i < r.whole_quads.count; ++i)
    check->Take(block_list_floats(r.whole_quads, i, 12), 4, block_list_floats(r.whole_quad_normals, i, 3));
  for (int32_t i = 0; i < r.whole_polygons.count; ++i) {
    const WHOLE_POLYGON* w = block_list_at<WHOLE_POLYGON>(r.whole_polygons, i);
    check->Take(w->poly, w->vertex_count, block_list_floats(r.whole_polygon_normals, i, 3));
  }
}

void check_portion_normals(const SECTION_PORTION& r, SNormalCheck* check) {
  const auto* t = static_cast<const float*>(r.triangles.items);
  const auto* tn = static_cast<const float*>(r.triangle_normals.items);
  for (int32_t i = 0; i < r.triangles.count; ++i) check->Take(t + 9 * i, 3, tn + 3 * i);
  const auto* q = static_cast<const float*>(r.quads.items);
  const auto* qn = static_cast<const float*>(r.quad_normals.items);
  for (int32_t i = 0; i < r.quads.count; ++i) check->Take(q + 12 * i, 4, qn + 3 * i);
}

TEST_F(SectionPlot, PiecesOfACurvedFaceTakeTheSurfaceNormal) {
  // 24 facets of 15 degrees: a facet's own normal lies up to 7.5 degrees
  // off the radial direction, the surface normal at a piece's centroid on
  // it. Whole polygons (cell values) and work-triangle pieces (corner
  // values), in the given order and through the surface walk.
  for (int32_t interpolate : {0, 1})
    for (uint8_t direction : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "interpolate " << interpolate << " direction " << int(direction));
      std::vector<PLOT_TRIANGLE> cylinder = cylinder_triangles(24);
      SECTION_COORDINATES r = Request();
      r.section_kind = 0;
      r.triangle_count = int32_t(cylinder.size());
      r.plot_triangles = cylinder.data();
      r.interpolate = interpolate;
      r.fill_levels = 5;
      r.fill_min = 310;
      r.fill_max = 350;
      r.has_direction = direction;
      r.direction[2] = 1;
      const double box[6] = {0, 1, 0, 1, 0, 1};
      for (int i = 0; i < 6; ++i) r.box[i] = box[i];
      ASSERT_EQ(SetCoordinates(&r), 1);
      SNormalCheck whole, pieces;
      for (int32_t b = 0; b <= r.fill_levels; ++b) check_whole_normals(r.band_records[b], &whole);
      int32_t finished = 0;
      while (!finished) {
        double progress = 0;
        SECTION_PORTION* bands = nullptr;
        ISOLINE_PORTION* iso = nullptr;
        ASSERT_EQ(GetPortion(&progress, &bands, &iso, &finished), 1);
        for (int32_t b = 0; bands != nullptr && b <= r.fill_levels; ++b) check_portion_normals(bands[b], &pieces);
      }
      // Every triangle gave a piece, which decided its normals differ.
      for (const PLOT_TRIANGLE& t : cylinder) EXPECT_EQ(t.normal_mode, 0);
      EXPECT_GT(whole.count + pieces.count, 100);
      if (interpolate) EXPECT_GT(pieces.count, 0);
      else EXPECT_GT(whole.count, 0);
      EXPECT_LT(whole.worst, 1.0);
      EXPECT_LT(pieces.worst, 1.0);
      FreeCoordinates();
    }
}

TEST_F(SectionPlot, CutPlaneNormalsFollowTheCallersNormal) {
  // The plane's triangles wound against the caller's normal (+z): every
  // polygon and piece still carries +z, whole (cell values) or cut into
  // bands (corner values).
  const PLOT_TRIANGLE given[2] = {triangles_[0], triangles_[1]};
  for (int32_t interpolate : {0, 1}) {
    SCOPED_TRACE(interpolate);
    for (int k = 0; k < 2; ++k) {
      triangles_[k] = given[k];
      for (int a = 0; a < 3; ++a) std::swap(triangles_[k].corners[3 + a], triangles_[k].corners[6 + a]);
    }
    SECTION_COORDINATES r = Request();
    r.interpolate = interpolate;
    ASSERT_EQ(SetCoordinates(&r), 1);
    int32_t checked = 0;
    auto expect_up = [&checked](const float* n) {
      ++checked;
      EXPECT_EQ(n[0], 0.0f);
      EXPECT_EQ(n[1], 0.0f);
      EXPECT_EQ(n[2], 1.0f);
    };
    for (int32_t b = 0; b <= r.fill_levels; ++b) {
      const SECTION_PORTION& w = r.band_records[b];
      for (const block_list* normals : {&w.whole_triangle_normals, &w.whole_quad_normals, &w.whole_polygon_normals})
        for (int32_t i = 0; i < normals->count; ++i) expect_up(block_list_floats(*normals, i, 3));
    }
    int32_t finished = 0;
    while (!finished) {
      double progress = 0;
      SECTION_PORTION* bands = nullptr;
      ISOLINE_PORTION* iso = nullptr;
      ASSERT_EQ(GetPortion(&progress, &bands, &iso, &finished), 1);
      for (int32_t b = 0; bands != nullptr && b <= r.fill_levels; ++b) {
        const auto* tn = static_cast<const float*>(bands[b].triangle_normals.items);
        for (int32_t i = 0; i < bands[b].triangles.count; ++i) expect_up(tn + 3 * i);
        const auto* qn = static_cast<const float*>(bands[b].quad_normals.items);
        for (int32_t i = 0; i < bands[b].quads.count; ++i) expect_up(qn + 3 * i);
      }
    }
    EXPECT_GT(checked, 0);
    FreeCoordinates();
  }
}

TEST(PlotTriangleNormal, OneNormalOrInterpolatedAtTheCentroid) {
  // Corner normals that agree within 2^-23 x 10 make one normal; others
  // are interpolated at the centroid in the drop plane and made unit.
  PLOT_TRIANGLE t{};
  const float corners[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  std::memcpy(t.corners, corners, sizeof corners);
  double rows[9];
  double tri[9];
  for (int i = 0; i < 9; ++i) tri[i] = corners[i];
  ASSERT_EQ(calc_triangle_bary_coefs(tri, 2, rows), 1);
  for (int i = 0; i < 9; ++i) t.bary_rows[i] = float(rows[i]);
  t.drop_axis = 2;
  const float same[9] = {0, 0, 1, 0, 1e-6f, 1, 0, 0, 1};
  std::memcpy(t.vertex_normals, same, sizeof same);
  t.normal_mode = -1;
  float n[3];
  t.NormalAtTriangle(corners, n);
  EXPECT_EQ(t.normal_mode, 1);
  EXPECT_EQ(n[0], 0.0f);
  EXPECT_EQ(n[1], 0.0f);
  EXPECT_EQ(n[2], 1.0f);
  const float spread[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::memcpy(t.vertex_normals, spread, sizeof spread);
  t.normal_mode = -1;
  // The quadrilateral (0,0) (0.5,0) (0.5,0.5) (0,0.5) has its centroid at
  // (0.25, 0.25): weights 0.5, 0.25, 0.25.
  const float quad[12] = {0, 0, 0, 0.5f, 0, 0, 0.5f, 0.5f, 0, 0, 0.5f, 0};
  t.NormalAtQuad(quad, n);
  EXPECT_EQ(t.normal_mode, 0);
  const double length = std::sqrt(0.25 + 0.0625 + 0.0625);
  EXPECT_NEAR(n[0], 0.5 / length, 1e-6);
  EXPECT_NEAR(n[1], 0.25 / length, 1e-6);
  EXPECT_NEAR(n[2], 0.25 / length, 1e-6);
  // A polygon whose centroid is corner 1: that corner's normal.
  const float pent[15] = {0.9f, 0, 0, 1.1f, 0, 0, 1.1f, 0.1f, 0, 1, 0.2f, 0, 0.9f, -0.3f, 0};
  t.NormalAtPolygon(pent, 5, n);
  EXPECT_NEAR(n[0], 0.0, 1e-6);
  EXPECT_NEAR(n[1], 1.0, 1e-6);
}

// ---- the near-wall profile on the caller's triangles ----

// One attribute flag of a parameter set (or cleared) while a test lives.
class ParameterFlag {
 public:
  ParameterFlag(int32_t id, int flag, bool on) : p_(VisParams->FindByID(id, false)), flag_(flag) {
    saved_ = p_->m_flags[flag];
    p_->m_flags[flag] = on ? 1 : 0;
  }
  ~ParameterFlag() { p_->m_flags[flag_] = saved_; }
  ParameterFlag(const ParameterFlag&) = delete;
  ParameterFlag& operator=(const ParameterFlag&) = delete;

 private:
  CVisualizationParameter* p_;
  int flag_;
  uint8_t saved_ = 0;
};

// The fluid temperature shows its near-wall profile (or not).
struct NearWallAttribute : ParameterFlag {
  explicit NearWallAttribute(bool on = true) : ParameterFlag(VP_ID_FLUID_TEMPERATURE, VF_NEAR_WALL_PROFILE, on) {}
};

// Gives every work triangle corner the record that `record_at` makes for
// its position.
template <class F>
void give_records(F record_at) {
  for (int32_t i = 0; i < SectionBuilder.work_stack.count; ++i) {
    SECTION_TRIANGLE* t = block_list_at<SECTION_TRIANGLE>(SectionBuilder.work_stack, i);
    if (t->near_wall == nullptr)
      t->near_wall = static_cast<float*>(m_calloc(3 * NW_RECORD, sizeof(float), mem__w_sec5__t_bl_vars));
    ASSERT_NE(t->near_wall, nullptr);
    for (int k = 0; k < 3; ++k) record_at(t->vertices + 3 * k, t->near_wall + NW_RECORD * k);
  }
}

TEST_F(SectionPlot, CornersInsideTheLayerTakeTheNearWallProfile) {
  // Every corner on the wall: the whole plot takes the wall's value, in
  // band 0; without the parameter's near-wall attribute the records are
  // not looked at.
  for (bool attribute : {true, false}) {
    SCOPED_TRACE(attribute);
    box_triangles(triangles_);
    SECTION_COORDINATES r = Request();
    r.section_kind = 0;
    NearWallAttribute on(attribute);
    ASSERT_EQ(SetCoordinates(&r), 1);
    give_records([](const float*, float* rec) {
      const float wall[NW_RECORD] = {1.0f, 0.0f, 0.0f, 1.0f, 323.0f};
      std::memcpy(rec, wall, sizeof wall);
    });
    const SPlot plot = Run(&r);
    EXPECT_NEAR(plot.bands[0], attribute ? 0.16 : 0.04, kAreaTol);
    EXPECT_NEAR(plot.bands[1], attribute ? 0.0 : 0.08, kAreaTol);
    FreeCoordinates();
  }
}

TEST_F(SectionPlot, BandEdgesFollowTheNearWallProfileAlongEachEdge) {
  // A wall at x = 0.3 at the lower end of the range, the whole box inside
  // a layer 0.4 thick, all blend: T' = 322.5 + (T - 322.5) sin(pi (x - 0.3) / 0.8).
  // The bands, cut along each edge on the profile, against the areas of
  // T' sampled finely over the box.
  box_triangles(triangles_);
  SECTION_COORDINATES r = Request();
  r.section_kind = 0;
  r.fill_levels = 15;
  NearWallAttribute on;
  ASSERT_EQ(SetCoordinates(&r), 1);
  give_records([](const float* x, float* rec) {
    const float layer[NW_RECORD] = {0.4f, 1.0f, x[0] - 0.3f, 1e6f, 322.5f};
    std::memcpy(rec, layer, sizeof layer);
  });
  const SPlot plot = Run(&r);
  const int n = 15;
  std::vector<double> expected(n + 1, 0.0);
  const int steps = 1200;
  const double h = 0.4 / steps;
  for (int i = 0; i < steps; ++i)
    for (int j = 0; j < steps; ++j) {
      const double x = 0.3 + (i + 0.5) * h, y = 0.3 + (j + 0.5) * h;
      const double T = 313.5 + 10 * x + 20 * y;
      const double v = 322.5 + (T - 322.5) * std::sin(M_PI * (x - 0.3) / 0.8);
      const int band = std::min(n - 1, int((v - 322.5) / 0.8));
      expected[size_t(band)] += h * h;
    }
  double linear_gap = 0.0;
  for (int b = 0; b < n; ++b) {
    EXPECT_NEAR(plot.bands[size_t(b)], expected[size_t(b)], 2e-3) << "band " << b;
    linear_gap = std::max(linear_gap, std::fabs(expected[size_t(b)] - 0.16 / n));
  }
  // The profile moves the bands far beyond that allowance.
  EXPECT_GT(linear_gap, 1e-2);
  EXPECT_NEAR(plot.bands[size_t(n)], 0.0, kAreaTol);
}

TEST_F(SectionPlot, TrianglesAreSplitWhereTheWallDistanceMeetsTheWidenedLayer) {
  // A wall along x = 0.3 and a thermal layer 0.15 / 1.1 thick in every cv:
  // the widened layer ends at x = 0.45, inside the cells 0.25 < x < 0.5.
  ASSERT_TRUE(evaltest::give_thermal_layer(0.3f, 0.15f / 1.1f, 322.5f));
  NearWallAttribute on;
  for (int32_t profile : {1, 0}) {
    SCOPED_TRACE(profile);
    box_triangles(triangles_);
    SECTION_COORDINATES r = Request();
    r.section_kind = 0;
    r.near_wall_profile = profile;
    ASSERT_EQ(SetCoordinates(&r), 1);
    int32_t crossing = 0, onEdge = 0, withRecords = 0;
    for (int32_t i = 0; i < SectionBuilder.work_stack.count; ++i) {
      const SECTION_TRIANGLE* t = block_list_at<SECTION_TRIANGLE>(SectionBuilder.work_stack, i);
      const float lo = std::min({t->vertices[0], t->vertices[3], t->vertices[6]});
      const float hi = std::max({t->vertices[0], t->vertices[3], t->vertices[6]});
      if (lo < 0.45f - 1.5e-3f && hi > 0.45f + 1.5e-3f) ++crossing;
      for (int k = 0; k < 3; ++k) onEdge += std::fabs(t->vertices[3 * k] - 0.45f) < 1.5e-3f ? 1 : 0;
      withRecords += t->near_wall != nullptr ? 1 : 0;
    }
    if (profile) {
      EXPECT_EQ(crossing, 0);
      EXPECT_GT(onEdge, 0);
      EXPECT_GT(withRecords, 0);
    } else {
      EXPECT_GT(crossing, 0);
      EXPECT_EQ(withRecords, 0);
    }
    Run(&r);
    FreeCoordinates();
  }
  evaltest::release_thermal_layer();
}

TEST_F(SectionPlot, APorousFieldEvaluatesEveryCellOfAVelocityLikeFill) {
  // A velocity-like parameter shows through the porosity, so no cell is
  // put whole into a band by its stored range: every cell becomes work
  // triangles. With porosity 1 the bands keep their areas.
  ParameterFlag velocityLike(VP_ID_FLUID_TEMPERATURE, VF_VELOCITY_LIKE, true);
  std::vector<double> porosity(size_t(nCV_fluid + nCV_solid), 1.0);
  double* saved = Porosity;
  SPlot plots[2];
  int64_t pushed[2];
  for (int porous : {0, 1}) {
    Porosity = porous ? porosity.data() : saved;
    SECTION_COORDINATES r = Request();
    r.fill_min = 300;  // every cell in one band
    r.fill_max = 360;
    ASSERT_EQ(SetCoordinates(&r), 1);
    pushed[porous] = SectionBuilder.pushed;
    plots[porous] = Run(&r);
    FreeCoordinates();
  }
  Porosity = saved;
  EXPECT_GT(pushed[1], pushed[0]);
  for (size_t b = 0; b < plots[0].bands.size(); ++b) EXPECT_NEAR(plots[1].bands[b], plots[0].bands[b], kAreaTol);
}

TEST_F(SectionPlot, CallerTrianglesGetTheBaseMeshLines) {
  box_triangles(triangles_);
  for (int offset = 0; offset < 2; ++offset) {
    SECTION_COORDINATES r = Request();
    r.section_kind = 0;
    r.fill_on = 0;
    r.geometry_only = 1;
    r.mesh_lines = 1;
    r.offset_lines = offset;
    r.line_offset = 0.01f;
    ASSERT_EQ(SetCoordinates(&r), 1);
    // The lines x = 0.5 and y = 0.5 cross both triangles: two halves each.
    const auto lines = lines_of(r.mesh_line_list);
    ASSERT_EQ(lines.size(), offset ? 8u : 4u);
    double total = 0;
    for (const MESH_LINE* l : lines) {
      total += line_length(l);
      EXPECT_NE(l->p1[0] == 0.5f && l->p2[0] == 0.5f, l->p1[1] == 0.5f && l->p2[1] == 0.5f);
      if (offset) {
        EXPECT_NEAR(std::fabs(l->p1[2] - 0.45f), 0.01, 1e-6);
      }
    }
    EXPECT_NEAR(total, offset ? 1.6 : 0.8, 1e-6);
    const SPlot plot = Run(&r);
    EXPECT_NEAR(plot.bands[0], 0.16, kAreaTol);
    FreeCoordinates();
  }
}

TEST_F(SectionPlot, ThePartOfATriangleOutsideTheDomainIsUniform) {
  // Half of its first 0.5 in x lies below x = 0: a triangle of 0.05.
  triangles_[0] = PLOT_TRIANGLE{};
  const float tri[9] = {-0.5f, 0.2f, 0.45f, 0.5f, 0.2f, 0.45f, 0.5f, 0.6f, 0.45f};
  std::memcpy(triangles_[0].corners, tri, sizeof tri);
  triangles_[0].vertex_normals[2] = 1;
  SECTION_COORDINATES r = Request();
  r.section_kind = 0;
  r.triangle_count = 1;
  r.fill_min = 300;
  r.fill_max = 360;
  ASSERT_EQ(SetCoordinates(&r), 1);
  const SPlot plot = Run(&r);
  ASSERT_EQ(plot.bands.size(), 4u);
  EXPECT_NEAR(plot.bands[3], 0.05, kAreaTol);
  EXPECT_NEAR(plot.bands[0] + plot.bands[1] + plot.bands[2], 0.15, kAreaTol);
}

// ---- surface plots (kinds 2 and 3) ----

// Sixteen wall faces on the plane x = 0.6 of the loaded cube, one in each
// cell of the layer 0.5 < x < 0.75 (fluid on the +x side), the whole w-face
// array of the field while the fixture lives. Model face 7 for y < 0.5,
// model face 8 above.
class WallLayer {
 public:
  WallLayer() : m_faces(16), m_types(16 * 12, 0), m_fractions(16 * 12, 0.0), m_refs(16), m_ids(16) {
    m_saved = {Fw_total, nFw_total, Ntyp_fw, Sedg_fw, RefFacesData.items, RefFacesData.count};
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) {
        const int f = 4 * j + k;
        FACE_W& face = m_faces[size_t(f)];
        face = FACE_W{};
        face.fid = f;
        face.r_cv = &base_brick(2, j, k)->cv[0];
        face.type = FW_FS;
        face.normal[0] = 1.0;
        face.area = 0.0625;
        face.crd[0] = 0.6, face.crd[1] = 0.25 * j + 0.125, face.crd[2] = 0.25 * k + 0.125;
        // The wall crosses the four x edges at x = 0.75 - 0.6 x 0.25.
        for (int e : {4, 5, 6, 7}) m_types[size_t(12 * f + e)] = 2, m_fractions[size_t(12 * f + e)] = 0.6;
        for (int e : {2, 3, 9, 11}) m_types[size_t(12 * f + e)] = 1;
        m_ids[size_t(f)] = j < 2 ? 7 : 8;
        m_refs[size_t(f)] = RefFaceData{};
        m_refs[size_t(f)].ind = &m_ids[size_t(f)];
        m_refs[size_t(f)].n = 1;
        m_refs[size_t(f)].capacity = 1;
      }
    Fw_total = m_faces.data();
    nFw_total = 16;
    Ntyp_fw = m_types.data();
    Sedg_fw = m_fractions.data();
    RefFacesData.items = m_refs.data();
    RefFacesData.count = 16;
  }
  // The field's own arrays come back for its release.
  ~WallLayer() {
    Fw_total = m_saved.faces;
    nFw_total = m_saved.count;
    Ntyp_fw = m_saved.types;
    Sedg_fw = m_saved.fractions;
    RefFacesData.items = m_saved.refs;
    RefFacesData.count = m_saved.refCount;
  }
  WallLayer(const WallLayer&) = delete;
  WallLayer& operator=(const WallLayer&) = delete;

 private:
  std::vector<FACE_W> m_faces;
  std::vector<int8_t> m_types;
  std::vector<double> m_fractions;
  std::vector<RefFaceData> m_refs;
  std::vector<int32_t> m_ids;
  struct {
    FACE_W* faces;
    int32_t count;
    int8_t* types;
    double* fractions;
    RefFaceData* refs;
    int32_t refCount;
  } m_saved{};
};

TEST_F(SectionPlot, SurfacePlotOnTheWallsInTheBox) {
  WallLayer walls;
  // The four faces in the box's cells, clipped to [0.3, 0.7]^2 on x = 0.6:
  // T = 306 + 20y + 30z runs 321 .. 341 there, and T = 331 halves it.
  struct Case {
    int32_t interpolate;
    double found[2];
  };
  for (const Case& c : {Case{1, {321.0, 341.0}}, Case{0, {325.0, 337.5}}}) {
    SCOPED_TRACE(c.interpolate);
    SECTION_COORDINATES r = Request();
    r.section_kind = 3;
    r.triangle_count = 0;
    r.plot_triangles = nullptr;
    r.interpolate = c.interpolate;
    r.fill_levels = 2;
    r.fill_min = 321;
    r.fill_max = 341;
    const double box[6] = {0.3, 0.7, 0.3, 0.7, 0.3, 0.7};
    std::memcpy(r.box, box, sizeof box);
    ASSERT_EQ(SetCoordinates(&r), 1);
    EXPECT_NEAR(r.fill_found_min, c.found[0], kValueTol);
    EXPECT_NEAR(r.fill_found_max, c.found[1], kValueTol);
    const SPlot plot = Run(&r);
    EXPECT_NEAR(plot.bands[0], 0.08, kAreaTol);
    EXPECT_NEAR(plot.bands[1], 0.08, kAreaTol);
    EXPECT_NEAR(plot.bands[2], 0.0, 1e-12);
    FreeCoordinates();
  }
}

TEST_F(SectionPlot, SurfacePlotOfChosenModelFacesAndMeshLines) {
  WallLayer walls;
  struct Case {
    int32_t kind;
    std::vector<int32_t> ids;
    double area;
  };
  // Model face 7 holds the faces below y = 0.5; an id no face carries
  // selects nothing and still builds.
  for (const Case& c : {Case{3, {}, 0.16}, Case{2, {7}, 0.08}, Case{2, {8, 7}, 0.16}, Case{2, {99}, 0.0}}) {
    SCOPED_TRACE(c.area);
    std::vector<int32_t> ids = c.ids;
    SECTION_COORDINATES r = Request();
    r.section_kind = c.kind;
    r.triangle_count = 0;
    r.plot_triangles = nullptr;
    r.face_ids = c_array{int32_t(ids.size()), ids.empty() ? nullptr : ids.data(), int32_t(ids.size())};
    r.fill_on = 0;
    r.geometry_only = 1;
    r.mesh_lines = 1;
    const double box[6] = {0.3, 0.7, 0.3, 0.7, 0.3, 0.7};
    std::memcpy(r.box, box, sizeof box);
    ASSERT_EQ(SetCoordinates(&r), 1);
    const SPlot plot = Run(&r);
    EXPECT_NEAR(plot.bands[0], c.area, kAreaTol);
    if (c.kind == 3) {
      // The lines y = 0.5 and z = 0.5 across the box, each drawn once (by
      // the faces above them, as their minimum sides).
      const auto lines = lines_of(r.mesh_line_list);
      double total = 0;
      for (const MESH_LINE* l : lines) total += line_length(l);
      EXPECT_EQ(lines.size(), 4u);
      EXPECT_NEAR(total, 0.8, 1e-6);
    }
    FreeCoordinates();
  }
}

// The model's walls in the geometry cache, every triangle listed for every
// brick, freed with the object.
using STriangles = std::vector<std::array<float, 9>>;
struct SModelWalls {
  explicit SModelWalls(const STriangles& triangles) { evaltest::put_model_walls(triangles); }
  ~SModelWalls() { evaltest::free_model_walls(); }
  SModelWalls(const SModelWalls&) = delete;
  SModelWalls& operator=(const SModelWalls&) = delete;
};

// The rectangle p + s u + t v (s, t in [0, 1]) as two triangles.
STriangles rectangle(const float p[3], const float u[3], const float v[3]) {
  std::array<float, 9> a{}, b{};
  for (int k = 0; k < 3; ++k) {
    const float c[4] = {p[k], p[k] + u[k], p[k] + u[k] + v[k], p[k] + v[k]};
    a[k] = c[0], a[3 + k] = c[1], a[6 + k] = c[2];
    b[k] = c[0], b[3 + k] = c[2], b[6 + k] = c[3];
  }
  return {a, b};
}

// With the model's walls at hand a wall face's pieces are the model's
// triangles inside its brick, not the flat mesh face (x = 0.6, 0.16 in the
// box): a wall that crosses the layer's cells at a slant shows its own
// area, a wall that turns a corner in them both its parts, a wall behind
// the one the cell meets is left out, and a brick that holds none of the
// model keeps its mesh face. A chosen model face takes the model only in
// its own bricks.
TEST_F(SectionPlot, SurfacePlotShowsTheModelWallsInsideTheFacesBricks) {
  WallLayer walls;
  const double slope = std::sqrt(1.0 + 0.25 * 0.25);
  // x = 0.475 + 0.25 y over the whole cube.
  const float sp[3] = {0.475f, 0, 0}, su[3] = {0.25f, 1, 0}, sv[3] = {0, 0, 1};
  const auto slant = rectangle(sp, su, sv);
  // x = 0.55 for y up to 0.45, then y = 0.45 for x from 0.55 on: in the
  // box 0.06 + 0.06 below y = 0.5, where the faces of y > 0.5 find nothing.
  const float cp[3] = {0.55f, 0, 0}, cu[3] = {0, 0.45f, 0}, dp[3] = {0.55f, 0.45f, 0}, du[3] = {0.45f, 0, 0};
  auto corner = rectangle(cp, cu, sv);
  const auto other = rectangle(dp, du, sv);
  corner.insert(corner.end(), other.begin(), other.end());
  // The wall x = 0.6 with another one behind it, on its solid side, at
  // x = 0.52: the cells' centres (x = 0.625) see that one through the first.
  const float wp[3] = {0.6f, 0, 0}, bp[3] = {0.52f, 0, 0}, wu[3] = {0, 1, 0};
  auto behind = rectangle(wp, wu, sv);
  const auto far = rectangle(bp, wu, sv);
  behind.insert(behind.end(), far.begin(), far.end());
  const struct {
    const char* id;
    const STriangles* model;
    int32_t kind;
    std::vector<int32_t> ids;
    double area;
  } cases[] = {
      {"slant", &slant, 3, {}, 0.16 * slope},
      {"corner", &corner, 3, {}, 0.06 + 0.06 + 0.08},
      {"a wall behind the wall", &behind, 3, {}, 0.16},
      {"slant, lower face", &slant, 2, {7}, 0.08 * slope},
      {"corner, upper face", &corner, 2, {8}, 0.08},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const SModelWalls model(*c.model);
    std::vector<int32_t> ids = c.ids;
    SECTION_COORDINATES r = Request();
    r.section_kind = c.kind;
    r.triangle_count = 0;
    r.plot_triangles = nullptr;
    r.face_ids = c_array{int32_t(ids.size()), ids.empty() ? nullptr : ids.data(), int32_t(ids.size())};
    r.fill_on = 0;
    r.geometry_only = 1;
    const double box[6] = {0.3, 0.7, 0.3, 0.7, 0.3, 0.7};
    std::memcpy(r.box, box, sizeof box);
    ASSERT_EQ(SetCoordinates(&r), 1);
    EXPECT_NEAR(Run(&r).bands[0], c.area, kAreaTol);
    FreeCoordinates();
  }
  // The values are taken on the model's wall: T = 304.75 + 22.5 y + 30 z
  // on the slant, 320.5 .. 341.5 in the box (321 .. 341 on the mesh face).
  const SModelWalls model(slant);
  SECTION_COORDINATES r = Request();
  r.section_kind = 3;
  r.triangle_count = 0;
  r.plot_triangles = nullptr;
  r.fill_levels = 2;
  r.fill_min = 320.5;
  r.fill_max = 341.5;
  const double box[6] = {0.3, 0.7, 0.3, 0.7, 0.3, 0.7};
  std::memcpy(r.box, box, sizeof box);
  ASSERT_EQ(SetCoordinates(&r), 1);
  EXPECT_NEAR(r.fill_found_min, 320.5, kValueTol);
  EXPECT_NEAR(r.fill_found_max, 341.5, kValueTol);
  const SPlot plot = Run(&r);
  EXPECT_NEAR(plot.bands[0] + plot.bands[1], 0.16 * slope, kAreaTol);
  EXPECT_NEAR(plot.bands[2], 0.0, 1e-12);
}

TEST_F(SectionPlot, FluidSolidInterfacesAreNotShownOnThePlotOfTheSolids) {
  WallLayer walls;
  for (int32_t i = 0; i < nFw_total; ++i) Fw_total[i].type = FW_D;
  for (int32_t domain : {0, 1}) {
    SCOPED_TRACE(domain);
    SECTION_COORDINATES r = Request();
    r.section_kind = 3;
    r.triangle_count = 0;
    r.plot_triangles = nullptr;
    r.cell_domain = domain;
    r.fill_on = 0;
    r.geometry_only = 1;
    ASSERT_EQ(SetCoordinates(&r), 1);
    const SPlot plot = Run(&r);
    // The box [0.3, 0.7]^2 x [0, 1] holds 0.4 of the plane x = 0.6.
    EXPECT_NEAR(plot.bands[0], domain == 1 ? 0.0 : 0.4, kAreaTol);
    FreeCoordinates();
  }
}

TEST_F(SectionPlot, SurfacePlotWithoutWallsIsEmpty) {
  SECTION_COORDINATES r = Request();
  r.section_kind = 3;
  r.triangle_count = 0;
  r.plot_triangles = nullptr;
  ASSERT_EQ(SetCoordinates(&r), 1);
  const SPlot plot = Run(&r);
  for (double a : plot.bands) EXPECT_EQ(a, 0.0);
}

// Two fluid cells of one brick on both sides of a thin plate (x = 0.49 to
// 0.51), each with its wall face on the plate, the normals into the cells.
TEST(BestCellForPoint, TheCellWhoseWallsHoldThePointWins) {
  BRICK brick{};
  CV cells[2]{};
  FACE_W faces[2]{};
  FACE_W* lists[2] = {&faces[0], &faces[1]};
  for (int i = 0; i < 2; ++i) {
    cells[i].number = i;
    cells[i].id = i;
    cells[i].partial = i;
    cells[i].brick = &brick;
    cells[i].fw = &lists[i];
    cells[i].n_fw = 1;
    faces[i].fid = i;
    faces[i].r_cv = &cells[i];
    faces[i].type = FW_FS;
    faces[i].crd[0] = i == 0 ? 0.49 : 0.51;
    faces[i].crd[1] = faces[i].crd[2] = 0.5;
    faces[i].normal[0] = i == 0 ? -1.0 : 1.0;
  }
  brick.cv = cells;
  brick.n_fluid = brick.n_cv = 2;
  const double left[3] = {0.25, 0.5, 0.5}, right[3] = {0.8, 0.5, 0.5};
  EXPECT_EQ(best_cell_for_point(left, &brick, 0, -1), &cells[0]);
  EXPECT_EQ(best_cell_for_point(right, &brick, 0, -1), &cells[1]);
  // The solid domain has no candidate; one candidate is the answer.
  EXPECT_EQ(best_cell_for_point(left, &brick, 1, -1), nullptr);
  brick.n_fluid = brick.n_cv = 1;
  EXPECT_EQ(best_cell_for_point(right, &brick, 0, -1), &cells[0]);
}

// A body filter keeps the cells of the geometries made from that body (the
// body named by the first word of the geometry's identifier).
TEST(BestCellForPoint, TheBodyFilterKeepsTheCellsOfTheBodysGeometry) {
  BRICK brick{};
  CV cells[2]{};
  for (int i = 0; i < 2; ++i) {
    cells[i].number = i;
    cells[i].id = i;
    cells[i].brick = &brick;
  }
  brick.cv = cells;
  brick.n_fluid = brick.n_cv = 2;
  // The identifiers' other words are the host's name-derived ones.
  SGeomEntry entries[2]{};
  const int32_t ids[2][4] = {{4, 0x1234, 0x5678, -9}, {7, 0x4321, 0x8765, -3}};
  for (int g = 0; g < 2; ++g) std::memcpy(entries[g].id, ids[g], sizeof ids[g]);
  int32_t geom[2] = {0, 1};
  const SGeometryTable savedTable = Geometries;
  int32_t* const savedGeom = CV_geom;
  const int32_t savedFluid = nCV_fluid, savedSolid = nCV_solid;
  Geometries.pGeom = entries;
  Geometries.count = 2;
  CV_geom = geom;
  nCV_fluid = 2;
  nCV_solid = 0;
  const double point[3] = {0.5, 0.5, 0.5};
  const struct {
    int32_t filter;
    const CV* cell;
  } cases[] = {{4, &cells[0]}, {7, &cells[1]}, {0, nullptr}, {5, nullptr}};
  for (const auto& c : cases) EXPECT_EQ(best_cell_for_point(point, &brick, 0, c.filter), c.cell) << c.filter;
  Geometries = savedTable;
  CV_geom = savedGeom;
  nCV_fluid = savedFluid;
  nCV_solid = savedSolid;
}

}  // namespace
