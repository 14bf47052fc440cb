// Radiation over the mesh: the ray walk between two plates (hits through
// opaque cells, escapes, mirrors on symmetry sides, the bounded walk of a
// periodic axis without walls), the scopes, and the traced heat flux
// between two plates through the drivers.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "blockfile/test_support.h"
#include "common/results/b_io_2005.h"
#include "common/blockfile/b_IO_utils.h"
#include "common/blockfile/zstream.h"
#include "platform/win/tempdir.h"
#include "solver/core/loop/b_main.h"
#include "solver/core/models/v_heat_inputs.h"
#include "solver/core/rad_plates.h"
#include "solver/core/models/radiation/v_radiation_driver.h"
#include "solver/core/models/radiation/v_radiation_run.h"

namespace {

namespace fs = std::filesystem;
using coretest::RadPlates;
using coretest::SRadPlatesSetup;

class RadiationTraceTest : public testsupport::LogTest {
 protected:
  void TearDown() override {
    plates_.reset();
    CurrentIteration = 0;
    LogTest::TearDown();
  }
  void Plates(const SRadPlatesSetup& s) {
    plates_.reset();
    plates_ = std::make_unique<RadPlates>(s);
  }
  // The radiation data up to the clusters of every scope.
  CRadScope& Clustered() {
    CRadScope& scope = plates_->Scoped();
    EXPECT_EQ(BuildClusters(RadSolver, scope), 1);
    return scope;
  }
  SRayEnd Walk(const FACE_W* from, const double d[3]) {
    CRadScope& scope = *RadSolver.scopes[0];
    return walk_ray(RadSolver, scope, from, from->crd, d, rad_ray_step_cap());
  }
  static std::vector<std::string> rd_files() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(qv::private_temp_folder()))
      if (e.path().filename().string().rfind("~rd", 0) == 0) names.push_back(e.path().string());
    return names;
  }

  std::unique_ptr<RadPlates> plates_;
};

TEST_F(RadiationTraceTest, FacesBetweenFluidAndOpaqueCellsRadiate) {
  Plates({});
  ASSERT_EQ(RadData.InitFaces(), 1);
  EXPECT_EQ(RadData.nFace_rad, 2);
  EXPECT_EQ(RadSolver.radiating(plates_->plate_face(0, 0, true)), 1);
  EXPECT_EQ(rad_face_open_cell(plates_->plate_face(0, 0, false)), plates_->cell(0, 0, 1));
  double n[3];
  rad_face_open_normal(plates_->plate_face(0, 0, true), n);
  EXPECT_EQ(n[2], -1.0);
}

// A face whose cv1 is the opaque cell sends its rays from cv0.
TEST_F(RadiationTraceTest, RayFromAFaceWithOpaqueCv1StartsInCv0) {
  Plates({});
  FACE_W* top = plates_->plate_face(0, 0, true);
  std::swap(top->l_cv, top->r_cv);
  top->normal[2] = 1.0;  // from cv0 (fluid) to cv1 (the plate)
  Clustered();
  EXPECT_EQ(rad_face_open_cell(top), plates_->cell(0, 0, 2));
  const double down[3] = {0.0, 0.0, -1.0};
  const SRayEnd end = Walk(top, down);
  ASSERT_EQ(end.kind, ERayEnd::Hit);
  EXPECT_EQ(end.face, RadSolver.radiating(plates_->plate_face(0, 0, false)));
}

// A solid layer in the middle splits the fluid into two scopes; each plate
// face belongs to the scope of its fluid cell.
TEST_F(RadiationTraceTest, ScopesAreConnectedFluidRegions) {
  SRadPlatesSetup s;
  s.n[2] = 5;
  Plates(s);
  plates_->cell(0, 0, 2)->flags = CV_SOLID;
  CV_geom[plates_->cell(0, 0, 2)->number] = 1;
  ASSERT_EQ(RadData.InitFaces(), 1);
  EXPECT_EQ(RadSolver.BuildScopes(), 2);
  EXPECT_EQ(RadSolver.face2scope, (std::vector<int32_t>{0, 1}));
  EXPECT_FALSE(RadSolver.scopes[0]->outer);
  EXPECT_NE(log_text().find("Number of CVs in scope(1) = 1\n"), std::string::npos);
}

TEST_F(RadiationTraceTest, RayEndsOnThePlateItReaches) {
  SRadPlatesSetup s;
  s.n[0] = s.n[1] = 3;
  Plates(s);
  Clustered();
  const FACE_W* from = plates_->plate_face(1, 1, false);
  const struct {
    double d[3];
    int32_t i, j;  // top face expected
  } cases[] = {{{0.0, 0.0, 1.0}, 1, 1}, {{0.4, 0.0, 1.0}, 2, 1}, {{0.0, -0.4, 1.0}, 1, 0}, {{0.3, 0.3, 1.0}, 2, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.i * 10 + c.j);
    const SRayEnd end = Walk(from, c.d);
    ASSERT_EQ(end.kind, ERayEnd::Hit);
    EXPECT_EQ(end.face, RadSolver.radiating(plates_->plate_face(c.i, c.j, true)));
  }
}

// Rays jump through boxes of plain fluid base cells and end on the same
// face as when they walk cell by cell.
TEST_F(RadiationTraceTest, JumpsThroughFluidVolumesEndOnTheSameFace) {
  SRadPlatesSetup s;
  s.n[0] = s.n[1] = 6;
  s.n[2] = 8;
  Plates(s);
  Clustered();
  const FACE_W* from = plates_->plate_face(2, 3, false);
  const double dirs[][3] = {{0.0, 0.0, 1.0}, {0.3, -0.2, 1.0}, {-1.5, 0.4, 1.0}, {2.0, 3.0, 1.0}, {0.05, 0.0, 1.0}};
  std::vector<SRayEnd> walked;
  for (const auto& d : dirs) walked.push_back(Walk(from, d));
  rad_face_list = RadData.fid_rad;
  ASSERT_EQ(RadSolver.volumes.Collect(), 1);
  ASSERT_EQ(RadSolver.volumes.count(), 1);
  for (size_t k = 0; k < walked.size(); ++k) {
    SCOPED_TRACE(k);
    const SRayEnd jumped = Walk(from, dirs[k]);
    ASSERT_EQ(walked[k].kind, ERayEnd::Hit);
    EXPECT_EQ(jumped.kind, walked[k].kind);
    EXPECT_EQ(jumped.face, walked[k].face);
  }
}

// Symmetry sides mirror a slanted ray back into the box; a side without
// symmetry lets it leave the domain (here after one mirror on the high x
// side the ray reaches the low one).
TEST_F(RadiationTraceTest, SymmetrySidesMirrorOtherSidesLetEscape) {
  const struct {
    int32_t symmetry;
    ERayEnd kind;
  } cases[] = {{0x0F, ERayEnd::Hit}, {0x00, ERayEnd::Escaped}, {0x02, ERayEnd::Escaped}, {0x03, ERayEnd::Hit}};
  const double d[3] = {3.0, 0.0, 1.0};  // leaves through the high x side
  for (const auto& c : cases) {
    SCOPED_TRACE(c.symmetry);
    SRadPlatesSetup s;
    s.symmetrySides = c.symmetry;
    Plates(s);
    Clustered();
    EXPECT_EQ(Walk(plates_->plate_face(0, 0, false), d).kind, c.kind);
  }
}

// Without the top plate a ray up leaves through the top side; a ray from
// the top plate reaches the bottom one.
TEST_F(RadiationTraceTest, OpenTopLetsRaysEscape) {
  SRadPlatesSetup s;
  s.topPlate = false;
  Plates(s);
  Clustered();
  const double up[3] = {0.0, 0.0, 1.0};
  EXPECT_EQ(Walk(plates_->plate_face(0, 0, false), up).kind, ERayEnd::Escaped);
}

// A periodic axis without walls: a ray along it never meets a face. The
// walk is bounded and the ray counts as bad.
TEST_F(RadiationTraceTest, RayAlongPeriodicAxisWithoutWallsIsBad) {
  SRadPlatesSetup s;
  s.n[0] = 4;
  s.periodic[0] = 1;
  s.symmetrySides = 0;
  Plates(s);
  CRadScope& scope = Clustered();
  SetupAngles(RadSolver, scope);
  const FACE_W* from = plates_->plate_face(0, 0, false);
  const double start[3] = {from->crd[0], from->crd[1], 0.5 * (from->crd[2] + 2.0)};
  const double dirs[][3] = {{1.0, 0.0, 0.0}, {-1.0, 0.0, 1e-10}};
  for (const auto& d : dirs) {
    const SRayEnd end = TraceRay(RadSolver, scope, 0, start, d, 0.5);
    EXPECT_EQ(end.kind, ERayEnd::Bad);
    EXPECT_EQ(end.steps, rad_ray_step_cap());
  }
  EXPECT_EQ(scope.traced, 2);
  EXPECT_EQ(scope.bad, 2);
  EXPECT_TRUE(scope.rows[0].columns.empty());
  report_bad_rays(scope.bad, scope.traced);
  EXPECT_NE(log_text().find("ERROR: bad_ray_count = 2 (100.00%); 2 rays. OK.\n"), std::string::npos);
}

// A ray set of the bottom plate records every ray on the top plate: the
// row of the receiving cluster holds minus the energy share of the source.
TEST_F(RadiationTraceTest, RaySetBetweenPlatesFindsViewFactorOne) {
  Plates({});
  CRadScope& scope = Clustered();
  ASSERT_EQ(scope.nReal, 2);
  SetupAngles(RadSolver, scope);
  TraceRays(RadSolver, scope, false);
  EXPECT_EQ(scope.bad, 0);
  EXPECT_EQ(scope.traced, 2 * scope.tables[0].rays);
  const int32_t bottom = scope.face2cluster[0], top = scope.face2cluster[1];
  for (const auto& [to, from] : {std::pair{top, bottom}, std::pair{bottom, top}}) {
    const int32_t at = scope.rows[to].find(from);
    ASSERT_GE(at, 0);
    EXPECT_NEAR(scope.rows[to].values[at], -1.0, 1e-12);
  }
}

// The acceptance case: two plates at 400 K and 300 K with symmetry sides,
// the view factors traced (periodic sides make the plates infinite as
// well). q = sigma (T1^4 - T2^4) / (2 / eps - 1). In a
// single column every ray reaches the other plate's one cluster, so each
// face has the flux; over several clusters a few ray sets scatter the
// flux between faces, and the plate's mean holds it.
TEST_F(RadiationTraceTest, TracedPlatesGiveTheExchangedFlux) {
  const struct {
    double emissivity, q;
    int32_t n[3];
    bool perFace;
    bool periodic;  // x and y periodic instead of symmetric
  } cases[] = {{1.0, 992.18, {1, 1, 5}, true, false},  {0.5, 330.73, {1, 1, 5}, true, false},
               {1.0, 992.18, {3, 2, 4}, false, false}, {0.5, 330.73, {3, 2, 4}, false, false},
               {1.0, 992.18, {3, 2, 4}, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.emissivity * 100 + c.n[0] + (c.periodic ? 1000 : 0));
    SRadPlatesSetup s;
    s.emissivity = c.emissivity;
    std::copy(c.n, c.n + 3, s.n);
    if (c.periodic) {
      s.periodic[0] = s.periodic[1] = 1;
      s.symmetrySides = 0;
    }
    Plates(s);
    CurrentIteration = 0;
    ASSERT_EQ(RadiationStartup(), 1);
    ASSERT_TRUE(RadData.valid);
    for (int32_t it = 0; it < 3; ++it) {
      CurrentIteration = it;
      ASSERT_EQ(RadiationStep(), 1);
    }
    double bottom = 0.0, top = 0.0;
    for (int32_t j = 0; j < c.n[1]; ++j)
      for (int32_t i = 0; i < c.n[0]; ++i) {
        const FACE_W* f = plates_->plate_face(i, j, false);
        const FACE_W* g = plates_->plate_face(i, j, true);
        bottom += RadData.GetOut(f->fid) * f->area;
        top += RadData.GetOut(g->fid) * g->area;
        if (!c.perFace) continue;
        EXPECT_NEAR(RadData.GetOut(f->fid), c.q, 0.03 * c.q);
        EXPECT_NEAR(RadData.GetOut(g->fid), -c.q, 0.03 * c.q);
      }
    EXPECT_NEAR(bottom / plates_->plate_area(), c.q, 0.03 * c.q);
    EXPECT_NEAR(top / plates_->plate_area(), -c.q, 0.03 * c.q);
    EXPECT_NEAR(RadSolver.GetNetPower(), 0.0, 0.03 * c.q * plates_->plate_area());
  }
  EXPECT_NE(log_text().find("*** BEGIN RADIATION INFO\n"), std::string::npos);
  EXPECT_NE(log_text().find("RADIATION: energy delta = "), std::string::npos);
}

// The same plates in a two-dimensional run: the rays stay in the flow
// plane, the clusters reach through the depth.
TEST_F(RadiationTraceTest, TwoDimensionalPlatesGiveTheExchangedFlux) {
  SRadPlatesSetup s;
  s.n[1] = 2;
  Plates(s);
  I_arr[93] = 2;
  ASSERT_EQ(RadiationStartup(), 1);
  RadiationStep();
  I_arr[93] = 0;
  for (int32_t j = 0; j < 2; ++j) {
    EXPECT_NEAR(RadData.GetOut(plates_->plate_face(0, j, false)->fid), 992.18, 0.03 * 992.18);
    EXPECT_NEAR(RadData.GetOut(plates_->plate_face(0, j, true)->fid), -992.18, 0.03 * 992.18);
  }
  EXPECT_EQ(RadSolver.scopes[0]->bad, 0);
}

// The stored ray sets live in the process's private folder and go with
// the data.
TEST_F(RadiationTraceTest, RayFilesStayPrivateAndGoWithTheData) {
  Plates({});
  ASSERT_EQ(RadiationStartup(), 1);
  for (int32_t it = 0; it < 3; ++it) {
    CurrentIteration = it;
    RadiationStep();
  }
  const std::vector<std::string> files = rd_files();
  ASSERT_EQ(files.size(), 3u);
  for (const std::string& f : files) {
    EXPECT_EQ(fs::path(f).parent_path(), fs::path(qv::private_temp_folder()));
    EXPECT_EQ(fs::status(f).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
  }
  free_radiation_data();
  EXPECT_TRUE(rd_files().empty());
}

// Block 125 carries the per-face results of the run and reads back into
// the same faces; without valid data no block is written.
TEST_F(RadiationTraceTest, ResultsBlockCarriesTheFaceResults) {
  Plates({});
  const std::string path = dir_.file("plates.fld");
  const auto write = [&](bool expectBlock) {
    CFldFile f;
    ASSERT_TRUE(f.Open(path.c_str(), "wb"));
    const int16_t code = 4;
    ASSERT_TRUE(f.shrt_write(&code, 1));
    EXPECT_EQ(RadData.WriteRadBlock(&f), 1);
    f.Close();
    CFldFile back;
    ASSERT_TRUE(back.Open(path.c_str(), "rb"));
    back.ReadFormatCode();
    EXPECT_EQ(RadData.ReadRadBlock(&back), expectBlock ? 1 : 0);
    back.Close();
  };
  write(false);
  ASSERT_EQ(RadiationStartup(), 1);
  RadiationStep();
  const double bottom = RadData.GetOut(0), top = RadData.GetOut(1), leaving = RadData.GetJ(0);
  EXPECT_NEAR(bottom, 992.18, 0.03 * 992.18);
  write(true);
  EXPECT_EQ(RadData.GetOut(0), bottom);
  EXPECT_EQ(RadData.GetOut(1), top);
  EXPECT_EQ(RadData.GetJ(0), leaving);
  RadData.Free();
  EXPECT_EQ(ReadRadResults(path), 1);  // what a continued run reads
  EXPECT_EQ(RadData.GetOut(1), top);
  EXPECT_EQ(ReadRadResults(dir_.file("missing.fld")), 0);
}

// An older block 125 as a results file of that version holds it: the
// version, then the stream the caller writes.
void write_old_block(const std::string& path, int32_t version, const std::function<void()>& stream) {
  CFldFile f;
  ASSERT_TRUE(f.Open(path.c_str(), "wb"));
  const int16_t code = 4;
  ASSERT_TRUE(f.shrt_write(&code, 1));
  ASSERT_TRUE(f.BeginBlock(125));
  ASSERT_TRUE(f.int_write(&version, 1));
  ASSERT_NE(stream_open_write2(f.file), nullptr);
  stream();
  ASSERT_EQ(stream_close2(), 1);
  ASSERT_TRUE(f.EndBlock());
  f.Close();
}

// Versions 0-4 carry values per cell (here 1, 10, 100, 1000 for out and
// twice that for J over the cells bottom plate, fluid, fluid, top plate),
// which every radiating face of a cell adds up; versions 0-3 carry the
// parameter block, whose copies the data takes and a continued run logs.
// Counts beyond the block, parameters that are not finite and short
// streams fail the read.
TEST_F(RadiationTraceTest, OlderResultsBlocksAddCellValuesToTheirFaces) {
  Plates({});
  const std::string path = dir_.file("old.fld");
  const double cellOut[4] = {1.0, 10.0, 100.0, 1000.0}, cellJ[4] = {2.0, 20.0, 200.0, 2000.0};
  const auto cells = [&] {
    dbl_write2(cellOut, 4);
    dbl_write2(cellJ, 4);
  };
  const auto record = [&](int32_t version, double firstParam, bool withCells) {
    return [=, &cells] {
      const int32_t words[3] = {7, 8, 9};
      RadParams p;
      p.a[0] = firstParam, p.a[1] = 8.0, p.a[2] = 2.0, p.a[27] = 1.0;
      int_write2(words, 1);
      dbl_write2(p.a, kRadParamCount);
      int_write2(words, version <= 1 ? 3 : 2);
      if (withCells) cells();
    };
  };
  const auto scopes = [&](int32_t count, int32_t written) {
    return [=, &cells] {
      int_write2(&count, 1);
      for (int32_t s = 0; s < written; ++s) {
        const unsigned char flag = 1;
        uchr_write2(&flag, 1);
        cells();
      }
    };
  };
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    int32_t version;
    std::function<void()> stream;
    int read;
    double bottomOut, topJ;  // face sums expected
    int32_t itPerRadiation;  // -1: parameters not carried
  } cases[] = {
      {4, scopes(2, 2), 1, 2 * 11.0, 2 * 2200.0, -1},
      {4, scopes(0, 0), 1, 0.0, 0.0, -1},
      {3, record(3, 3.0, true), 1, 11.0, 2200.0, 3},
      {2, record(2, 4.0, false), 1, 0.0, 0.0, 4},
      {0, record(0, 5.0, false), 1, 0.0, 0.0, 5},
      {3, record(3, 1e300, true), 1, 11.0, 2200.0, std::numeric_limits<int32_t>::max()},
      {4, scopes(100000000, 1), 0, 0, 0, -1},
      {4, scopes(-1, 0), 0, 0, 0, -1},
      {4, scopes(3, 2), 0, 0, 0, -1},
      {3, record(3, inf, true), 0, 0, 0, -1},
      {3, record(3, 3.0, false), 0, 0, 0, -1},
      {1, record(2, 3.0, false), 0, 0, 0, -1},  // a version-2 record is one word short for version 1
      {7, scopes(0, 0), 0, 0, 0, -1},
      {-1, scopes(0, 0), 0, 0, 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << c.version << " expect " << c.read);
    RadData.Rad_a = rad_param_defaults();
    write_old_block(path, c.version, c.stream);
    restart();
    ASSERT_EQ(ReadRadResults(path), c.read);
    EXPECT_EQ(RadData.valid, c.read == 1);
    if (c.read == 0) continue;
    EXPECT_EQ(RadData.GetOut(plates_->plate_face(0, 0, false)->fid), c.bottomOut);
    EXPECT_EQ(RadData.GetJ(plates_->plate_face(0, 0, true)->fid), c.topJ);
    const bool carried = c.itPerRadiation >= 0;
    EXPECT_EQ(RadData.itPerRadiation, carried ? c.itPerRadiation : 1);
    EXPECT_EQ(RadData.azimuthBins, carried ? 8 : 12);
    EXPECT_EQ(RadData.maxRayRefinement, carried ? 1 : 0);
    EXPECT_NE(log_text().find(carried ? "Rad_a[27] = 1.000000\n" : "Rad_a[27] = 0.000000\n"), std::string::npos);
  }
}

// Writing the block sets the max ray refinement entry of the parameters
// from the data.
TEST_F(RadiationTraceTest, WritingTheResultsBlockSetsTheMaxRayRefinementEntry) {
  Plates({});
  ASSERT_EQ(RadiationStartup(), 1);
  RadiationStep();
  RadData.maxRayRefinement = 2;
  RadData.Rad_a.a[27] = 0.0;
  CFldFile f;
  const std::string path = dir_.file("written.fld");
  ASSERT_TRUE(f.Open(path.c_str(), "wb"));
  EXPECT_EQ(RadData.WriteRadBlock(&f), 1);
  f.Close();
  EXPECT_EQ(RadData.Rad_a.a[27], 2.0);
}

// The heat inputs of a plate: what it absorbs is what the other plate
// sends, what it emits is its black-body emission; per area with the
// linearised emission term T^3 eps sigma.
TEST_F(RadiationTraceTest, PlateHeatInputsFromItsCluster) {
  Plates({});
  const FACE_W* bottom = plates_->plate_face(0, 0, false);
  EXPECT_FALSE(face_radiation_of(bottom, 400.0).on);
  ASSERT_EQ(RadiationStartup(), 1);
  RadiationStep();
  const FaceRadiation r = face_radiation_of(bottom, 400.0);
  ASSERT_TRUE(r.on);
  const double sigma = 5.66961e-8;
  EXPECT_NEAR(r.emitted, sigma * std::pow(400.0, 4), 1e-9);
  EXPECT_NEAR(r.absorbed, sigma * std::pow(300.0, 4), 1e-6);
  double q = 0.0, h = 0.0;
  EXPECT_EQ(face_radiation_input(r, 400.0, true, &q, &h), 1);
  EXPECT_NEAR(q, sigma * std::pow(300.0, 4), 1e-6);
  EXPECT_NEAR(h, sigma * std::pow(400.0, 3), 1e-12);
}

// Without radiating faces the preparation leaves no scopes and the step
// reports no energy.
TEST_F(RadiationTraceTest, NoRadiatingFaceMeansNoScopes) {
  SRadPlatesSetup s;
  Plates(s);
  for (int32_t k = 0; k < 4; ++k) CV_geom[plates_->cell(0, 0, k)->number] = 0;
  ASSERT_EQ(RadiationStartup(), 1);
  EXPECT_TRUE(RadSolver.scopes.empty());
  EXPECT_FALSE(RadData.valid);
  EXPECT_EQ(RadiationStep(), 1);
  EXPECT_NE(log_text().find("RADIATION: energy delta = 0W\n"), std::string::npos);
}

}  // namespace
