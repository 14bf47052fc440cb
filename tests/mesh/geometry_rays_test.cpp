// Casting every line of the coordinate stack through a geometry: the stack
// is the same for any thread count.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "common/geometry/c_ray_intersector.h"
#include "common/mesh/3d_sw_mgeo.h"
#include "common/mesh/sparse_x_stack.h"
#include "geometry/geom_model.h"
#include "mesh/mesh_fixture.h"
#include "platform/win/qv_rand.h"
#include "support/box_mesh.h"
#include "support/thread_count.h"

namespace {

using meshtest::MeshTest;

// One stored line: where it lies and every field of its crossings.
struct SLine {
  int axis;
  int32_t idx[3];
  std::vector<double> x, uv;
  std::vector<int32_t> tind;
  bool operator==(const SLine&) const = default;
};

struct SCast {
  bool cast;
  int32_t calls;
  std::vector<SLine> lines;
  std::vector<int32_t> row_sizes;  // per axis and row: its rays, -1 for no row
  int next_random;  // the random sequence after the casting
};

SLine stored_line(int axis, const int32_t idx[3], const xs* line) {
  SLine out{axis, {idx[0], idx[1], idx[2]}, {line->x, line->x + line->n}, {}, {}};
  for (int32_t i = 0; i < line->n; ++i) {
    out.tind.push_back(line->tind != nullptr ? line->tind[i] : -2);
    out.uv.push_back(xs_uv(line, 2 * i));
    out.uv.push_back(xs_uv(line, 2 * i + 1));
  }
  return out;
}

void read_stack(SCast* out) {
  for (int a = 0; a < 3; ++a)
    for (int32_t u = 0; u < xsl.n[(a + 1) % 3]; ++u) {
      const SXRow* row = xsl.sparse[a] != nullptr ? xsl.sparse[a][u] : nullptr;
      out->row_sizes.push_back(row != nullptr ? row->m : -1);
    }
  testsupport::for_each_line([out](int a, int32_t idx[3], double, double) {
    const xs* line = xsl_find_line(idx, a);
    if (line != nullptr && line->n != 0) out->lines.push_back(stored_line(a, idx, line));
  });
}

// A box of plane faces with a fin inside it (a ray along x through the fin
// meets entry, exit, exit: a pair decision with random test rays) and a
// sphere beside it (its crossings lie on the exact surface).
void build_model(geomtest::Model* model) {
  const double lo[3] = {0.1, 0.1, 0.1}, hi[3] = {0.55, 0.9, 0.9};
  model->add_box(lo, hi, 3);
  auto surface = std::make_unique<geomtest::FakeSurface>();
  surface->origin[0] = 0.3;
  surface->e1[0] = 0, surface->e1[1] = 1, surface->e1[2] = 0;
  surface->e2[0] = 0, surface->e2[1] = 0, surface->e2[2] = 1;
  geomtest::FakeFace* fin = model->add_face(
      std::move(surface), {0.3, 0.3, 0.3, 0.3, 0.7, 0.3, 0.3, 0.7, 0.7, 0.3, 0.3, 0.3, 0.3, 0.7, 0.7, 0.3, 0.3, 0.7});
  fin->range[0] = fin->range[2] = 0.3;
  fin->range[1] = fin->range[3] = 0.7;
  const double box[6] = {0.3, 0.3, 0.3, 0.3, 0.7, 0.7};
  std::copy(box, box + 6, fin->box);
  const double centre[3] = {0.78, 0.5, 0.5};
  model->add_sphere(centre, 0.17, 2);
}

class GeometryRays : public MeshTest {
 protected:
  void TearDown() override {
    testsupport::free_box_mesh();
    MeshTest::TearDown();
  }
  // Casts the model's rays over a grid of `cells` with `threads` threads.
  SCast cast_with(const char* threads, const std::array<int32_t, 3>& cells) {
    testsupport::free_box_mesh();
    testsupport::SBoxMeshSetup setup;
    for (int a = 0; a < 3; ++a) setup.n[a] = cells[a];
    SCast out{};
    EXPECT_TRUE(testsupport::build_box_mesh(setup));
    geomtest::Model model;
    build_model(&model);
    EXPECT_EQ(model.build(false), 1) << geomtest::model_log();
    Geometries.pGeom[0].type = 0;
    xs_format = 2;
    qv_srand(7);
    {
      const testsupport::ThreadCount count(threads);
      out.cast = cast_geometry_rays(0, &out.calls);
    }
    out.next_random = qv_rand();
    read_stack(&out);
    return out;
  }
  void expect_the_same_stack(const std::array<int32_t, 3>& cells);
};

// The threads cast the lines in blocks of whole rows: over 70 x 66 x 12
// cells a block holds many rows of the lines along x and z, over
// 4 x 4200 x 3 the rows of the lines along z (4,201 lines each) are longer
// than a block.
TEST_F(GeometryRays, TheStackIsTheSameForAnyThreadCount) {
  for (const std::array<int32_t, 3> cells : {std::array<int32_t, 3>{70, 66, 12}, std::array<int32_t, 3>{4, 4200, 3}}) {
    SCOPED_TRACE(testing::Message() << cells[0] << " x " << cells[1] << " x " << cells[2]);
    expect_the_same_stack(cells);
  }
}

void GeometryRays::expect_the_same_stack(const std::array<int32_t, 3>& cells) {
  const SCast one = cast_with("1", cells);
  ASSERT_TRUE(one.cast);
  // The model asks for every kind of line: crossings on planes' triangles
  // only, crossings on the exact surface, and pair decisions, which draw
  // from the random sequence.
  bool planes = false, surface = false;
  for (const SLine& line : one.lines) {
    bool all_planes = true;
    for (double p : line.uv) all_planes = all_planes && p == XS_NO_UV;
    planes = planes || all_planes;
    surface = surface || !all_planes;
  }
  EXPECT_TRUE(planes);
  EXPECT_TRUE(surface);
  qv_srand(7);
  EXPECT_NE(one.next_random, qv_rand()) << "no pair decision drew a test ray";
  for (const char* threads : {"3", "8"}) {
    SCOPED_TRACE(threads);
    const SCast many = cast_with(threads, cells);
    ASSERT_TRUE(many.cast);
    EXPECT_EQ(many.calls, one.calls);
    ASSERT_EQ(many.lines.size(), one.lines.size());
    for (size_t i = 0; i < one.lines.size(); ++i) ASSERT_EQ(many.lines[i], one.lines[i]) << "line " << i;
    EXPECT_EQ(many.next_random, one.next_random);
    EXPECT_EQ(many.row_sizes, one.row_sizes) << "the same rows, none left empty";
  }
}

}  // namespace
