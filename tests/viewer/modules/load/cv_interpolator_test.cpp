// The control-volume interpolator cache on box meshes: agreement with the
// point evaluator, shared corner tops, weight codes, and the checks of a
// stored cache that make a damaged file be rebuilt.
#include "viewer/load/cv_interpolator.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>
#include <random>
#include <string>
#include <vector>

#include "blockfile/test_support.h"
#include "common/blockfile/b_IO_utils.h"
#include "common/flowpar/fpar_catalogue.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/substance.h"
#include "common/properties/v_gaspar_comp.h"
#include "common/results/b_io_2005.h"
#include "common/results/c_bl_data.h"
#include "common/results/c_depository.h"
#include "common/results/interpolator2.h"
#include "platform/win/paths.h"
#include "results/interp_fixture.h"
#include "services/fake_host.h"
#include "viewer/load/AdvancedField.h"
#include "viewer/load/VisualizationParameter.h"
#include "viewer/load/point_evaluator.h"
#include "viewer/load/point_queries.h"
#include "viewer/modules/wall_plane.h"

namespace {

using interptest::UniformMesh;

struct Regions {
  SUBDOMAIN record{};
  Regions() {
    record.n_total = UniformMesh::kValues;
    for (int32_t c = 0; c < nCells; ++c) Cells[c]->cv[0].subdomain = &record;
  }
};

double Linear(const double p[3]) { return 3 + 2 * p[0] - p[1] + 0.5 * p[2]; }

double Field(const double p[3]) { return 1.0 + p[0] * p[0] - 2 * p[1] * p[2] + std::sin(3 * p[2]); }

// Builds the caches over the mesh; freed with the fixture.
struct Caches {
  explicit Caches(bool simple) {
    collect_interpolator_items();
    if (simple) {
      EXPECT_EQ(InitSimpleInterpolator(nullptr), 1);
    }
    EXPECT_EQ(build_cv_interpolators(nullptr), 1);
  }
  ~Caches() {
    free_cv_interpolators();
    FreeSimpleInterpolator();
  }
};

int Evaluator(const double p[3], double* v) {
  CV* cv = find_cv_by_point(p, nullptr, nullptr);
  CPointEvaluator e;
  if (cv == nullptr || !e.SetTarget(cv->brick, cv, nullptr, EVAL_FLOW, nullptr, 1, 0)) return 0;
  return e.Evaluate(p, v, false);
}

int Cached(const double p[3], double* v) {
  CV* cv = find_cv_by_point(p, nullptr, nullptr);
  SCvInterpCursor cursor;
  cv_interp_attach(&cursor, cv_intrp_f);
  return cv_interp_evaluate(&cursor, cv, nullptr, p, v, EVAL_FLOW, nullptr, 1, 0);
}

TEST(CvInterpolator, AgreesWithTheEvaluatorOnEqualLevelCells) {
  for (bool simple : {false, true}) {
    SCOPED_TRACE(simple);
    UniformMesh mesh(4, 0.25);
    Regions regions;
    mesh.Fill(Field);
    Caches caches(simple);
    ASSERT_NE(cv_intrp_f, nullptr);
    std::mt19937 random(11);
    std::uniform_real_distribution<double> anywhere(0.0, 1.0);
    for (int i = 0; i < 1000; ++i) {
      const double p[3] = {anywhere(random), anywhere(random), anywhere(random)};
      double a[kPointValues] = {}, b[kPointValues] = {};
      ASSERT_EQ(Evaluator(p, a), 1);
      ASSERT_EQ(Cached(p, b), 1);
      for (int v = 0; v < UniformMesh::kValues; ++v)
        ASSERT_NEAR(a[v], b[v], 1e-12 * (1 + std::fabs(a[v]))) << p[0] << " " << p[1] << " " << p[2];
    }
  }
}

// Beside a finer cell the cache takes the centre of an octant from the
// corners where the evaluator takes it from the sides: both stay exact on
// a linear field.
TEST(CvInterpolator, LinearFieldIsExactBesideARefinedCell) {
  UniformMesh mesh(4, 0.25, {{{1, 1, 1}}});
  Regions regions;
  mesh.Fill([](const double p[3]) { return 3 + 2 * p[0] - p[1] + 0.5 * p[2]; });
  Caches caches(true);
  std::mt19937 random(5);
  std::uniform_real_distribution<double> inside(0.25, 0.75);
  for (int i = 0; i < 1000; ++i) {
    const double p[3] = {inside(random), inside(random), inside(random)};
    double v[kPointValues] = {};
    ASSERT_EQ(Cached(p, v), 1);
    ASSERT_NEAR(v[0], 3 + 2 * p[0] - p[1] + 0.5 * p[2], 1e-12) << p[0] << " " << p[1] << " " << p[2];
  }
}

// A layer of cells cut in half by a wall (x = 2.5, only the high half of
// each cell is its cv, centred at x = 2.75) in a field linear over the cv
// centres. The tops beside the layer weigh the half cells and the whole
// cells by the distances of their centres (at x = 3 two to one), so that
// the evaluator and the cache stay exact around and inside the layer
// where a plain mean of the cvs reads 0.125 x 2 too much at x = 3.
TEST(CvInterpolator, HalfCellsAtAWallWeighTheirCentresByDistance) {
  UniformMesh mesh(6, 1.0);
  Regions regions;
  std::vector<double> parts;
  int32_t count = 0;
  for (int32_t c = 0; c < nCells; ++c) {
    double centre[3];
    Cells[c]->get_center(centre);
    if (centre[0] != 2.5) continue;
    Cells[c]->cv[0].partial = count++;
    parts.insert(parts.end(), {0.5, 2.75, centre[1], centre[2]});
  }
  ASSERT_EQ(count, 36);
  PartCvFluid = parts.data();
  NF_pid = count;
  mesh.Fill(Linear);
  {
    Caches caches(false);
    std::mt19937 random(3);
    std::uniform_real_distribution<double> inside(1.0, 5.0);
    for (int i = 0; i < 500; ++i) {
      const double p[3] = {inside(random), inside(random), inside(random)};
      double a[kPointValues] = {}, b[kPointValues] = {};
      ASSERT_EQ(Evaluator(p, a), 1);
      ASSERT_EQ(Cached(p, b), 1);
      ASSERT_NEAR(a[0], Linear(p), 1e-12) << p[0] << " " << p[1] << " " << p[2];
      // The cache keeps its weights as integers of 1/255.
      ASSERT_NEAR(b[0], Linear(p), 1e-2) << p[0] << " " << p[1] << " " << p[2];
    }
    const double between[3] = {3.0, 2.5, 2.5};
    double v[kPointValues] = {};
    ASSERT_EQ(Cached(between, v), 1);
    EXPECT_NEAR(v[0], Linear(between), 1e-12);
  }
  for (int32_t c = 0; c < nCells; ++c) Cells[c]->cv[0].partial = -1;
  PartCvFluid = nullptr;
  NF_pid = 0;
}

// Cells cut along two walls (a column of edge cells and the layers beside
// it), their cv centres wherever the cut puts them inside their cells, not
// in rows: the tops around them still meet a field linear over the cv
// centres.
TEST(CvInterpolator, CutCellsAnywhereInTheirCellsKeepALinearFieldAtTheTops) {
  UniformMesh mesh(6, 1.0);
  Regions regions;
  std::vector<double> parts;
  int32_t count = 0;
  std::mt19937 random(19);
  std::uniform_real_distribution<double> within(-0.45, 0.45), share(0.35, 0.9);
  for (int32_t c = 0; c < nCells; ++c) {
    double centre[3];
    Cells[c]->get_center(centre);
    if (centre[0] != 2.5 && centre[1] != 2.5) continue;
    Cells[c]->cv[0].partial = count++;
    parts.insert(parts.end(), {share(random), centre[0] + within(random), centre[1] + within(random),
                               centre[2] + within(random)});
  }
  PartCvFluid = parts.data();
  NF_pid = count;
  mesh.Fill(Linear);
  {
    Caches caches(false);
    std::uniform_real_distribution<double> inside(1.0, 5.0);
    for (int i = 0; i < 500; ++i) {
      const double p[3] = {inside(random), inside(random), inside(random)};
      double a[kPointValues] = {}, b[kPointValues] = {};
      ASSERT_EQ(Evaluator(p, a), 1);
      ASSERT_EQ(Cached(p, b), 1);
      ASSERT_NEAR(a[0], Linear(p), 1e-9) << p[0] << " " << p[1] << " " << p[2];
      ASSERT_NEAR(b[0], Linear(p), 1e-2) << p[0] << " " << p[1] << " " << p[2];
    }
  }
  for (int32_t c = 0; c < nCells; ++c) Cells[c]->cv[0].partial = -1;
  PartCvFluid = nullptr;
  NF_pid = 0;
}

TEST(CvInterpolator, EqualLevelCellsStoreTheirCommonCornersOnce) {
  UniformMesh mesh(4, 0.25);
  Regions regions;
  mesh.Fill(Field);
  Caches caches(false);
  // One top per grid node, none per edge or side.
  EXPECT_EQ(cv_intrp_f->TopCount(), 125);
  const int32_t* tops = nullptr;
  EXPECT_EQ(cv_intrp_f->ItemTops(0, &tops), 8);
}

TEST(CvInterpolator, WeightCodes) {
  const struct {
    double weight;
    uint16_t code;
  } cases[] = {{0.003, 1}, {0.0, 1}, {1.0, 255}, {8.0, 2040}, {0.5, 127}, {300.0, 65535}};
  for (const auto& c : cases) EXPECT_EQ(cv_weight_code(c.weight), c.code) << c.weight;
}

// Saves the caches, lets `damage` change the in-memory copy before the
// save, and loads the file back; the answer of the load.
template <class Damage>
int SaveDamagedAndLoad(Damage damage) {
  char name[] = "/tmp/cvintXXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return -1;
  close(fd);
  damage(cv_intrp_f);
  CFldFile out;
  EXPECT_EQ(out.Open(name, "wb"), 1);
  EXPECT_EQ(save_cv_interpolators(&out), 1);
  out.Close();
  CFldFile in;
  EXPECT_EQ(in.Open(name, "rb"), 1);
  const int loaded = load_cv_interpolators(&in);
  in.Close();
  std::remove(name);
  return loaded;
}

TEST(CvInterpolator, StoredCachesLoadBackAndDamagedOnesAreRefused) {
  UniformMesh mesh(3, 1.0, {{{1, 1, 1}}});
  Regions regions;
  mesh.Fill(Field);
  Caches caches(false);
  const int32_t tops = cv_intrp_f->TopCount();
  const struct {
    const char* id;
    void (*damage)(cv_interpolator*);
    int loads;
  } cases[] = {
      {"intact", [](cv_interpolator*) {}, 1},
      {"count above the mask", [](cv_interpolator* c) { c->items[2].packed += 1 << 26; }, 0},
      {"count over 26", [](cv_interpolator* c) { c->items[2].packed |= 63 << 26; }, 0},
      {"top index out of range", [](cv_interpolator* c) { c->data_tops[3] = c->TopCount(); }, 0},
      {"cv index out of range", [](cv_interpolator* c) { c->top_ncv[0] = 100000; }, 0},
      {"item count", [](cv_interpolator* c) { ++c->itemCount, c->items.push_back(cv_data{}); }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    free_cv_interpolators();
    ASSERT_EQ(build_cv_interpolators(nullptr), 1);
    EXPECT_EQ(SaveDamagedAndLoad(c.damage), c.loads);
    if (c.loads) {
      EXPECT_EQ(cv_intrp_f->TopCount(), tops);
    }
  }
}

// A catalogue row's parameter holding the caller's values; released with
// the member.
struct StoredMember {
  CVisualizationParameter* object = new CVisualizationParameter;
  std::vector<double> values;
  explicit StoredMember(int32_t catalogueRow) {
    SPointParameter row;
    EXPECT_TRUE(find_catalogue_parameter(catalogueRow, &row));
    object->InitFromRow(*row.row, true);
  }
  StoredMember(const StoredMember&) = delete;
  StoredMember& operator=(const StoredMember&) = delete;
  ~StoredMember() {
    object->m_values[0] = nullptr;
    object->Release();
  }
  void Hold(int32_t count) {
    object->m_values[0] = values.data();
    object->m_counts[0] = count;
  }
  SPointParameter Param() const {
    SPointParameter p;
    p.object = object;
    p.location = object->m_location;
    return p;
  }
};

// A wall quantity with values stored per face: its shear stress row, the
// values f at the face centres.
struct FaceMember : StoredMember {
  FaceMember(const walltest::WallPlane& plane, double (*f)(const double*)) : StoredMember(19) {
    for (int32_t i = 0; i < plane.count(); ++i) values.push_back(f(Fw_total[i].crd));
    Hold(plane.count());
  }
};

double OnWall(const double p[3]) { return 10 + 2 * p[1] + 3 * p[2]; }

TEST(CvInterpolator, WallFacesInterpolateTheirValuesOverTheWall) {
  UniformMesh mesh(4, 1.0);
  Regions regions;
  mesh.Fill(Field);
  walltest::WallPlane plane(1, 4);
  FaceMember shear(plane, OnWall);
  const SPointParameter param = shear.Param();
  ASSERT_EQ(param.location, 5);
  Caches caches(false);
  ASSERT_NE(cv_intrp_frw, nullptr);
  EXPECT_EQ(cv_intrp_frw->itemCount, plane.count());
  // Points on the wall away from the domain sides, where every corner top
  // has its four faces: the linear values come back exactly, through the
  // evaluator aimed at the face, the wall cache and the point query.
  const double points[][3] = {{1.5, 1.3, 1.7}, {1.5, 2.5, 2.5}, {1.5, 1.0, 2.9}, {1.2, 2.2, 1.1}};
  for (const auto& p : points) {
    SCOPED_TRACE(p[1] * 10 + p[2]);
    FACE_W* face = get_brick_fw_type_a(find_brick_by_point(p, nullptr));
    ASSERT_NE(face, nullptr);
    CPointEvaluator e;
    ASSERT_EQ(e.SetTarget(nullptr, nullptr, face, EVAL_PARAM_VALUES, &param, 0, 0), 1);
    double a = 0, b = 0, c = 0;
    ASSERT_EQ(e.Evaluate(p, &a, false), 1);
    EXPECT_NEAR(a, OnWall(p), 1e-12);
    SCvInterpCursor cursor;
    cv_interp_attach(&cursor, cv_intrp_frw);
    ASSERT_EQ(cv_interp_evaluate(&cursor, nullptr, face, p, &b, EVAL_PARAM_VALUES, &param, 0, 0), 1);
    EXPECT_NEAR(b, a, 1e-12);
    ASSERT_EQ(interpolate_at_point(p, &c, EVAL_PARAM_VALUES, &param, 0, 0), 1);
    EXPECT_NEAR(c, a, 1e-12);
  }
  // The hand value at (1.5, 1.3, 1.7): 10 + 2.6 + 5.1.
  double v = 0;
  const double p[3] = {1.5, 1.3, 1.7};
  ASSERT_EQ(interpolate_at_point(p, &v, EVAL_PARAM_VALUES, &param, 0, 0), 1);
  EXPECT_NEAR(v, 17.7, 1e-12);
  // A cell without a wall face has no wall value.
  const double away[3] = {3.5, 2.5, 2.5};
  EXPECT_EQ(interpolate_at_point(away, &v, EVAL_PARAM_VALUES, &param, 0, 0), 0);
  // The range over a face and its tops holds the face's own value and its
  // corner values.
  double lo = 0, hi = 0;
  ASSERT_EQ(cv_interp_range(cv_intrp_frw, plane.At(1, 1), &lo, &hi, &param), 1);
  EXPECT_NEAR(lo, OnWall(std::array<double, 3>{1.5, 1.0, 1.0}.data()), 1e-9);
  EXPECT_NEAR(hi, OnWall(std::array<double, 3>{1.5, 2.0, 2.0}.data()), 1e-9);
}

TEST(CvInterpolator, StoredWallCacheLoadsBackInItsPlace) {
  UniformMesh mesh(3, 1.0);
  Regions regions;
  mesh.Fill(Field);
  walltest::WallPlane plane(1, 3);
  Caches caches(false);
  ASSERT_NE(cv_intrp_frw, nullptr);
  const int32_t walls = cv_intrp_frw->TopCount(), fluid = cv_intrp_f->TopCount();
  EXPECT_EQ(SaveDamagedAndLoad([](cv_interpolator*) {}), 1);
  ASSERT_NE(cv_intrp_frw, nullptr);
  EXPECT_EQ(cv_intrp_frw->TopCount(), walls);
  EXPECT_EQ(cv_intrp_f->TopCount(), fluid);
  // A wall top naming a face number beyond the mesh's faces is refused.
  EXPECT_EQ(SaveDamagedAndLoad([](cv_interpolator*) { cv_intrp_frw->top_ncv[0] = 9; }), 0);
}

// A project whose folder is a scratch folder, for the field's depository.
class FolderProject : public fake::Project {
 public:
  explicit FolderProject(std::string folder) : fake::Project(nullptr), m_folder(std::move(folder)) {}
  HRESULT GetProjectFolder(std::wstring* path) override {
    *path = qv::to_stored_path(m_folder);
    return S_OK;
  }

 private:
  std::string m_folder;
};

bool SameCache(const cv_interpolator& a, const cv_interpolator& b) {
  const auto packed = [](const cv_interpolator& c) {
    std::vector<int32_t> out;
    for (const cv_data& d : c.items) out.push_back(d.packed);
    return out;
  };
  return a.invalid == b.invalid && a.itemCount == b.itemCount && packed(a) == packed(b) &&
         a.data_tops == b.data_tops && a.top_size == b.top_size && a.top_ncv == b.top_ncv && a.top_k == b.top_k;
}

// The field's depository on a scratch project folder that holds a mesh
// file of the current mesh identity (so that the depository keeps the
// files stored for it).
struct ScratchDepository {
  testsupport::TempDir dir;
  FolderProject* project;
  ScratchDepository() : project(new FolderProject(dir.path())) {
    unsetenv("QV_TEST_DEPOSITORY");
    std::memset(mesh_identity, 0x5c, 16);
    std::memset(solution_identity, 0x6d, 16);
    std::string file("\x06\x00", 2);
    const int32_t head[2] = {123, 32};
    file.append(reinterpret_cast<const char*>(head), 8);
    file.append(reinterpret_cast<const char*>(solution_identity), 16);
    file.append(reinterpret_cast<const char*>(mesh_identity), 16);
    testsupport::write_file(dir.file("model.cpt"), file);
    FieldDepository = new CDepository(project);
  }
  ~ScratchDepository() {
    release_field_interpolators();
    delete FieldDepository;
    FieldDepository = nullptr;
    project->Release();
    std::memset(mesh_identity, 0, 16);
    std::memset(solution_identity, 0, 16);
  }
  std::vector<std::filesystem::path> Stored(const std::string& suffix) const {
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(dir.path() + "/$results_tmp"))
      if (e.path().extension() == suffix) out.push_back(e.path());
    return out;
  }
};

// A load from the depository reads no cache: each stays in the stored file
// until first asked for, the fluid one without the wall one after it, and
// the first readers of one, however many at once, all get the one cache
// the file holds. A file gone by then gives the same caches built anew; a
// damaged one is replaced by a sound one, byte for byte the file it was.
TEST(CvInterpolator, StoredCachesAreReadWhenFirstAskedFor) {
  UniformMesh mesh(3, 1.0);
  Regions regions;
  mesh.Fill(Field);
  walltest::WallPlane plane(1, 3);
  ScratchDepository depository;
  ASSERT_EQ(request_field_interpolators(), 1);  // built and stored
  ASSERT_NE(cv_intrp_frw, nullptr);
  ASSERT_NE(cv_intrp_f, nullptr);
  const cv_interpolator walls = *cv_intrp_frw, fluid = *cv_intrp_f;
  ASSERT_EQ(depository.Stored(".cv_int").size(), 1u);

  release_field_interpolators();
  ASSERT_EQ(request_field_interpolators(), 1);
  EXPECT_EQ(cv_intrp_f, nullptr);
  EXPECT_EQ(cv_intrp_frw, nullptr);
  ASSERT_NE(cv_cache_fluid(), nullptr);
  EXPECT_TRUE(SameCache(*cv_cache_fluid(), fluid));
  EXPECT_EQ(cv_intrp_frw, nullptr);
  std::atomic<int> same{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&] {
      const cv_interpolator* c = cv_cache_walls();
      if (c != nullptr && c == cv_intrp_frw && SameCache(*c, walls)) ++same;
    });
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(same.load(), 4);
  EXPECT_EQ(cv_cache_solid(), nullptr);  // the field has no solid cvs

  const struct {
    const char* id;
    bool damage;  // else the file is removed
    size_t filesAfter;
  } cases[] = {{"file gone", false, 0}, {"wall stream damaged", true, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    release_field_interpolators();
    ASSERT_EQ(request_field_interpolators(), 1);
    const std::vector<std::filesystem::path> stored = depository.Stored(".cv_int");
    ASSERT_EQ(stored.size(), 1u);
    const std::string good = testsupport::read_file(stored[0].string());
    if (c.damage) {
      std::string bytes = good;
      bytes[bytes.size() - 3] = static_cast<char>(bytes[bytes.size() - 3] ^ 0x5a);
      testsupport::write_file(stored[0].string(), bytes);
    } else {
      std::filesystem::remove(stored[0]);
    }
    // The walls first: the fluid stream before them is read on the way.
    ASSERT_NE(cv_cache_walls(), nullptr);
    EXPECT_TRUE(SameCache(*cv_cache_walls(), walls));
    ASSERT_NE(cv_cache_fluid(), nullptr);
    EXPECT_TRUE(SameCache(*cv_cache_fluid(), fluid));
    const std::vector<std::filesystem::path> after = depository.Stored(".cv_int");
    ASSERT_EQ(after.size(), c.filesAfter);
    if (!after.empty()) {
      EXPECT_NE(after[0], stored[0]);
      EXPECT_EQ(testsupport::read_file(after[0].string()), good);
      std::filesystem::remove(after[0]);
    }
    testsupport::write_file(stored[0].string(), good);  // for the next case
  }
}

// Boundary-layer records for the fluid cvs of the layer i = 1 of a
// UniformMesh: thickness 0.1 + 0.01 y + 0.02 z at the cv centre, a = 2,
// wall velocity (1, 0, 0), wall temperature 400; every cell 0.5 in size.
struct LayerRecords {
  LayerRecords() {
    BLData.nCV = nCells;
    EXPECT_TRUE(BLData.cvWall.Init(nCells) && BLData.cvThermal.Init(nCells) && BLData.cellTriangles.Init(nCells));
    for (int32_t c = 0; c < nCells; ++c) {
      BLData.cellTriangles.Get(c)->size = 0.5f;
      CV& cv = Cells[c]->cv[0];
      double centre[3];
      cv.get_center(centre);
      if (centre[0] < 1.0 || centre[0] > 2.0) continue;
      SWallRecord* w = BLData.cvWall.Get(cv.number);
      *w = SWallRecord{2.0f, static_cast<float>(Thickness(centre)), {1.0f, 0.0f, 0.0f}, 1};
      SThermalRecord* t = BLData.cvThermal.Get(cv.number);
      *t = SThermalRecord{2.0f, static_cast<float>(Thickness(centre)), 400.0f, 1};
    }
  }
  ~LayerRecords() { BLData.Free(); }
  static double Thickness(const double p[3]) { return 0.1 + 0.01 * p[1] + 0.02 * p[2]; }
};

TEST(CvInterpolator, BoundaryLayerRecordsInterpolateOverTheCvsThatHaveThem) {
  UniformMesh mesh(4, 1.0);
  Regions regions;
  mesh.Fill(Field);
  LayerRecords records;
  Caches caches(false);
  const double points[][3] = {{1.5, 1.5, 1.5}, {1.2, 2.3, 1.7}, {1.9, 1.1, 2.8}};
  for (int32_t mode : {EVAL_WALL_LAYER, EVAL_THERMAL_LAYER}) {
    for (const auto& p : points) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " at " << p[0] << " " << p[1] << " " << p[2]);
      CV* cv = find_cv_by_point(p, nullptr, nullptr);
      CPointEvaluator e;
      ASSERT_EQ(e.SetTarget(cv->brick, cv, nullptr, mode, nullptr, 1, 0), 1);
      double a[kPointValues] = {}, b[kPointValues] = {};
      ASSERT_EQ(e.Evaluate(p, a, false), 1);
      // Thickness, cell size, a, then the wall velocity or temperature.
      EXPECT_NEAR(a[0], LayerRecords::Thickness(p), 1e-6);
      EXPECT_NEAR(a[1], 0.5, 1e-12);
      EXPECT_NEAR(a[2], 2.0, 1e-12);
      EXPECT_NEAR(a[3], mode == EVAL_WALL_LAYER ? 1.0 : 400.0, 1e-9);
      SCvInterpCursor cursor;
      cv_interp_attach(&cursor, cv_intrp_f);
      ASSERT_EQ(cv_interp_evaluate(&cursor, cv, nullptr, p, b, mode, nullptr, 1, 0), 1);
      for (int v = 0; v < 6; ++v) EXPECT_NEAR(b[v], a[v], 1e-12) << v;
    }
  }
  // Far from the records no value exists.
  const double away[3] = {3.5, 2.5, 2.5};
  double v[kPointValues] = {};
  EXPECT_EQ(interpolate_at_point(away, v, EVAL_WALL_LAYER, nullptr, 1, 0), 0);
  const double near[3] = {1.5, 2.5, 2.5};
  EXPECT_EQ(interpolate_at_point(near, v, EVAL_WALL_LAYER, nullptr, 1, 0), 1);
}


// The points of a cell that one cursor serves through its shared tops give
// the bits of the plain path (each point spreading its tops anew), and a
// batch with repeated points the bits of one call per point: on equal
// cells, beside a refined cell (octant tops, edges and sides) and in the
// boundary-layer modes (tops whose cvs partly lack a record, points where
// every cv lacks one). Points: random ones, the box corners, side centres
// and the centre (on the octant bounds), and a repeat of each.
TEST(CvInterpolator, SharedTopsGiveThePlainPathsBits) {
  struct Case {
    const char* id;
    bool refined;
    int32_t mode;
  } cases[] = {{"equal cells", false, EVAL_FLOW},
               {"beside a refined cell", true, EVAL_FLOW},
               {"wall layer", false, EVAL_WALL_LAYER},
               {"thermal layer", false, EVAL_THERMAL_LAYER}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    UniformMesh mesh = c.refined ? UniformMesh(4, 1.0, {{{1, 1, 1}}}) : UniformMesh(4, 1.0);
    Regions regions;
    mesh.Fill(Field);
    LayerRecords records;
    Caches caches(false);
    std::mt19937 random(23);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int32_t answered = 0, refused = 0;
    for (int32_t k = 0; k < nCells; ++k) {
      CV* cv = &Cells[k]->cv[0];
      double box[6];
      cv->brick->get_bounds(box);
      std::vector<double> points;
      auto add = [&](double fx, double fy, double fz) {
        const double f[3] = {fx, fy, fz};
        for (int a = 0; a < 3; ++a) points.push_back(box[2 * a] + f[a] * (box[2 * a + 1] - box[2 * a]));
      };
      for (int i = 0; i < 8; ++i) add(unit(random), unit(random), unit(random));
      for (int corner = 0; corner < 8; ++corner) add(corner & 1, (corner >> 1) & 1, (corner >> 2) & 1);
      for (int side = 0; side < 6; ++side) {
        double f[3] = {0.5, 0.5, 0.5};
        f[side / 2] = side % 2;
        add(f[0], f[1], f[2]);
      }
      add(0.5, 0.5, 0.5);
      const size_t unique = points.size();
      points.insert(points.end(), points.begin(), points.begin() + std::ptrdiff_t(unique));
      const int32_t n = static_cast<int32_t>(points.size() / 3);
      const int32_t stride = c.mode == EVAL_FLOW ? field_value_count(cv) : 6;
      SCvInterpCursor shared, plain;
      cv_interp_attach(&shared, cv_intrp_f);
      cv_interp_attach(&plain, cv_intrp_f);
      plain.shareTops = false;
      std::vector<double> one(size_t(n) * stride, 7.0), each(size_t(n) * stride, 7.0),
          batch(size_t(n) * stride, 7.0);
      bool all = true;
      for (int32_t i = 0; i < n; ++i) {
        const double* p = &points[3 * size_t(i)];
        SCOPED_TRACE(testing::Message() << "cell " << k << " at " << p[0] << " " << p[1] << " " << p[2]);
        const int a = cv_interp_evaluate(&shared, cv, nullptr, p, &one[size_t(i) * stride], c.mode, nullptr, 1, 0);
        const int b = cv_interp_evaluate(&plain, cv, nullptr, p, &each[size_t(i) * stride], c.mode, nullptr, 1, 0);
        ASSERT_EQ(a, b);
        ASSERT_EQ(std::memcmp(&one[size_t(i) * stride], &each[size_t(i) * stride], stride * sizeof(double)), 0);
        (a == 1 ? answered : refused) += 1;
        all = all && a == 1;
      }
      EXPECT_EQ(interpolate_points_in_cell(cv->brick, cv, nullptr, points.data(), n, batch.data(), c.mode, nullptr, 1,
                                           0),
                all ? 1 : 0);
      ASSERT_EQ(std::memcmp(batch.data(), each.data(), batch.size() * sizeof(double)), 0) << "cell " << k;
    }
    EXPECT_GT(answered, 0);
    if (c.mode != EVAL_FLOW) {
      EXPECT_GT(refused, 0);
    }
  }
}

// Two gases whose shares change along x, at one pressure everywhere: each
// cv stores the energy density that pressure has through the mixture's
// equation of state. A field of an energy-mode run interpolates the
// pressure and turns it back, so every interpolated state keeps that
// pressure; otherwise the energy density is interpolated as stored and
// the pressure drifts between the cvs. A region without its species block
// cannot be turned into pressure and is interpolated as stored. The
// species count comes from the field's settings, as a load binds it.
class GasMixtureField {
 public:
  static constexpr int32_t kValues = 7;  // energy density, momentum, density, two species densities
  static constexpr int32_t kFirstSpecies = 5;
  static constexpr double kPressure = 2.0e5;

  GasMixtureField(SUBDOMAIN* region, int32_t energyMode, bool speciesKnown) {
    gases_[0].gamma = 1.4;
    gases_[0].M = 0.029;
    gases_[1].gamma = 1.67;
    gases_[1].M = 0.004;
    FSubst = gases_;
    nFSubst = 2;
    a_arr[102] = 2.0;
    bind_species_count();
    HeaderModel.energy_mode = energyMode;
    region->n_total = kValues;
    region->first_species = kFirstSpecies;
    region->NC = speciesKnown ? 2 : 0;
    states_.resize(size_t(nCells) * kValues);
    for (int32_t c = 0; c < nCells; ++c) {
      CV* cv = &Cells[c]->cv[0];
      double at[3];
      cv->get_center(at);
      double* U = &states_[size_t(c) * kValues];
      const double share = 0.05 + 0.2 * at[0], rho = 1.0 + 0.05 * at[2];
      U[kFirstSpecies] = rho * share;
      U[kFirstSpecies + 1] = rho * (1.0 - share);
      U[0] = calc_E_comp(kPressure, rho, U + kFirstSpecies, nullptr);
      U[1] = 0.1 * rho;
      U[2] = -0.2 * rho;
      U[3] = 0.3 * rho;
      U[4] = rho;
      cv->U = U;
    }
  }
  ~GasMixtureField() {
    FSubst = nullptr;
    nFSubst = nSpecies = 0;
    a_arr[102] = 0.0;
    HeaderModel.energy_mode = 0;
  }
  GasMixtureField(const GasMixtureField&) = delete;
  GasMixtureField& operator=(const GasMixtureField&) = delete;

  static double Pressure(const double* state) {
    return calc_P_comp(state[0], state[4], state + kFirstSpecies, nullptr);
  }

 private:
  FLUID_SUBST gases_[2] = {};
  std::vector<double> states_;
};

TEST(CvInterpolator, EnergyModeFieldsInterpolateThePressure) {
  struct Case {
    const char* id;
    int32_t energyMode;
    bool speciesKnown;
    bool keepsPressure;
  } cases[] = {{"energy mode", 1, true, true},
               {"pressure field", 0, true, false},
               {"energy mode, region without species", 1, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    UniformMesh mesh(4, 1.0);
    Regions regions;
    GasMixtureField field(&regions.record, c.energyMode, c.speciesKnown);
    Caches caches(false);
    std::mt19937 random(31);
    std::uniform_real_distribution<double> inside(1.0, 3.0);
    double drift = 0.0;
    for (int i = 0; i < 200; ++i) {
      const double p[3] = {inside(random), inside(random), inside(random)};
      SCOPED_TRACE(testing::Message() << p[0] << " " << p[1] << " " << p[2]);
      double a[kPointValues] = {}, b[kPointValues] = {};
      ASSERT_EQ(Evaluator(p, a), 1);
      ASSERT_EQ(Cached(p, b), 1);
      for (int v = 0; v < GasMixtureField::kValues; ++v) ASSERT_NEAR(a[v], b[v], 1e-12 * std::fabs(a[v])) << v;
      ASSERT_NEAR(a[4], 1.0 + 0.05 * p[2], 1e-12);
      drift = std::max(drift, std::fabs(GasMixtureField::Pressure(a) / GasMixtureField::kPressure - 1.0));
    }
    if (c.keepsPressure) {
      EXPECT_LT(drift, 1e-12);
    } else {
      EXPECT_GT(drift, 1e-3);
    }
  }
}

// A cursor asked for only the leading flow values gives their bits as a
// full evaluation does and leaves the others 0, on the shared tops and on
// the plain path; an energy-mode field, whose energy is turned back from
// all the values, sums them all however few are asked.
TEST(CvInterpolator, LeadingFlowValuesKeepTheFullSumsBits) {
  struct Case {
    const char* id;
    int32_t energyMode;
    int32_t summed;
  } cases[] = {{"pressure field", 0, 5}, {"energy mode", 1, GasMixtureField::kValues}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    UniformMesh mesh(4, 1.0, {{{1, 1, 1}}});
    Regions regions;
    GasMixtureField field(&regions.record, c.energyMode, true);
    Caches caches(false);
    std::mt19937 random(37);
    std::uniform_real_distribution<double> inside(0.5, 3.5);
    for (bool shared : {true, false}) {
      SCvInterpCursor full, leading;
      cv_interp_attach(&full, cv_intrp_f);
      cv_interp_attach(&leading, cv_intrp_f);
      full.shareTops = leading.shareTops = shared;
      leading.flowValuesUsed = 5;
      for (int i = 0; i < 100; ++i) {
        const double p[3] = {inside(random), inside(random), inside(random)};
        SCOPED_TRACE(testing::Message() << shared << " at " << p[0] << " " << p[1] << " " << p[2]);
        CV* cv = find_cv_by_point(p, nullptr, nullptr);
        double a[kPointValues], b[kPointValues];
        std::fill(a, a + kPointValues, 7.0);
        std::fill(b, b + kPointValues, 7.0);
        ASSERT_EQ(cv_interp_evaluate(&full, cv, nullptr, p, a, EVAL_FLOW, nullptr, 1, 0), 1);
        ASSERT_EQ(cv_interp_evaluate(&leading, cv, nullptr, p, b, EVAL_FLOW, nullptr, 1, 0), 1);
        ASSERT_EQ(std::memcmp(a, b, size_t(c.summed) * sizeof(double)), 0);
        for (int v = c.summed; v < GasMixtureField::kValues; ++v) ASSERT_EQ(b[v], 0.0) << v;
      }
    }
  }
}

// A fluid scalar with a value per cv (f at the cv centre); cvs from
// `count` on have none.
struct CellMember : StoredMember {
  CellMember(double (*f)(const double*), int32_t count) : StoredMember(74) {
    for (int32_t c = 0; c < nCells; ++c) {
      double at[3];
      Cells[c]->cv[0].get_center(at);
      values.push_back(f(at));
    }
    Hold(count);
  }
};

double Other(const double p[3]) { return 5 - p[0] + 3 * p[1] * p[1]; }

// One cursor asked in turn for the flow values and for four members at
// the points of a cell (more kinds than it keeps the values of, one member
// without values in half the cvs) answers each request with the bits of a
// fresh cursor: beside a refined cell, where the later points of a cell
// bring in tops the earlier ones did not use.
TEST(CvInterpolator, OneCursorServesTheFlowAndMembersInTurn) {
  UniformMesh mesh(4, 1.0, {{{1, 1, 1}}});
  Regions regions;
  mesh.Fill(Field);
  CellMember a(Linear, nCells), b(Field, nCells), c(Other, nCells), partial(Other, nCells / 2);
  ASSERT_EQ(a.Param().location, 1);
  const SPointParameter members[] = {a.Param(), b.Param(), c.Param(), partial.Param()};
  Caches caches(false);
  // The order of the requests at each point: -1 the flow values, else a member.
  const int order[] = {-1, 0, 1, -1, 2, 0, 3, 1, -1, 3, 2};
  std::mt19937 random(41);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int32_t refused = 0;
  for (int32_t k = 0; k < nCells; ++k) {
    CV* cv = &Cells[k]->cv[0];
    double box[6];
    cv->brick->get_bounds(box);
    SCvInterpCursor turns;
    cv_interp_attach(&turns, cv_intrp_f);
    for (int i = 0; i < 12; ++i) {
      double p[3];
      for (int x = 0; x < 3; ++x) p[x] = box[2 * x] + (i < 8 ? (i >> x & 1) : unit(random)) * (box[2 * x + 1] - box[2 * x]);
      for (int m : order) {
        SCOPED_TRACE(testing::Message() << "cell " << k << " request " << m << " at " << p[0] << " " << p[1] << " "
                                        << p[2]);
        const int32_t mode = m < 0 ? EVAL_FLOW : EVAL_PARAM_VALUES;
        const SPointParameter* param = m < 0 ? nullptr : &members[m];
        const int32_t number = m < 0 ? 1 : 0;
        SCvInterpCursor fresh;
        cv_interp_attach(&fresh, cv_intrp_f);
        double x[kPointValues], y[kPointValues];
        std::fill(x, x + kPointValues, 7.0);
        std::fill(y, y + kPointValues, 7.0);
        const int r = cv_interp_evaluate(&turns, cv, nullptr, p, x, mode, param, number, 0);
        ASSERT_EQ(r, cv_interp_evaluate(&fresh, cv, nullptr, p, y, mode, param, number, 0));
        ASSERT_EQ(std::memcmp(x, y, sizeof x), 0);
        refused += r == 0;
      }
    }
  }
  EXPECT_GT(refused, 0);  // the member without values answered for none of its cvs' points
}

// The species count a loaded field's equation of state sums over: the
// settings' count when the field's substances hold that many fluids, the
// real-air mode's own count, else none (a count past the substances would
// read fluids the field does not have).
TEST(CvInterpolator, LoadedFieldsBindTheSpeciesCount) {
  struct Case {
    const char* id;
    double stored;
    int32_t fluids, realAir, expected;
  } cases[] = {{"two gases", 2.0, 2, 0, 2},
               {"one gas", 1.0, 2, 0, 1},
               {"more species than substances", 3.0, 2, 0, 0},
               {"no count stored", 0.0, 2, 0, 0},
               {"a damaged count", -1.0e30, 2, 0, 0},
               {"no substances", 2.0, 0, 0, 0},
               {"real air", 0.0, 0, 2, 2}};
  FLUID_SUBST gases[2] = {};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    nSpecies = 7;
    a_arr[102] = c.stored;
    FSubst = c.fluids > 0 ? gases : nullptr;
    nFSubst = c.fluids;
    RealAirMode = c.realAir;
    bind_species_count();
    EXPECT_EQ(nSpecies, c.expected);
  }
  FSubst = nullptr;
  nFSubst = nSpecies = RealAirMode = 0;
  a_arr[102] = 0.0;
}

}  // namespace
