// The conversion of an older file: a mesh made today is written in the
// older layout, converted back, and its topology written again must equal
// the original's.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/blockfile/b_IO_utils.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_msh_rfd_bcf.h"
#include "common/mesh/3d_multi_cv.h"
#include "common/mesh/b_ray_parcon.h"
#include "common/mesh/3d_stored_mesh.h"
#include "common/mesh/3d_sw_mgeo.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/results/b_io_2005.h"
#include "common/results/b_io_bcf_mesh.h"
#include "common/results/b_io_block.h"
#include "common/results/b_io_old_faces.h"
#include "common/results/b_io_support_blocks.h"
#include "common/results/b_io_utils3.h"
#include "common/results/rad_classes.h"
#include "common/runtime/m_alloc.h"
#include "common/services/v_model_constants.h"
#include "mesh/mesh_fixture.h"
#include "mesh/plane_cut_fixture.h"
#include "results/older_file_writer.h"
#include "results/results_file_test.h"
#include "support/box_mesh.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

Bytes inflated(const Bytes& in) {
  Bytes out(1 << 22);
  uLongf len = out.size();
  if (uncompress(out.data(), &len, in.data(), in.size()) != Z_OK) return {};
  out.resize(len);
  return out;
}

// Reads the stream of a topology block item by item.
struct SStreamReader {
  const Bytes& b;
  size_t at = 0;
  bool ok = true;
  template <class T>
  T get() {
    T v{};
    if (at + sizeof v > b.size()) {
      ok = false;
      return v;
    }
    std::memcpy(&v, &b[at], sizeof v);
    at += sizeof v;
    return v;
  }
};

// The items of block 402 or 407, the integers exact and the reals within
// 1e-12 relative: the centres of the faces on brick sides come from the
// edge fractions, which the conversion derives from the cut plane again.
// Other blocks byte for byte.
bool same_topology_block(int32_t id, const Bytes& x, const Bytes& y) {
  if (id != 402 && id != 407) return x == y;
  SStreamReader a{x}, b{y};
  auto ints = [&](int n) {
    for (int i = 0; i < n; ++i) {
      if (a.get<int32_t>() != b.get<int32_t>()) return false;
    }
    return a.ok && b.ok;
  };
  auto reals = [&](int64_t n) {
    for (int64_t i = 0; i < n; ++i) {
      const double u = a.get<double>(), v = b.get<double>();
      if (std::fabs(u - v) > 1e-12 * std::fabs(u)) return false;
    }
    return a.ok && b.ok;
  };
  if (!ints(1)) return false;  // version
  if (id == 402) {
    const int32_t n = x.size() >= 8 ? *reinterpret_cast<const int32_t*>(&x[4]) : -1;
    if (!ints(1)) return false;
    for (int32_t f = 0; f < n; ++f) {
      if (!ints(2) || !reals(7)) return false;
      const uint8_t type = a.get<uint8_t>(), count = a.get<uint8_t>();
      if (type != b.get<uint8_t>() || count != b.get<uint8_t>() || !ints(count)) return false;
    }
    return ints(12) && a.at == x.size() && b.at == y.size();
  }
  const int32_t nf = a.get<int32_t>(), ns = a.get<int32_t>();
  if (nf != b.get<int32_t>() || ns != b.get<int32_t>()) return false;
  for (int32_t n : {nf, ns}) {
    const int32_t flag = a.get<int32_t>();
    if (flag != b.get<int32_t>()) return false;
    if (flag == 1 && !reals(4 * int64_t{n})) return false;
  }
  return a.ok && b.ok && a.at == x.size() && b.at == y.size();
}

// The topology blocks of the mesh held, as the writer of today writes them.
std::vector<resultstest::SFileBlock> topology_blocks(const fs::path& path) {
  CFldFile f;
  if (!f.Open(path.string().c_str(), "wb")) return {};
  const int16_t code = 5;
  const bool ok = f.shrt_write(&code, 1) && WriteTopology(&f, I_arr);
  f.Close();
  if (!ok) return {};
  return resultstest::file_blocks(resultstest::file_bytes(path.string()));
}

class OlderConversion : public resultstest::ResultsFileTest {
 protected:
  void TearDown() override {
    OldStateCompletion = nullptr;
    OldPorousFactor = nullptr;
    OldSolidExcluded = nullptr;
    free_bcf();
    ResultsFileTest::TearDown();
  }

  // A 4 x 4 x 4 box of unit cells cut by one inclined plane, solid below
  // it; one cut cell is left unresolved (state 2), whose cv volumes the
  // conversion precomputes as today's does.
  void build_cut_box() {
    // A test may build the box again over a mesh it has read.
    free_bcf();
    free_mesh();
    build_grid(4, 4, 4, 1);
    Geometries.pGeom[0].type = 1;
    Geometries.default_type = 0;
    const double n[3] = {0.4, 0.7, 0.59};
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    const meshtest::Plane plane{{n[0] / length, n[1] / length, n[2] / length}, 2.0 / length};
    meshtest::cut_mesh_by_plane({{n[0], n[1], n[2]}, 2.0});
    // The cut records carry the plane's distance from each brick's centre.
    bool irregular = false;
    for (int64_t b = 0; b < base_brick_count(); ++b) {
      BRICK& brick = BaseBricks[b];
      if (brick.md == nullptr || brick.md->mr == nullptr) continue;
      double box[6];
      brick.get_bounds(box);
      const double centre[3] = {(box[0] + box[1]) / 2, (box[2] + box[3]) / 2, (box[4] + box[5]) / 2};
      brick.md->mr->items[0].dist = plane.side_of(centre);
      if (!irregular && b > 20) {
        brick.state = BRICK_IRREGULAR;
        irregular = true;
      }
    }
    ASSERT_TRUE(irregular);
    ASSERT_EQ(mesh_to_bcf(), 1) << log();
    ASSERT_EQ(make_cell_array(), 1);
  }

  // The model's setting for the space outside every geometry, which a file
  // does not carry: the fluid, as the original mesh had it.
  static void empty_all() {
    free_bcf();
    b_io_2005_reset();
    Geometries.default_type = 0;
  }

  int convert(const fs::path& path) {
    meshtest::captured_log().clear();
    CFldFile f;
    if (f.Open(path.string().c_str(), "rb") != 1) return -1;
    const int16_t code = f.ReadFormatCode();
    const int ok = ReadOldMesh(&f, (code - 1) / 2, 0);
    f.Close();
    return ok;
  }
};

TEST_F(OlderConversion, ConvertedFileRewritesTheOriginalTopology) {
  build_cut_box();
  int32_t c[5];
  cell_counts(c);
  ASSERT_GT(c[4], 8);
  const std::vector<double> bad_volumes(V_bad_cv, V_bad_cv + nV_bad_cv);
  ASSERT_GT(bad_volumes.size(), 0u);
  const auto original = topology_blocks(dir_ / "original.cpt");
  ASSERT_FALSE(original.empty());
  ASSERT_TRUE(resultstest::write_older_file((dir_ / "old.fld").string()));

  empty_all();
  ASSERT_EQ(convert(dir_ / "old.fld"), 1) << log();
  EXPECT_NE(log().find("Checking mesh correspondence...OK."), std::string::npos) << log();
  EXPECT_NE(log().find("Numerate fluid cv's (): " + std::to_string(nCV_fluid) + " control volumes"), std::string::npos);
  EXPECT_EQ(std::vector<double>(V_bad_cv, V_bad_cv + nV_bad_cv), bad_volumes);

  const auto converted = topology_blocks(dir_ / "converted.cpt");
  for (int32_t id : {400, 408, 406, 401, 402, 407}) {
    SCOPED_TRACE(id);
    const resultstest::SFileBlock* a = resultstest::find_file_block(original, id);
    const resultstest::SFileBlock* b = resultstest::find_file_block(converted, id);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const Bytes x = inflated(a->payload), y = inflated(b->payload);
    ASSERT_FALSE(x.empty());
    EXPECT_TRUE(same_topology_block(id, x, y));
  }

  // The cells' values come back on their fluid cvs in the older layout: a
  // fluid record of six values (five flow values and one heat value). The
  // solid cvs, not numbered without solids, keep none.
  EXPECT_EQ(OldConversion.release, 2005);
  ASSERT_EQ(OldConversion.fluid_record(), 6);
  EXPECT_EQ(Subdomains.n_fluid, 1);
  int checked[3] = {0, 0, 0};  // fluid cells, cut cells, solid cells
  for (int32_t cell = 0; cell < nCells; ++cell) {
    const BRICK* b = Cells[cell];
    ++checked[b->state == BRICK_FLUID ? 0 : b->state == BRICK_SOLID ? 2 : 1];
    for (int k = 0; k < b->n_cv; ++k) {
      const CV& cv = b->cv[k];
      SCOPED_TRACE(testing::Message() << "cell " << cell << " cv " << k);
      if (cv.is_solid()) {
        EXPECT_EQ(cv.U, nullptr);
        continue;
      }
      ASSERT_NE(cv.U, nullptr);
      for (int i = 0; i < 6; ++i) EXPECT_EQ(cv.U[i], 1000.0 * cell + i + 0.5) << i;
      EXPECT_EQ(cv.Us[5], cv.U[5]);
    }
  }
  EXPECT_GT(checked[0], 0);
  EXPECT_GT(checked[1], 0);
  EXPECT_GT(checked[2], 0);
}

// The fluid part's volume and centre of a box: the points of a grid of
// n^3 cell midpoints where n.(x - centre) + d > 0.
void sampled_part(const double box[6], const double n[3], double d, int steps, double* volume, double centre[3]) {
  double middle[3], h[3], sums[3] = {0, 0, 0};
  for (int a = 0; a < 3; ++a) {
    middle[a] = (box[2 * a] + box[2 * a + 1]) / 2;
    h[a] = (box[2 * a + 1] - box[2 * a]) / steps;
  }
  int64_t inside = 0;
  for (int i = 0; i < steps; ++i)
    for (int j = 0; j < steps; ++j)
      for (int k = 0; k < steps; ++k) {
        const double x[3] = {box[0] + (i + 0.5) * h[0], box[2] + (j + 0.5) * h[1], box[4] + (k + 0.5) * h[2]};
        if (n[0] * (x[0] - middle[0]) + n[1] * (x[1] - middle[1]) + n[2] * (x[2] - middle[2]) + d <= 0) continue;
        ++inside;
        for (int a = 0; a < 3; ++a) sums[a] += x[a];
      }
  *volume = static_cast<double>(inside) * h[0] * h[1] * h[2];
  for (int a = 0; a < 3; ++a) centre[a] = inside > 0 ? sums[a] / static_cast<double>(inside) : 0.0;
}

// A record whose plane is not the one its side fractions give, as one
// plane standing for a curved wall: the cell's fluid cv takes the volume
// and centre of the part of the brick outside the record's plane, its
// solid cv the rest; a plane the side fractions already give keeps the
// cell as it was.
TEST_F(OlderConversion, CellVolumesFollowTheRecordsPlane) {
  build_cut_box();
  BRICK* moved = nullptr;
  for (int32_t c = 0; c < nCells && moved == nullptr; ++c) {
    BRICK* b = Cells[c];
    if (b->state != BRICK_PARTIAL || b->n_cv != 2 || b->md == nullptr || b->md->mr == nullptr) continue;
    const double d = b->md->mr->items[0].dist;
    if (std::fabs(d) < 0.05 * b->get_size(0)) moved = b;  // a plane near the centre can move both ways
  }
  ASSERT_NE(moved, nullptr);
  const int32_t cell = moved->cell;
  MFW& item = moved->md->mr->items[0];
  item.dist += 0.2 * moved->get_size(0);
  const double normal[3] = {item.normal[0], item.normal[1], item.normal[2]}, d = item.dist;
  std::vector<double> kept;  // every other cut cell's cv volumes
  for (int32_t c = 0; c < nCells; ++c) {
    for (int k = 0; k < Cells[c]->n_cv && c != cell; ++k) kept.push_back(Cells[c]->cv[k].get_volume());
  }
  ASSERT_TRUE(resultstest::write_older_file((dir_ / "old.fld").string()));

  empty_all();
  ASSERT_EQ(convert(dir_ / "old.fld"), 1) << log();
  ASSERT_LT(cell, nCells);
  const BRICK* b = Cells[cell];
  ASSERT_EQ(b->n_cv, 2);
  double box[6], volume = 0.0, centre[3];
  b->get_bounds(box);
  sampled_part(box, normal, d, 200, &volume, centre);
  const double whole = b->get_volume(), size = b->get_size(0);
  const double exact = resultstest::older::positive_volume_share(box, normal, d) * whole;
  EXPECT_NEAR(volume, exact, 1e-3 * whole) << "the two measures of the part agree";
  for (int k = 0; k < 2; ++k) {
    const CV& cv = b->cv[k];
    SCOPED_TRACE(cv.is_solid() ? "solid" : "fluid");
    EXPECT_NEAR(cv.get_volume(), cv.is_solid() ? whole - exact : exact, 1e-12 * whole);
    for (int a = 0; a < 3; ++a) {
      const double mean = (box[2 * a] + box[2 * a + 1]) / 2;
      const double expected = cv.is_solid() ? (whole * mean - exact * centre[a]) / (whole - exact) : centre[a];
      EXPECT_NEAR(cv.get_center_crd(a), expected, 2e-3 * size) << a;
    }
  }
  size_t at = 0;
  for (int32_t c = 0; c < nCells; ++c) {
    for (int k = 0; k < Cells[c]->n_cv && c != cell && at < kept.size(); ++k, ++at) {
      EXPECT_NEAR(Cells[c]->cv[k].get_volume(), kept[at], 1e-12 * kept[at]) << "cell " << c;
    }
  }
  EXPECT_EQ(at, kept.size());
}

// Geometry 0 stored as a fluid: each cut cell gets two fluid cvs, which
// the correspondence check refuses; what was built is released.
TEST_F(OlderConversion, CellWithTwoFluidCvsFailsTheCorrespondence) {
  build_cut_box();
  Geometries.pGeom[0].type = 0;
  ASSERT_TRUE(resultstest::write_older_file((dir_ / "old.fld").string()));
  empty_all();
  EXPECT_EQ(convert(dir_ / "old.fld"), 0);
  EXPECT_NE(log().find("Checking mesh correspondence...\n\tERROR! NC_Part != NF_pid."), std::string::npos) << log();
  EXPECT_EQ(BaseBricks, nullptr) << "a failed conversion leaves no half-made mesh";
}

namespace {

int cut_leaf_by_rays(BRICK* b, void*) {
  int32_t key[24];
  testsupport::brick_key(b, key);
  update_brick_cut(b, key, b->level, 0);
  return 1;
}

// The mesh's cvs and faces: cvs by kind and geometry, faces by kind.
struct SMeshTally {
  std::vector<int32_t> fluid_geom, solid_geom;
  int32_t fa_fluid = 0, fa_solid = 0;
  std::vector<int32_t> fw;
  int32_t multi = 0;  // cells with more than one cv
  bool operator==(const SMeshTally&) const = default;
};

SMeshTally tally_mesh() {
  SMeshTally t;
  for (int32_t i = 0; i < nCV_fluid; ++i) t.fluid_geom.push_back(CV_geom[i]);
  for (int32_t i = nCV_fluid; i < nCV_fluid + nCV_solid; ++i) t.solid_geom.push_back(CV_geom[i]);
  std::sort(t.fluid_geom.begin(), t.fluid_geom.end());
  std::sort(t.solid_geom.begin(), t.solid_geom.end());
  t.fa_fluid = Fa_fluid.count;
  t.fa_solid = Fa_solid.count;
  for (int k = FW_KIND_FS; k <= FW_KIND_SE; ++k) t.fw.push_back(fw_kind_count(k));
  for (int32_t c = 0; c < nCells; ++c) t.multi += Cells[c]->n_cv > 1 ? 1 : 0;
  return t;
}

}  // namespace

// Two geometries cast into rays as the mesher casts them: geometry 0's
// wall below z = 1.5 and a solid block that stands in the wall and rises
// into the fluid. Cells that both cut, and wall cells that only the block
// cuts, merge their cuts as the multi-cv pass merged them: the converted
// mesh has the original's cvs (by geometry) and faces.
TEST_F(OlderConversion, CellsOfTwoGeometriesConvertToTheOriginalCvsAndFaces) {
  testsupport::SBoxMeshSetup setup;
  setup.n[0] = 6;
  setup.n[1] = setup.n[2] = 4;
  setup.box[1] = 6.0;
  setup.box[3] = setup.box[5] = 4.0;
  setup.geometries = 2;
  ASSERT_TRUE(testsupport::build_box_mesh(setup));
  const double wall[6] = {-1.0, 7.0, -1.0, 5.0, -1.0, 1.5};
  const double block[6] = {2.3, 3.6, 1.4, 2.7, 0.4, 2.6};
  testsupport::add_solid_box(0, wall);
  testsupport::add_solid_box(1, block);
  Geometries.pGeom[0].type = 0;
  Geometries.pGeom[1].type = 1;
  Geometries.default_type = 1;
  for (int32_t g = 0; g < 2; ++g) {
    ensure_mesh_geometry(g);
    scan_mesh(cut_leaf_by_rays, nullptr, SCAN_LEAVES);
  }
  switch_mesh_geometry(0);
  multi_cv_constructor();
  ASSERT_EQ(mesh_to_bcf(), 1) << log();
  ASSERT_EQ(make_cell_array(), 1);
  const SMeshTally original = tally_mesh();
  ASSERT_GT(original.multi, 0);
  ASSERT_GT(fw_kind_count(FW_KIND_SS), 0) << "the block meets the wall inside cells";
  release_all_partial_data();  // as a mesh read from a file: the writer casts the records again
  resultstest::SOlderFileSetup older;
  older.whole_cell_geometries = true;
  ASSERT_TRUE(resultstest::write_older_file((dir_ / "old.fld").string(), older));

  free_bcf();
  b_io_2005_reset();
  Geometries.default_type = 1;
  ASSERT_EQ(convert(dir_ / "old.fld"), 1) << log();
  EXPECT_NE(log().find("Checking mesh correspondence...OK."), std::string::npos) << log();
  const SMeshTally converted = tally_mesh();
  EXPECT_EQ(converted.fluid_geom, original.fluid_geom);
  EXPECT_EQ(converted.solid_geom, original.solid_geom);
  EXPECT_EQ(converted.fa_fluid, original.fa_fluid);
  EXPECT_EQ(converted.fa_solid, original.fa_solid);
  EXPECT_EQ(converted.fw, original.fw);
  EXPECT_EQ(converted.multi, original.multi);
}

// Without the older geometry table the file is of release 2001: no domain
// boundary or surface blocks are needed, the boundary bytes are rebuilt.
TEST_F(OlderConversion, FileWithoutGeometryTableIsOfRelease2001) {
  build_cut_box();
  resultstest::SOlderFileSetup setup;
  setup.geometry_table = false;
  setup.surfaces = false;
  ASSERT_TRUE(resultstest::write_older_file((dir_ / "old.fld").string(), setup));
  empty_all();
  ASSERT_EQ(alloc_geometries(1, 0), 1);
  Geometries.pGeom[0].type = 1;
  ASSERT_EQ(convert(dir_ / "old.fld"), 1) << log();
  EXPECT_EQ(OldConversion.release, 2001);
  EXPECT_NE(log().find("Collecting domain boundaries...OK\n"), std::string::npos);
  // Base brick (0, 0, 2), cell 32, is cut and touches the x- and y- sides
  // of the domain; cell 21 is cut inside it.
  ASSERT_GT(Cells[32]->state, 0);
  double box[6];
  Cells[32]->get_bounds(box);
  ASSERT_EQ(box[4], 2.0);
  EXPECT_EQ(OldConversion.boundary[32], 0x05);
  ASSERT_GT(Cells[21]->state, 0);
  EXPECT_EQ(OldConversion.boundary[21], 0);
}

// Blocks the conversion needs, missing or holding other counts: the read
// fails with the block named before the mesh held is released.
TEST_F(OlderConversion, MissingOrMismatchedBlocksLeaveTheHeldMesh) {
  build_cut_box();
  using Blocks = std::vector<resultstest::SFileBlock>;
  auto put_int = [](Blocks* blocks, int32_t id, size_t at, int32_t value) {
    for (auto& b : *blocks)
      if (b.id == id) std::memcpy(&b.payload[at], &value, 4);
  };
  auto put_double = [](Blocks* blocks, int32_t id, size_t at, double value) {
    for (auto& b : *blocks)
      if (b.id == id) std::memcpy(&b.payload[at], &value, 8);
  };
  struct Case {
    const char* id;
    resultstest::SOlderFileSetup setup;
    std::function<void(Blocks*)> patch;
    const char* message;
  };
  std::vector<Case> cases(7);
  cases[0] = {"no goal history", {}, nullptr, "bad block 11: missing"};
  cases[0].setup.goals = false;
  cases[1] = {"no surfaces", {}, nullptr, "bad block 134: missing"};
  cases[1].setup.surfaces = false;
  cases[2] = {"counts above the cell buffers", {}, nullptr, "bad block 102: older value counts"};
  cases[2].setup.species = 30;
  cases[3] = {"older geometry kind 6", {}, [&](Blocks* b) { put_int(b, 304, 8, 6); },
              "bad block 304: older geometry kind"};
  cases[4] = {"two geometries stated, one stored", {}, [&](Blocks* b) { put_int(b, 304, 4, 2); },
              "bad block 304: number of geometries"};
  cases[5] = {"boundary bytes of one cell less", {}, [&](Blocks* b) {
                for (auto& block : *b)
                  if (block.id == 132) {
                    int32_t n = 0;
                    std::memcpy(&n, &block.payload[4], 4);
                    put_int(b, 132, 4, n - 1);
                  }
              },
              "bad block 132: count of partial cells"};
  cases[6] = {"two heat values stated, one stored", {}, [&](Blocks* b) {
                put_double(b, 102, 8 * 100, 2.0);
                put_double(b, 102, 8 * 104, 2.0);
              },
              "bad block 107: cell values"};
  for (const Case& c : cases) {
    const std::string path = (dir_ / (std::string(c.id) + ".fld")).string();
    ASSERT_TRUE(resultstest::write_older_file(path, c.setup));
    if (!c.patch) continue;
    const Bytes bytes = resultstest::file_bytes(path);
    Blocks blocks = resultstest::file_blocks(bytes);
    c.patch(&blocks);
    resultstest::SItemWriter out(false);
    out.put<int16_t>(6);
    for (const auto& b : blocks) {
      const Bytes framed = resultstest::block_bytes(b.id, b.payload);
      out.bytes.insert(out.bytes.end(), framed.begin(), framed.end());
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(out.bytes.data()), static_cast<std::streamsize>(out.bytes.size()));
  }
  const BRICK* held = BaseBricks;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(convert(dir_ / (std::string(c.id) + ".fld")), 0);
    EXPECT_NE(log().find(c.message), std::string::npos) << log();
    EXPECT_EQ(BaseBricks, held);
  }
}

// Cut records that are each well formed (side fractions in [0, 1], a unit
// normal, a finite distance) but describe no real cut: the conversion
// answers 1 or 0 and never crashes; what it converted can be written.
TEST_F(OlderConversion, ArbitraryCutRecordsNeverCrash) {
  build_cut_box();
  uint32_t seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<double>(seed >> 8) / static_cast<double>(1u << 24);
  };
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    for (int64_t b = 0; b < base_brick_count(); ++b) {
      BRICK& brick = BaseBricks[b];
      if (brick.md == nullptr || brick.md->mr == nullptr) continue;
      MFW& m = brick.md->mr->items[0];
      for (double& side : m.side) side = round % 3 == 0 ? std::round(next()) : next();
      double n[3] = {next() - 0.5, next() - 0.5, next() - 0.5};
      const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      for (int a = 0; a < 3; ++a) m.normal[a] = length > 0.0 ? n[a] / length : (a == 0 ? 1.0 : 0.0);
      m.dist = 2.0 * next() - 1.0;
    }
    const fs::path path = dir_ / ("random" + std::to_string(round) + ".fld");
    ASSERT_TRUE(resultstest::write_older_file(path.string()));
    const int ok = convert(path);
    EXPECT_TRUE(ok == 0 || ok == 1);
    if (ok == 1) {
      EXPECT_FALSE(topology_blocks(dir_ / "again.cpt").empty());
    }
    // The next round cuts the same mesh again.
    empty_all();
    build_cut_box();
  }
}

// An older file with every block the conversion reads, cut short at 50
// offsets, never converts, and never takes the mesh held away.
TEST_F(OlderConversion, TruncatedFileNeverConverts) {
  build_cut_box();
  resultstest::SOlderFileSetup setup;
  setup.face_record = [](int32_t cell, const FACE_W*, double* r) { r[0] = cell % 3 - 1.0; };
  setup.flow_values = setup.gap_sizes = setup.porous = true;
  setup.subdomains = 2;
  setup.face_states = 4;
  ASSERT_TRUE(resultstest::write_older_file((dir_ / "old.fld").string(), setup));
  ASSERT_EQ(convert(dir_ / "old.fld"), 1) << log();
  empty_all();
  build_cut_box();
  const Bytes whole = resultstest::file_bytes((dir_ / "old.fld").string());
  const BRICK* held = BaseBricks;
  for (int i = 0; i < 50; ++i) {
    const size_t length = 2 + (whole.size() - 3) * static_cast<size_t>(i) / 49;
    SCOPED_TRACE(length);
    std::ofstream(dir_ / "cut.fld", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(whole.data()), static_cast<std::streamsize>(length));
    EXPECT_EQ(convert(dir_ / "cut.fld"), 0);
    EXPECT_EQ(BaseBricks, held);
  }
}

// ---- the values ----

// A fluid region laid out from settings: base equations, species and the
// turbulence switch (negative: laminar).
SUBDOMAIN laid_out_region(int32_t base, int32_t species, double turbulence) {
  SSubdomainSettings settings{};
  settings.a[100] = base;
  settings.a[102] = species;
  settings.a[115] = turbulence;
  SUBDOMAIN region{};
  init_subdom_from_settings(&region, settings.a, settings.I, 0, 0);
  return region;
}

// A stand-in medium: every value the older record did not hold is 100 +
// its slot.
void mark_missing(const CV*, const SUBDOMAIN* region, double* state, const uint8_t* stored) {
  for (int32_t i = 0; i < region->n_total; ++i) {
    if (!stored[i]) state[i] = 100.0 + i;
  }
}

// A stand-in medium that derives the values after the primary ones from
// the state: the temperature from the energy, fixed Cp, viscosity, Prandtl
// number and damping factor.
void air_medium(const CV*, const SUBDOMAIN* region, double* state, const uint8_t* stored) {
  for (int32_t i = region->n_active; i < region->n_total; ++i) {
    if (stored[i]) continue;
    state[i] = i == region->slot_T ? state[region->slot_energy] / (state[4] * 1005.0)
               : i == region->slot_Cp ? 1005.0
               : i == region->slot_visc ? 1.8e-5
               : i == region->slot_Pr ? 0.7
                                       : 1.0;
  }
}

// The older record's values go to the region's places, as many as both
// layouts have; without a medium the missing ones are 0 except that a
// species medium without stored species is its first species alone.
TEST_F(OlderConversion, OlderRecordTakesTheRegionsPlaces) {
  struct Case {
    const char* what;
    int32_t heat, turbulence, species;       // the older counts
    SUBDOMAIN region;
    old_state_completion medium;
    std::vector<double> expected;           // older record: 10, 11, 12, ...
  };
  const Case cases[] = {
      {"the same values", 1, 2, 1, laid_out_region(6, 1, 0.0), nullptr,
       {10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0, 0, 0}},
      {"more older values than places", 2, 2, 2, laid_out_region(6, 1, -1.0), nullptr,
       {10, 11, 12, 13, 14, 15, 19, 0, 0, 0, 0}},
      {"no older heat, turbulence or species", 0, 0, 0, laid_out_region(6, 2, 0.0), nullptr,
       {10, 11, 12, 13, 14, 0, 0, 0, 14, 0, 0, 0, 0, 0, 0}},
      {"the medium fills what is missing", 0, 0, 0, laid_out_region(6, 2, 0.0), mark_missing,
       {10, 11, 12, 13, 14, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.region.n_total, static_cast<int32_t>(c.expected.size()));
    OldConversion = SOldConversion{};
    OldConversion.heat_values = c.heat;
    OldConversion.turbulence_values = c.turbulence;
    OldConversion.species_values = c.species;
    OldStateCompletion = c.medium;
    CV cv{};
    const int32_t n = OldConversion.fluid_record();
    cv.U = static_cast<double*>(m_calloc(static_cast<uint32_t>(n), sizeof(double), 0));
    cv.Us = static_cast<double*>(m_calloc(static_cast<uint32_t>(n), sizeof(double), 0));
    for (int32_t i = 0; i < n; ++i) cv.U[i] = cv.Us[i] = 10.0 + i;
    ASSERT_EQ(convert_old_cv_values(&cv, &c.region), 1);
    EXPECT_EQ(std::vector<double>(cv.U, cv.U + c.region.n_total), c.expected);
    EXPECT_EQ(std::vector<double>(cv.Us, cv.Us + c.region.n_total), c.expected);
    m_free(&cv.U);
    m_free(&cv.Us);
  }
  // Without memory for the new arrays the cv keeps its record.
  OldStateCompletion = nullptr;
  const SUBDOMAIN region = laid_out_region(6, 1, 0.0);
  CV cv{};
  double record[9] = {10, 11, 12, 13, 14, 15, 16, 17, 18};
  cv.U = record;
  m_alloc_fail_after(0);
  EXPECT_EQ(convert_old_cv_values(&cv, &region), 0);
  m_alloc_fail_after(-1);
  EXPECT_EQ(cv.U, record);
  EXPECT_EQ(record[8], 18.0);
}

class OlderValues : public OlderConversion {
 protected:
  // The run: six base equations (the energy last), the turbulence pair and
  // one species.
  static void set_run() {
    a_arr[100] = 6;
    a_arr[102] = 1;
    a_arr[115] = 0;
    init_model_constants(a_arr);
  }

  // The fluid cvs' values in the run's layout (the primary ones distinct
  // per cv and slot, the rest from the medium), one fluid subdomain and a
  // solid one without values.
  void give_values(SUBDOMAIN* region) {
    set_run();
    *region = SUBDOMAIN{};
    init_subdom_from_settings(region, a_arr, I_arr, 0, 0);
    ASSERT_EQ(alloc_subdomain_records(1, 1), 1);
    Subdomains.fluid_size[0] = region->n_total;
    Subdomains.solid_size[0] = 0;
    ASSERT_TRUE(alloc_items(&SubdomainSettings, 1, 0));
    std::memcpy(SubdomainSettings[0].a, a_arr, sizeof a_arr);
    std::memcpy(SubdomainSettings[0].I, I_arr, sizeof I_arr);
    std::vector<uint8_t> stored(static_cast<size_t>(region->n_total), 0);
    std::fill_n(stored.begin(), region->n_active, 1);
    for (int32_t i = 0; i < nCV_fluid; ++i) {
      CV* cv = CV_arr[i];
      ASSERT_TRUE(alloc_items(&cv->U, region->n_total, 0));
      ASSERT_TRUE(alloc_items(&cv->Us, region->n_total, 0));
      for (int32_t k = 0; k < region->n_active; ++k) cv->U[k] = 1.0 / (3.0 + k) + 0.37 * cv->number;
      cv->U[4] = 1.2 + 0.01 * cv->number;
      air_medium(cv, region, cv->U, stored.data());
      std::copy_n(cv->U, region->n_total, cv->Us);
    }
  }

  static Bytes block_payload(const std::vector<resultstest::SFileBlock>& blocks, int32_t id) {
    const resultstest::SFileBlock* b = resultstest::find_file_block(blocks, id);
    return b == nullptr ? Bytes{} : b->payload;
  }
};

// An older results file of a calculation loads through the results reader,
// which finds the older layout itself; written again, it stores the values,
// subdomains and settings the calculation stored in the current layout.
TEST_F(OlderValues, ConvertedFileStoresTheOriginalValues) {
  build_cut_box();
  SUBDOMAIN region;
  give_values(&region);
  ASSERT_EQ(region.n_total, 14);
  ASSERT_EQ(write_results_file((dir_ / "current.fld").string(), 2, 2), 1) << log();
  resultstest::SOlderFileSetup setup;
  setup.heat = 1;
  setup.turbulence = 2;
  setup.species = 1;
  setup.solid = 0;
  setup.layout = &region;
  ASSERT_TRUE(resultstest::write_older_file((dir_ / "old.fld").string(), setup));

  empty_all();
  set_run();
  OldStateCompletion = air_medium;
  ASSERT_EQ(read_results_file((dir_ / "old.fld").string()), 1) << log();
  EXPECT_NE(log().find("Reading format of old version:"), std::string::npos);
  ASSERT_EQ(write_results_file((dir_ / "converted.fld").string(), 2, 2), 1) << log();

  const auto original = resultstest::file_blocks(resultstest::file_bytes((dir_ / "current.fld").string()));
  const auto converted = resultstest::file_blocks(resultstest::file_bytes((dir_ / "converted.fld").string()));
  for (int32_t id : {108, 138, 139}) {
    SCOPED_TRACE(id);
    const Bytes a = block_payload(original, id), b = block_payload(converted, id);
    ASSERT_FALSE(a.empty());
    EXPECT_TRUE(a == b);
  }
}

// Without the run's settings behind the read (a tool, the results library)
// the older counts lay out the values: six base equations for one heat
// value, laminar, no species; the values the record lacks stay 0.
TEST_F(OlderValues, WithoutRunSettingsTheOlderCountsLayOutTheValues) {
  build_cut_box();
  ASSERT_TRUE(resultstest::write_older_file((dir_ / "old.fld").string()));
  empty_all();
  ASSERT_EQ(read_results_file((dir_ / "old.fld").string()), 1) << log();
  ASSERT_EQ(Subdomains.n_fluid, 1);
  ASSERT_NE(SubdomainSettings, nullptr);
  EXPECT_EQ(SubdomainSettings[0].a[100], 6.0);
  EXPECT_EQ(SubdomainSettings[0].a[115], -1.0);
  EXPECT_EQ(Subdomains.fluid_size[0], 10);  // six base values and the four properties
  ASSERT_NE(fw_WType, nullptr);
  int checked = 0;
  for (int32_t cell = 0; cell < nCells; ++cell) {
    const BRICK* b = Cells[cell];
    for (int k = 0; k < b->n_cv; ++k) {
      const CV& cv = b->cv[k];
      if (cv.is_solid()) continue;
      SCOPED_TRACE(testing::Message() << "cell " << cell);
      ASSERT_NE(cv.U, nullptr);
      for (int i = 0; i < 6; ++i) EXPECT_EQ(cv.U[i], 1000.0 * cell + i + 0.5) << i;
      for (int i = 6; i < 10; ++i) EXPECT_EQ(cv.U[i], 0.0) << i;
      ++checked;
    }
  }
  EXPECT_EQ(checked, nCV_fluid);
}

// Damaged older files and runs whose values cannot take the older record
// are refused with the reader's message; the mesh held and its values stay.
TEST_F(OlderValues, RefusedOlderFilesLeaveTheHeldMeshAndValues) {
  build_cut_box();
  SUBDOMAIN region;
  give_values(&region);
  ASSERT_TRUE(resultstest::write_older_file((dir_ / "old.fld").string()));
  const Bytes whole = resultstest::file_bytes((dir_ / "old.fld").string());
  const BRICK* held = BaseBricks;
  const double* values = CV_arr[0]->U;
  const double first = values[0];
  auto refused = [&](const fs::path& path, const char* message) {
    EXPECT_EQ(read_results_file(path.string()), 0);
    EXPECT_NE(log().find(message), std::string::npos) << log();
    EXPECT_NE(log().find("failed to load FLD file"), std::string::npos);
    EXPECT_EQ(BaseBricks, held);
    EXPECT_EQ(CV_arr[0]->U, values);
    EXPECT_EQ(values[0], first);
  };
  for (int i = 0; i < 30; ++i) {
    const size_t length = 2 + (whole.size() - 3) * static_cast<size_t>(i) / 29;
    SCOPED_TRACE(length);
    std::ofstream(dir_ / "cut.fld", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(whole.data()), static_cast<std::streamsize>(length));
    meshtest::captured_log().clear();
    refused(dir_ / "cut.fld", "ERROR");
  }
  // Three base equations leave no place for the older record's density.
  a_arr[100] = 3;
  meshtest::captured_log().clear();
  refused(dir_ / "old.fld", "cannot take an older record");
}

// The values' reader checks the format of the file it opens: a code of
// another version stops it and the cvs keep their older records.
TEST_F(OlderValues, ValuesOfAnotherFormatAreNotConverted) {
  build_cut_box();
  ASSERT_TRUE(resultstest::write_older_file((dir_ / "old.fld").string()));
  empty_all();
  ASSERT_EQ(convert(dir_ / "old.fld"), 1) << log();
  const double* record = CV_arr[0]->U;
  ASSERT_NE(record, nullptr);
  Bytes bytes = resultstest::file_bytes((dir_ / "old.fld").string());
  const int16_t code = 8;
  std::memcpy(bytes.data(), &code, 2);
  std::ofstream(dir_ / "other.fld", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  EXPECT_EQ(ReadOldValues((dir_ / "other.fld").string()), 0);
  EXPECT_EQ(CV_arr[0]->U, record);
  EXPECT_EQ(Subdomains.fluid_size[0], OldConversion.fluid_record());
  EXPECT_EQ(ReadOldValues((dir_ / "old.fld").string()), 1) << log();
  EXPECT_EQ(Subdomains.fluid_size[0], 10);
}

// Block 108 of the older layout in a results file of today's mesh: the
// subdomain settings give the older records (one heat value, the
// turbulence pair, one species), which are converted to the run's layout;
// the file written again stores what the calculation stored.
TEST_F(OlderValues, OlderCvValuesBlockIsConvertedToTheRunsLayout) {
  build_cut_box();
  SUBDOMAIN region;
  give_values(&region);
  const fs::path current = dir_ / "current.fld";
  ASSERT_EQ(write_results_file(current.string(), 2, 2), 1) << log();
  std::vector<resultstest::SFileBlock> blocks = resultstest::file_blocks(resultstest::file_bytes(current.string()));
  // The older records of every cv in cv order (the solid ones hold none).
  resultstest::SItemWriter stream(false);
  for (int32_t i = 0; i < nCV_fluid; ++i) {
    const double* U = CV_arr[i]->U;
    for (int k = 0; k < 6; ++k) stream.put(U[k]);
    stream.put(U[region.first_turb]);
    stream.put(U[region.first_turb + 1]);
    stream.put(U[region.first_species]);
  }
  int patched = 0;
  for (auto& b : blocks) {
    if (b.id == 108) {
      resultstest::SItemWriter payload(false);
      payload.put<int32_t>(1);
      const Bytes z = resultstest::deflated(stream.bytes);
      payload.bytes.insert(payload.bytes.end(), z.begin(), z.end());
      b.payload = payload.bytes;
      ++patched;
    }
    if (b.id == 139) {
      // Version, count, the two run-state doubles, then the settings copy.
      const size_t a = 8 + 16;
      for (auto [slot, value] : {std::pair{100, 1.0}, {101, 2.0}, {102, 1.0}, {104, 4.0}, {117, 0.0}})
        std::memcpy(&b.payload[a + 8 * slot], &value, 8);
      ++patched;
    }
  }
  ASSERT_EQ(patched, 2);
  resultstest::SItemWriter out(false);
  out.put<int16_t>(6);
  for (const auto& b : blocks) {
    const Bytes framed = resultstest::block_bytes(b.id, b.payload);
    out.bytes.insert(out.bytes.end(), framed.begin(), framed.end());
  }
  std::ofstream(dir_ / "older108.fld", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(out.bytes.data()), static_cast<std::streamsize>(out.bytes.size()));

  empty_all();
  set_run();
  OldStateCompletion = air_medium;
  ASSERT_EQ(read_results_file((dir_ / "older108.fld").string()), 1) << log();
  ASSERT_EQ(write_results_file((dir_ / "converted.fld").string(), 2, 2), 1) << log();
  const auto original = resultstest::file_blocks(resultstest::file_bytes(current.string()));
  const auto converted = resultstest::file_blocks(resultstest::file_bytes((dir_ / "converted.fld").string()));
  for (int32_t id : {108, 138, 139}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(block_payload(original, id) == block_payload(converted, id));
  }

  // A record count the stream cannot hold fails the block, and with it the read.
  empty_all();
  set_run();
  std::vector<resultstest::SFileBlock> longer = resultstest::file_blocks(out.bytes);
  for (auto& b : longer) {
    if (b.id != 139) continue;
    const double species = 3.0;
    std::memcpy(&b.payload[8 + 16 + 8 * 102], &species, 8);
  }
  resultstest::SItemWriter bad(false);
  bad.put<int16_t>(6);
  for (const auto& b : longer) {
    const Bytes framed = resultstest::block_bytes(b.id, b.payload);
    bad.bytes.insert(bad.bytes.end(), framed.begin(), framed.end());
  }
  std::ofstream(dir_ / "longer.fld", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bad.bytes.data()), static_cast<std::streamsize>(bad.bytes.size()));
  meshtest::captured_log().clear();
  EXPECT_EQ(read_results_file((dir_ / "longer.fld").string()), 0);
  EXPECT_NE(log().find("bad block 108"), std::string::npos) << log();
}


// ---- the w-faces' data ----

class OlderFaces : public OlderConversion {
 protected:
  void SetUp() override {
    OlderConversion::SetUp();
    sides_ = true;
    kept_ = FaceParams;
  }
  void TearDown() override {
    FaceParams.frw_length = kept_.frw_length;
    FaceParams.fo_length[0] = kept_.fo_length[0];
    FaceParams.fo_length[1] = kept_.fo_length[1];
    free_flow_u();
    free_support_values();
    OlderConversion::TearDown();
  }

  // A cell on the domain's boundary: its faces keep no type.
  static bool on_domain_boundary(int32_t cell) {
    double box[6];
    Cells[cell]->get_bounds(box);
    for (int a = 0; a < 3; ++a) {
      if (box[2 * a] <= BasePlanes[a][0] || box[2 * a + 1] >= BasePlanes[a][nBase[a]]) return true;
    }
    return false;
  }

  // The older type of a cell's faces, in turn over the cut cells inside
  // the domain: a real wall (-3), an opening of kind 1 that slot 8 turns
  // into 50, an opening of kind 4, or kind 2, which counts as none.
  // Without domain sides (a file whose boundary bytes are all 0) every
  // cut cell counts as inside.
  static inline bool sides_ = true;
  static bool counts_as_boundary(int32_t cell) { return sides_ && on_domain_boundary(cell); }
  static int32_t turn(int32_t cell) {
    int32_t n = 0;
    for (int32_t c = 0; c < cell; ++c) n += Cells[c]->state > 0 && !counts_as_boundary(c);
    return n % 4;
  }
  static int32_t expected_type(int32_t cell) {
    if (counts_as_boundary(cell)) return 0;
    static const int32_t kTypes[4] = {-3, 50, 4, 0};
    return kTypes[turn(cell)];
  }
  static void face_record(int32_t cell, const FACE_W* face, double* r) {
    static const double kTypes[4] = {-3.0, 1.0, 4.0, 2.0};
    r[0] = kTypes[turn(cell)];
    r[8] = turn(cell) == 1 ? 50.0 : 7.0;
    r[3] = 1000.0 * cell + face->fid;
    r[4] = 3.0;  // the real wall's slot 1, which becomes slot 15 / 4
    for (int k = 5; k < 10; ++k) r[k] = k == 8 ? r[8] : 0.5 * k;  // records of 10 values at least
  }

  SFaceParams kept_{};
};

// The records give the fluid w-faces their types (none in cells on the
// domain's boundary) and their parameters: an opening as many as its
// record length of today takes, a real wall the configured length with the
// cell's solid temperature in slot 15 and slot 1 derived from it. Files of
// release 2003 and older hold the records in block 13.
TEST_F(OlderFaces, RecordsGiveTheFacesTypesAndParameters) {
  for (const bool release2001 : {false, true}) {
    SCOPED_TRACE(release2001 ? "block 13" : "block 133");
    build_cut_box();
    resultstest::SOlderFileSetup setup;
    setup.face_record_length = 12;
    setup.face_record = [](int32_t cell, const FACE_W* face, double* r) {
      face_record(cell, face, r);
      r[10] = 5.0;
      r[11] = 5.5;
    };
    setup.geometry_table = !release2001;
    setup.surfaces = !release2001;
    // Release 2001 rebuilds the boundary bytes, of which only one cut cell
    // has none; the later file states none, so all kinds of face occur.
    sides_ = release2001;
    setup.domain_sides = release2001;
    ASSERT_TRUE(resultstest::write_older_file((dir_ / "old.fld").string(), setup));
    empty_all();
    if (release2001) {
      ASSERT_EQ(alloc_geometries(1, 0), 1);
      Geometries.pGeom[0].type = 1;
    }
    FaceParams.frw_length = 19;
    FaceParams.fo_length[0] = 11;  // kinds 5 and 50
    FaceParams.fo_length[1] = 4;
    ASSERT_EQ(read_results_file((dir_ / "old.fld").string()), 1) << log();
    ASSERT_NE(fw_WType, nullptr);
    int seen[3] = {0, 0, 0};  // real walls, openings, faces without a type
    for (int32_t cell = 0; cell < nCells; ++cell) {
      if (Cells[cell]->state <= 0) continue;
      for (int k = 0; k < Cells[cell]->n_cv; ++k) {
        const CV& cv = Cells[cell]->cv[k];
        if (cv.is_solid()) continue;
        for (int i = 0; i < cv.n_fw; ++i) {
          const FACE_W* f = cv.fw[i];
          SCOPED_TRACE(testing::Message() << "cell " << cell << " face " << f->fid);
          const int32_t type = expected_type(cell);
          ASSERT_EQ(fw_WType[f->fid], type);
          if (type > 0) {
            ++seen[1];
            const int32_t o = Face_fo.fid_map[f->fid];
            ASSERT_GE(o, 0);
            const int32_t length = type == 50 ? 11 : 4;
            ASSERT_EQ(FaceParams.fo_size[o], length);
            const double* p = FaceParams.p_fo[o];
            EXPECT_EQ(p[0], 1000.0 * cell + f->fid);
            EXPECT_EQ(p[1], 3.0);
            EXPECT_EQ(p[3], 3.0);  // the record's slot 6
            if (length == 11) {
              EXPECT_EQ(p[5], 50.0);  // the record's slot 8
              EXPECT_EQ(p[8], 5.5);   // its last value
              EXPECT_EQ(p[9], 0.0) << "past the older record";
              EXPECT_EQ(p[10], 0.0) << "past the older record";
            }
          } else if (type < 0) {
            ++seen[0];
            const int32_t w = Face_frw.fid_map[f->fid];
            ASSERT_GE(w, 0);
            const double* p = FaceParams.p_frw + 19 * static_cast<int64_t>(w);
            const double solid_temperature = 1000.0 * cell + 6 + 0.5;  // after the six fluid values
            EXPECT_EQ(p[0], 1000.0 * cell + f->fid);
            EXPECT_EQ(p[15], solid_temperature);
            EXPECT_EQ(p[1], solid_temperature / 4.0);
            EXPECT_EQ(p[6], 0.5 * 9);
          } else {
            ++seen[2];
            EXPECT_EQ(Face_fo.fid_map[f->fid], -1);
            EXPECT_EQ(Face_frw.fid_map[f->fid], -1);
          }
        }
      }
    }
    EXPECT_GT(seen[0], 0);
    if (!release2001) {
      EXPECT_GT(seen[1], 0);
    }
    EXPECT_GT(seen[2], 0);
    EXPECT_EQ(Face_fo.count, seen[1]);
    EXPECT_EQ(Face_frw.count, seen[0]);
    EXPECT_EQ(FaceParams.frw_held, 19);
    empty_all();
  }
}

// The flow values go to the face arrays by each face's place in its list;
// the gap size of a real wall, and the cells across the gap, are its cell's.
TEST_F(OlderFaces, FlowValuesAndGapSizesFollowTheirFaces) {
  build_cut_box();
  resultstest::SOlderFileSetup setup;
  setup.face_record = face_record;
  setup.flow_values = true;
  setup.gap_sizes = true;
  setup.domain_sides = sides_ = false;
  ASSERT_TRUE(resultstest::write_older_file((dir_ / "old.fld").string(), setup));
  empty_all();
  ASSERT_EQ(read_results_file((dir_ / "old.fld").string()), 1) << log();
  ASSERT_GT(Face_fo.count, 0);
  ASSERT_GT(Face_frw.count, 0);
  ASSERT_EQ(FlowU_count[FLOWU_FO], Face_fo.count);
  ASSERT_EQ(FlowU_count[FLOWU_FRW], Face_frw.count);
  for (int32_t i = 0; i < Face_fo.count; ++i) EXPECT_EQ(FlowU_fo[i], 10.0 * Face_fo.faces[i]->fid + 1.0);
  for (int32_t i = 0; i < Face_frw.count; ++i) EXPECT_EQ(FlowU_frw[i], 10.0 * Face_frw.faces[i]->fid + 1.0);
  for (int32_t i = 0; i < Face_srw.count; ++i) EXPECT_EQ(FlowU_srw[i], 10.0 * Face_srw.faces[i]->fid + 2.0);

  EXPECT_TRUE(OldConversion.gap_sizes);
  ASSERT_NE(gap_sizes, nullptr);
  std::vector<int32_t> partial(static_cast<size_t>(nCells), -1);
  for (int32_t c = 0, p = 0; c < nCells; ++c) {
    if (Cells[c]->state > 0) partial[static_cast<size_t>(c)] = p++;
  }
  for (int32_t i = 0; i < Face_frw.count; ++i) {
    const FACE_W* f = Face_frw.faces[i];
    const CV* cv = f->l_cv != nullptr && !f->l_cv->is_solid() ? f->l_cv : f->r_cv;
    const int32_t p = partial[static_cast<size_t>(cv->brick->cell)];
    ASSERT_GE(p, 0);
    EXPECT_EQ(gap_sizes[i], 0.01 * (p + 1)) << i;
    ASSERT_EQ(OldConversion.gap_cells.size(), static_cast<size_t>(Face_frw.count));
    EXPECT_EQ(OldConversion.gap_cells[static_cast<size_t>(i)], p + 3.0) << i;
  }
}

// Damaged w-face data: counts beyond the block, a record length no record
// can have, records cut short, a type no face can have, a flow count that
// is not the block's,
// refused before the mesh held is released; per-cell record counts or flow
// pairs that do not match the converted mesh fail the read. A block 112 of
// another size gives no gap sizes and fails nothing.
TEST_F(OlderFaces, DamagedFaceDataIsRefused) {
  build_cut_box();
  using Blocks = std::vector<resultstest::SFileBlock>;
  auto restream = [](Blocks* blocks, int32_t id, const std::function<void(Bytes*)>& edit) {
    for (auto& b : *blocks) {
      if (b.id != id) continue;
      Bytes raw = inflated(b.payload);
      edit(&raw);
      b.payload = resultstest::deflated(raw);
    }
  };
  auto put_int = [](Bytes* raw, size_t at, int32_t v) { std::memcpy(&(*raw)[at], &v, 4); };
  struct Case {
    const char* id;
    std::function<void(Blocks*)> patch;
    const char* message;
    bool keeps_mesh;
  };
  const Case cases[] = {
      {"face count beyond the block", [&](Blocks* b) { restream(b, 133, [&](Bytes* r) { put_int(r, 8, 1 << 28); }); },
       "bad block 133: w-face count", true},
      {"record length 2", [&](Blocks* b) { restream(b, 133, [&](Bytes* r) { put_int(r, 4, 2); }); },
       "bad block 133: record length", true},
      {"records cut short", [&](Blocks* b) { restream(b, 133, [&](Bytes* r) { r->resize(r->size() - 8); }); },
       "bad block 133: w-face records", true},
      {"flow count beyond the block",
       [&](Blocks* b) {
         for (auto& x : *b)
           if (x.id == 3) put_int(&x.payload, 0, 1 << 27);
       },
       "bad block 3: count of w-faces", true},
      {"type 300",
       [&](Blocks* b) {
         restream(b, 133, [&](Bytes* r) {
           const double t = 300.0;
           std::memcpy(&(*r)[12], &t, 8);
         });
       },
       "bad block 133: w-face type", true},
      {"one record more in the first cell",
       [&](Blocks* b) {
         restream(b, 133, [&](Bytes* r) {
           int32_t k = 0;
           std::memcpy(&k, &(*r)[8], 4);
           put_int(r, 8, k + 1);
           const Bytes extra(10 * 8, 0);
           r->insert(r->begin() + 12, extra.begin(), extra.end());
         });
       },
       "w-face records for its", false},
      {"flow pairs of one face less",
       [&](Blocks* b) {
         for (auto& x : *b) {
           if (x.id != 3) continue;
           int32_t n = 0;
           std::memcpy(&n, &x.payload[0], 4);
           put_int(&x.payload, 0, n - 1);
           x.payload.resize(x.payload.size() - 16);
         }
       },
       "bad block 3: flow values of another number of w-faces", false},
  };
  resultstest::SOlderFileSetup setup;
  setup.face_record = face_record;
  setup.flow_values = true;
  setup.gap_sizes = true;
  ASSERT_TRUE(resultstest::write_older_file((dir_ / "whole.fld").string(), setup));
  const Blocks whole = resultstest::file_blocks(resultstest::file_bytes((dir_ / "whole.fld").string()));
  auto write = [&](const Blocks& blocks, const fs::path& path) {
    resultstest::SItemWriter out(false);
    out.put<int16_t>(6);
    for (const auto& b : blocks) {
      const Bytes framed = resultstest::block_bytes(b.id, b.payload);
      out.bytes.insert(out.bytes.end(), framed.begin(), framed.end());
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(out.bytes.data()), static_cast<std::streamsize>(out.bytes.size()));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    if (BaseBricks == nullptr) build_cut_box();
    Blocks blocks = whole;
    c.patch(&blocks);
    write(blocks, dir_ / "bad.fld");
    const BRICK* held = BaseBricks;
    meshtest::captured_log().clear();
    EXPECT_EQ(read_results_file((dir_ / "bad.fld").string()), 0);
    EXPECT_NE(log().find(c.message), std::string::npos) << log();
    EXPECT_NE(log().find("failed to load FLD file"), std::string::npos);
    if (c.keeps_mesh) {
      EXPECT_EQ(BaseBricks, held);
    } else {
      EXPECT_EQ(BaseBricks, nullptr) << "a failed conversion leaves no half-made mesh";
    }
  }
  // Gap sizes of one partial cell less: none, and the read goes on.
  if (BaseBricks == nullptr) build_cut_box();
  Blocks blocks = whole;
  for (auto& x : blocks)
    if (x.id == 112) x.payload.resize(x.payload.size() - 16);
  write(blocks, dir_ / "gaps.fld");
  empty_all();
  ASSERT_EQ(read_results_file((dir_ / "gaps.fld").string()), 1) << log();
  EXPECT_FALSE(OldConversion.gap_sizes);
  EXPECT_EQ(gap_sizes, nullptr);
}

// The fluid subdomains an older file stores take their cvs and settings;
// each cv's values are converted in its subdomain's layout. A member count
// that is not the number of fluid cvs, or an index past the subdomains, is
// refused before the mesh held is released.
TEST_F(OlderConversion, StoredSubdomainsTakeTheirCvs) {
  build_cut_box();
  resultstest::SOlderFileSetup setup;
  setup.subdomains = 3;
  ASSERT_TRUE(resultstest::write_older_file((dir_ / "old.fld").string(), setup));
  const int32_t fluid_cvs = nCV_fluid;
  empty_all();
  ASSERT_EQ(read_results_file((dir_ / "old.fld").string()), 1) << log();
  ASSERT_EQ(nCV_fluid, fluid_cvs);
  ASSERT_EQ(Subdomains.n_fluid, 3);
  ASSERT_NE(SubdomainSettings, nullptr);
  for (int32_t s = 0; s < 3; ++s) {
    EXPECT_EQ(SubdomainSettings[s].d[0], 10.0 + s);
    EXPECT_EQ(SubdomainSettings[s].d[1], 1e5 + s);
    EXPECT_EQ(Subdomains.fluid_size[s], 10);
  }
  for (int32_t i = 0; i < nCV_fluid; ++i) {
    const CV* cv = CV_arr[i];
    ASSERT_EQ(Subdomains.cv_subdomain[cv->number], i % 3);
    ASSERT_NE(cv->U, nullptr);
    EXPECT_EQ(cv->U[0], 1000.0 * cv->brick->cell + 0.5);
  }

  build_cut_box();
  const auto whole = resultstest::file_blocks(resultstest::file_bytes((dir_ / "old.fld").string()));
  struct Case {
    const char* id;
    size_t at;
    int32_t value;
    const char* message;
  };
  const Case cases[] = {
      {"one member less", 4, fluid_cvs - 1, "Error: bad data in"},
      {"subdomain 3 of three", 8, 3, "bad block 138: subdomain index"},
      {"subdomain count beyond the block", 4, 1 << 20, "bad block 139: subdomain count"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto blocks = whole;
    const int32_t id = std::string(c.id).find("count beyond") != std::string::npos ? 139 : 138;
    for (auto& b : blocks)
      if (b.id == id) std::memcpy(&b.payload[c.at], &c.value, 4);
    resultstest::SItemWriter out(false);
    out.put<int16_t>(6);
    for (const auto& b : blocks) {
      const Bytes framed = resultstest::block_bytes(b.id, b.payload);
      out.bytes.insert(out.bytes.end(), framed.begin(), framed.end());
    }
    std::ofstream(dir_ / "bad.fld", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(out.bytes.data()), static_cast<std::streamsize>(out.bytes.size()));
    const BRICK* held = BaseBricks;
    meshtest::captured_log().clear();
    EXPECT_EQ(read_results_file((dir_ / "bad.fld").string()), 0);
    EXPECT_NE(log().find(c.message), std::string::npos) << log();
    EXPECT_EQ(BaseBricks, held);
  }
}

// A cv of a rotating subdomain keeps the energy of its motion relative to
// the frame: E - |m|^2 / (2 rho) + |m - w|^2 / (2 rho), w the frame's
// momentum at the cv, in both value arrays; the others keep theirs.
TEST_F(OlderConversion, RotatingFrameEnergyIsRelativeToTheFrame) {
  build_cut_box();
  ASSERT_TRUE(resultstest::write_older_file((dir_ / "old.fld").string()));
  empty_all();
  ASSERT_EQ(convert(dir_ / "old.fld"), 1) << log();
  SUBDOMAIN rotating{}, still{};
  rotating.rotating = 1;
  rotating.omega = 2.0;
  rotating.axis_origin[0] = 1.0;
  rotating.axis_dir[2] = 1.0;
  for (int32_t i = 0; i < nCV_fluid; ++i) CV_arr[i]->subdomain = i % 2 == 0 ? &rotating : &still;
  ASSERT_EQ(ReadOldValues((dir_ / "old.fld").string()), 1) << log();
  int moved = 0;
  for (int32_t i = 0; i < nCV_fluid; ++i) {
    const CV* cv = CV_arr[i];
    SCOPED_TRACE(i);
    const int32_t cell = cv->brick->cell;
    auto stored = [cell](int k) { return 1000.0 * cell + k + 0.5; };
    const double rho = stored(4), E = stored(5);
    double expected = E;
    if (i % 2 == 0) {
      double c[3];
      cv->get_center(c);
      // The frame turns about the z axis through (1, 0, 0): its velocity
      // at the centre is perpendicular to the radius, of length omega r.
      double w[3];
      calc_Urot(nullptr, cv, rho, w);
      const double dx = c[0] - 1.0, dy = c[1];
      EXPECT_NEAR(w[0] * dx + w[1] * dy, 0.0, 1e-9 * rho);
      EXPECT_NEAR(std::hypot(w[0], w[1]), rho * 2.0 * std::hypot(dx, dy), 1e-9 * rho);
      EXPECT_EQ(w[2], 0.0);
      double m2 = 0.0, r2 = 0.0;
      for (int a = 0; a < 3; ++a) {
        m2 += stored(1 + a) * stored(1 + a);
        r2 += (stored(1 + a) - w[a]) * (stored(1 + a) - w[a]);
      }
      expected = E - m2 / (2.0 * rho) + r2 / (2.0 * rho);
      moved += expected != E;
    }
    EXPECT_DOUBLE_EQ(cv->U[5], expected);
    EXPECT_DOUBLE_EQ(cv->Us[5], expected);
    EXPECT_EQ(cv->U[1], stored(1));
  }
  EXPECT_GT(moved, 0);
  for (int32_t i = 0; i < nCV_fluid; ++i) CV_arr[i]->subdomain = nullptr;
}

// The porous volume fractions of an older file become today's through the
// medium's factor; the porosity is taken as stored. Counts that are not
// the number of fluid cvs are refused before the mesh held is released.
TEST_F(OlderConversion, PorousFractionsTakeTheMediumsFactor) {
  build_cut_box();
  resultstest::SOlderFileSetup setup;
  setup.porous = true;
  ASSERT_TRUE(resultstest::write_older_file((dir_ / "old.fld").string(), setup));
  const int32_t fluid_cvs = nCV_fluid;
  empty_all();
  OldPorousFactor = [](const CV* cv) { return cv->number % 2 == 0 ? 2.0 : 1.0; };
  ASSERT_EQ(read_results_file((dir_ / "old.fld").string()), 1) << log();
  ASSERT_EQ(nCV, fluid_cvs);
  ASSERT_NE(Vol_porous, nullptr);
  ASSERT_NE(Porosity, nullptr);
  for (int32_t i = 0; i < nCV; ++i) {
    EXPECT_DOUBLE_EQ(Vol_porous[i], (i % 2 == 0 ? 2.0 : 1.0) * (0.1 + 0.001 * i)) << i;
    EXPECT_EQ(Porosity[i], 0.5 + 0.001 * i) << i;
  }

  build_cut_box();
  const auto whole = resultstest::file_blocks(resultstest::file_bytes((dir_ / "old.fld").string()));
  for (const int32_t id : {206, 118}) {
    SCOPED_TRACE(id);
    auto blocks = whole;
    for (auto& b : blocks) {
      if (b.id != id) continue;
      Bytes raw = id == 206 ? inflated(b.payload) : b.payload;
      const int32_t n = fluid_cvs + 1;
      std::memcpy(&raw[4], &n, 4);
      b.payload = id == 206 ? resultstest::deflated(raw) : raw;
    }
    resultstest::SItemWriter out(false);
    out.put<int16_t>(6);
    for (const auto& b : blocks) {
      const Bytes framed = resultstest::block_bytes(b.id, b.payload);
      out.bytes.insert(out.bytes.end(), framed.begin(), framed.end());
    }
    std::ofstream(dir_ / "bad.fld", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(out.bytes.data()), static_cast<std::streamsize>(out.bytes.size()));
    const BRICK* held = BaseBricks;
    meshtest::captured_log().clear();
    EXPECT_EQ(read_results_file((dir_ / "bad.fld").string()), 0);
    EXPECT_NE(log().find("bad block " + std::to_string(id)), std::string::npos) << log();
    EXPECT_EQ(BaseBricks, held);
  }
}

}  // namespace

// The fluid-solid faces' boundary states of an older file (block 129,
// versions 1 and 4) are converted to their fluid cvs' layout, one array
// per face, and stored again; versions 2 and 3 are refused with a message
// and later versions are not read, neither giving states nor failing.
TEST_F(OlderConversion, FaceStatesAreConvertedWithTheirCvs) {
  struct Case {
    int32_t version;
    bool taken, message;
  };
  const Case cases[] = {{1, true, false}, {4, true, false}, {2, false, true},
                        {3, false, true}, {5, false, false}, {7, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    build_cut_box();
    resultstest::SOlderFileSetup setup;
    setup.face_states = c.version;
    const fs::path path = dir_ / ("states" + std::to_string(c.version) + ".fld");
    ASSERT_TRUE(resultstest::write_older_file(path.string(), setup));
    empty_all();
    meshtest::captured_log().clear();
    ASSERT_EQ(read_results_file(path.string()), 1) << log();
    EXPECT_EQ(log().find("block 129 of version") != std::string::npos, c.message) << log();
    if (!c.taken) {
      EXPECT_EQ(ItemArrays.count, 0);
      empty_all();
      continue;
    }
    ASSERT_GT(Face_fs.count, 0);
    ASSERT_EQ(ItemArrays.count, Face_fs.count);
    std::vector<int32_t> partial(static_cast<size_t>(nCells), -1);
    for (int32_t cell = 0, p = 0; cell < nCells; ++cell) {
      if (Cells[cell]->state > 0) partial[static_cast<size_t>(cell)] = p++;
    }
    int with = 0, without = 0;
    for (int32_t i = 0; i < Face_fs.count; ++i) {
      const FACE_W* f = Face_fs.faces[i];
      const CV* cv = f->r_cv != nullptr && !f->r_cv->is_solid() ? f->r_cv : f->l_cv;
      ASSERT_NE(cv, nullptr);
      const int32_t p = partial[static_cast<size_t>(cv->brick->cell)];
      ASSERT_GE(p, 0);
      if (c.version == 4 && p % 3 == 2) {
        EXPECT_EQ(ItemArrays.n[i], 0);
        EXPECT_EQ(ItemArrays.values[i], nullptr);
        ++without;
        continue;
      }
      // The state sits where the cv's converted values sit, the stored
      // ones shifted as the file shifted them.
      ASSERT_EQ(ItemArrays.n[i], cv_value_count(cv)) << i;
      for (int32_t k = 0; k < ItemArrays.n[i]; ++k) {
        EXPECT_EQ(ItemArrays.values[i][k], cv->U[k] + (k < OldConversion.fluid_record() ? 0.25 : 0.0)) << i << " " << k;
      }
      ++with;
    }
    EXPECT_GT(with, 0);
    EXPECT_EQ(without > 0, c.version == 4);
    // Stored again, in today's layout, as many as the faces.
    const fs::path again = dir_ / "again.fld";
    ASSERT_EQ(write_results_file(again.string(), 2, 2), 1) << log();
    const auto blocks = resultstest::file_blocks(resultstest::file_bytes(again.string()));
    const resultstest::SFileBlock* b = resultstest::find_file_block(blocks, 129);
    ASSERT_NE(b, nullptr);
    int32_t head[2];
    std::memcpy(head, b->payload.data(), 8);
    EXPECT_EQ(head[0], 7);
    EXPECT_EQ(head[1], Face_fs.count);
    empty_all();
  }
}

// Damaged face states are refused before the mesh held is released.
TEST_F(OlderConversion, DamagedFaceStatesLeaveTheHeldMesh) {
  build_cut_box();
  using Patch = std::function<void(Bytes*)>;
  auto put_int = [](Bytes* p, size_t at, int32_t v) { std::memcpy(&(*p)[at], &v, 4); };
  struct Case {
    const char* id;
    int32_t version;
    Patch patch;
    const char* message;
  };
  const Case cases[] = {
      {"one state less stated", 1, [&](Bytes* p) { put_int(p, 4, *reinterpret_cast<int32_t*>(&(*p)[4]) - 1); },
       "bad block 129: count of face states"},
      {"count beyond the block", 1, [&](Bytes* p) { put_int(p, 4, 1 << 28); }, "bad block 129: count of face states"},
      {"a state of three values", 4, [&](Bytes* p) { put_int(p, 8, 3); }, "bad block 129: length of a face state"},
      {"cut short", 4, [&](Bytes* p) { p->resize(p->size() - 8); }, "bad block 129: truncated"},
      {"a value that is no number", 1,
       [&](Bytes* p) {
         const double nan = std::nan("");
         std::memcpy(&(*p)[8], &nan, 8);
       },
       "bad block 129: face state value"},
      {"data after the states", 1, [&](Bytes* p) { p->insert(p->end(), 8, 0); },
       "bad block 129: more data than the face states"},
  };
  const BRICK* held = BaseBricks;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    resultstest::SOlderFileSetup setup;
    setup.face_states = c.version;
    const fs::path path = dir_ / "bad_states.fld";
    ASSERT_TRUE(resultstest::write_older_file(path.string(), setup));
    auto blocks = resultstest::file_blocks(resultstest::file_bytes(path.string()));
    resultstest::SItemWriter out(false);
    out.put<int16_t>(6);
    for (auto& b : blocks) {
      if (b.id == 129) c.patch(&b.payload);
      const Bytes framed = resultstest::block_bytes(b.id, b.payload);
      out.bytes.insert(out.bytes.end(), framed.begin(), framed.end());
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(out.bytes.data()), static_cast<std::streamsize>(out.bytes.size()));
    EXPECT_EQ(convert(path), 0);
    EXPECT_NE(log().find(c.message), std::string::npos) << log();
    EXPECT_EQ(BaseBricks, held);
  }
}

// With solids on, the solid cvs are numbered except those of the cells
// block 203 marks (in either version) and those the solid model leaves
// out; these keep no values, the others their cell's solid record.
TEST_F(OlderConversion, SolidCvsOfMarkedCellsAreNotNumbered) {
  struct Case {
    const char* id;
    int32_t version;
    bool model_excludes;
  };
  const Case cases[] = {{"no marks", 0, false},
                        {"marks after a triangle table", 1, false},
                        {"marks", 2, false},
                        {"marks and the solid model's choice", 2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    build_cut_box();
    resultstest::SOlderFileSetup setup;
    setup.solid_marks = c.version;
    const fs::path path = dir_ / "solids.fld";
    ASSERT_TRUE(resultstest::write_older_file(path.string(), setup));
    empty_all();
    solid_conduction_flag = 1;
    OldSolidExcluded = nullptr;
    if (c.model_excludes) OldSolidExcluded = [](const CV* cv) { return cv->brick->cell % 3 == 2; };
    ASSERT_EQ(convert(path), 1) << log();
    int32_t numbered = 0, left_out = 0;
    for (int32_t i = nCV_fluid; i < nCV_fluid + nCV_solid; ++i) {
      const CV* cv = CV_arr[i];
      const int32_t cell = cv->brick->cell;
      SCOPED_TRACE(cell);
      const bool out = (c.version != 0 && cell % 3 == 1) || (c.model_excludes && cell % 3 == 2);
      if (out) {
        EXPECT_LT(cv->id, 0);
        EXPECT_EQ(cv->U, nullptr);
        ++left_out;
        continue;
      }
      EXPECT_GE(cv->id, 0);
      ASSERT_NE(cv->U, nullptr);
      EXPECT_EQ(cv->U[0], 1000.0 * cell + (cv->brick->state == BRICK_SOLID ? 0 : 6) + 0.5);
      ++numbered;
    }
    EXPECT_GT(numbered, 0);
    EXPECT_EQ(left_out > 0, c.version != 0 || c.model_excludes);
    EXPECT_NE(log().find("Numerate solid cv's (): " + std::to_string(numbered) + " control volumes"),
              std::string::npos) << log();
    OldSolidExcluded = nullptr;
    empty_all();
  }
}

// A solid a-face between a numbered cv and one of a cell block 203 marks
// keeps only its numbered side: the marked cv no longer lists it, and its
// area and every other face stay as a conversion without marks gives them.
// A results file written from such a mesh reads back with the same faces.
TEST_F(OlderConversion, SolidFacesBesideMarkedCellsKeepTheirNumberedSide) {
  build_cut_box();
  resultstest::SOlderFileSetup plain, marked;
  marked.solid_marks = 2;
  ASSERT_TRUE(resultstest::write_older_file((dir_ / "plain.fld").string(), plain));
  ASSERT_TRUE(resultstest::write_older_file((dir_ / "marked.fld").string(), marked));
  auto lists = [](const CV* cv, const FACE_A* f) {
    return std::find(cv->fa, cv->fa + cv->n_fa(), f) != cv->fa + cv->n_fa();
  };

  empty_all();
  solid_conduction_flag = 1;
  ASSERT_EQ(convert(dir_ / "plain.fld"), 1) << log();
  EXPECT_EQ(log().find("Solid a-faces beside"), std::string::npos);
  struct SFace {
    int32_t cv0, cv1;
    double area;
  };
  std::vector<SFace> before;
  for (int32_t i = 0; i < Fa_solid.count; ++i) {
    const FACE_A& f = Fa_solid.faces[i];
    ASSERT_TRUE(f.cv0 != nullptr && f.cv1 != nullptr);
    before.push_back({f.cv0->number, f.cv1->number, f.get_area()});
  }
  ASSERT_FALSE(before.empty());

  empty_all();
  solid_conduction_flag = 1;
  ASSERT_EQ(convert(dir_ / "marked.fld"), 1) << log();
  ASSERT_EQ(Fa_solid.count, static_cast<int32_t>(before.size()));
  auto is_marked = [](int32_t number) { return CV_arr[number]->brick->cell % 3 == 1; };
  // The ids are the numbering's, which a file does not keep.
  auto check = [&](const char* stage, bool numbered) {
    SCOPED_TRACE(stage);
    int32_t one_sided = 0, kept_both = 0;
    for (int32_t i = 0; i < Fa_solid.count; ++i) {
      const FACE_A& f = Fa_solid.faces[i];
      const SFace& was = before[static_cast<size_t>(i)];
      SCOPED_TRACE(testing::Message() << "face " << i);
      EXPECT_NEAR(f.get_area(), was.area, 1e-12 * was.area);
      EXPECT_EQ(f.get_index(), i);
      const bool m0 = is_marked(was.cv0), m1 = is_marked(was.cv1);
      if (m0 == m1) {
        EXPECT_EQ(f.cv0, CV_arr[was.cv0]);
        EXPECT_EQ(f.cv1, CV_arr[was.cv1]);
        ++kept_both;
        continue;
      }
      ++one_sided;
      const CV* kept = CV_arr[m0 ? was.cv1 : was.cv0];
      const CV* cleared = CV_arr[m0 ? was.cv0 : was.cv1];
      EXPECT_EQ(m0 ? f.cv0 : f.cv1, nullptr);
      EXPECT_EQ(m0 ? f.cv1 : f.cv0, kept);
      if (numbered) {
        EXPECT_GE(kept->id, 0);
        EXPECT_LT(cleared->id, 0);
      }
      EXPECT_TRUE(lists(kept, &f));
      EXPECT_FALSE(lists(cleared, &f));
    }
    EXPECT_GT(one_sided, 0);
    EXPECT_GT(kept_both, 0);
    return one_sided;
  };
  const int32_t one_sided = check("converted", true);
  EXPECT_NE(log().find("Solid a-faces beside unnumbered cv's: " + std::to_string(one_sided)), std::string::npos)
      << log();
  // Each cv lists the faces on its sides in order, none twice.
  for (int32_t n = nCV_fluid; n < nCV_fluid + nCV_solid; ++n) {
    const CV* cv = CV_arr[n];
    for (int side = 0; side < 6; ++side) EXPECT_LE(cv->side_start[side], cv->side_start[side + 1]);
    for (int k = 0; k < cv->n_fa(); ++k) EXPECT_TRUE(cv->fa[k]->cv0 == cv || cv->fa[k]->cv1 == cv) << n;
  }

  const fs::path rewritten = dir_ / "rewritten.fld";
  ASSERT_EQ(write_results_file(rewritten.string(), 2, 1), 1) << log();
  b_io_2005_reset();
  ASSERT_EQ(read_results_file(rewritten.string()), 1) << log();
  check("read back", false);
}

// A block 203 whose count or bytes are not one per cell, or whose triangle
// table runs past it, is refused before the held mesh is released.
TEST_F(OlderConversion, DamagedSolidMarksLeaveTheHeldMesh) {
  build_cut_box();
  auto put_int = [](Bytes* p, size_t at, int32_t v) { std::memcpy(&(*p)[at], &v, 4); };
  struct Case {
    const char* id;
    int32_t version;
    std::function<void(Bytes*)> patch;
    const char* message;
  };
  const Case cases[] = {
      {"one cell less stated", 2, [&](Bytes* p) { put_int(p, 4, nCells - 1); }, "bad block 203: count of cells"},
      {"one byte less", 2, [&](Bytes* p) { p->pop_back(); }, "bad block 203: one byte per cell"},
      {"triangles past the block", 1, [&](Bytes* p) { put_int(p, 4, 1 << 26); }, "bad block 203: triangle table"},
      {"version 0", 2, [&](Bytes* p) { put_int(p, 0, 0); }, "bad block 203: version"},
  };
  const BRICK* held = BaseBricks;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    resultstest::SOlderFileSetup setup;
    setup.solid_marks = c.version;
    const fs::path path = dir_ / "bad_marks.fld";
    ASSERT_TRUE(resultstest::write_older_file(path.string(), setup));
    auto blocks = resultstest::file_blocks(resultstest::file_bytes(path.string()));
    resultstest::SItemWriter out(false);
    out.put<int16_t>(6);
    for (auto& b : blocks) {
      if (b.id == 203) c.patch(&b.payload);
      const Bytes framed = resultstest::block_bytes(b.id, b.payload);
      out.bytes.insert(out.bytes.end(), framed.begin(), framed.end());
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(out.bytes.data()), static_cast<std::streamsize>(out.bytes.size()));
    solid_conduction_flag = 1;
    EXPECT_EQ(convert(path), 0);
    EXPECT_NE(log().find(c.message), std::string::npos) << log();
    EXPECT_EQ(BaseBricks, held);
  }
}

// The run state of an older calculation says whether radiation was on;
// then its radiation data (block 125) reach the radiating faces of the
// converted mesh. Without the flag the block is not read.
TEST_F(OlderConversion, RadiationDataFollowTheRunState) {
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on);
    build_cut_box();
    ASSERT_EQ(RadData.InitFaces(), 1);
    const int32_t n = RadData.nFace_rad;
    ASSERT_GT(n, 0);
    std::vector<double> out(static_cast<size_t>(n)), J(static_cast<size_t>(n));
    std::vector<int32_t> fids(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) {
      out[static_cast<size_t>(k)] = k + 0.5;
      J[static_cast<size_t>(k)] = 2.0 * k + 1.0;
      fids[static_cast<size_t>(k)] = RadData.Face_rad[k]->fid;
    }
    const fs::path scratch = dir_ / "rad.fld";
    {
      CFldFile f;
      ASSERT_EQ(f.Open(scratch.string().c_str(), "wb"), 1);
      const int16_t code = 6;
      ASSERT_TRUE(f.shrt_write(&code, 1));
      ASSERT_EQ(write_rad_values(&f, out.data(), J.data(), n), 1);
      f.Close();
    }
    const auto blocks = resultstest::file_blocks(resultstest::file_bytes(scratch.string()));
    const resultstest::SFileBlock* rad = resultstest::find_file_block(blocks, 125);
    ASSERT_NE(rad, nullptr);
    RadData.Free();
    resultstest::SOlderFileSetup setup;
    setup.radiation = on;
    setup.radiation_block = rad->payload;
    ASSERT_TRUE(resultstest::write_older_file((dir_ / "old.fld").string(), setup));
    empty_all();
    ASSERT_EQ(read_results_file((dir_ / "old.fld").string()), 1) << log();
    EXPECT_EQ(RunState.radiation != 0, on);
    EXPECT_EQ(RadData.valid, on);
    for (int32_t k = 0; on && k < n; ++k) {
      EXPECT_EQ(RadData.GetOut(fids[static_cast<size_t>(k)]), out[static_cast<size_t>(k)]) << k;
      EXPECT_EQ(RadData.GetJ(fids[static_cast<size_t>(k)]), J[static_cast<size_t>(k)]) << k;
    }
    RadData.Free();
    empty_all();
  }
}

// A run (the run-mode flag set) converting an older file keeps to its
// stored-mesh record: the cut faces of the cells on the domain's boundary,
// which the record marks, keep no neighbour list of their own and are not
// counted as faces without reference faces; the other cut faces keep their
// lists. Without the flag every cut face has its list.
TEST_F(OlderConversion, RunOnAnOlderMeshKeepsToItsRecord) {
  build_cut_box();
  ASSERT_TRUE(resultstest::write_older_file((dir_ / "old.fld").string()));
  for (const int32_t flag : {0, 1}) {
    SCOPED_TRACE(flag);
    empty_all();
    run_mode_flag = flag;
    const int ok = convert(dir_ / "old.fld");
    run_mode_flag = 0;
    ASSERT_EQ(ok, 1) << log();
    EXPECT_EQ(StoredMesh.release, 2005);
    EXPECT_EQ(StoredMesh.marked, OldConversion.boundary);
    int32_t empty = 0, empty_in_marked = 0, without_rf = 0;
    for (int32_t j = 0; j < nFw_total; ++j) {
      const FACE_W& w = Fw_total[j];
      const int8_t code = w.type;
      if (code >= 10 && code <= 25) continue;  // brick-side faces
      const BRICK* b = w.get_brick();
      const bool marked = OldConversion.boundary[static_cast<size_t>(b->cell)] != 0;
      if (j < RefFacesData.count && RefFacesData.items[j].n == 0 && !(flag && marked)) ++without_rf;
      if (code < 0 || code > 3) continue;
      if (w.n_nb == 0) {
        ++empty;
        empty_in_marked += marked ? 1 : 0;
      }
    }
    EXPECT_EQ(empty_in_marked, empty);
    EXPECT_EQ(empty > 0, flag == 1);
    if (without_rf > 0) {
      EXPECT_NE(log().find("WARNING! " + std::to_string(without_rf) + " w-face(s) without RefFacesData."),
                std::string::npos) << log();
    }
  }
  empty_all();
  EXPECT_EQ(StoredMesh.release, 0) << "a released mesh has no record";
}
