// Kinetics along streamlines with the test's stand-in qvkin (first-order
// decay, tau = 0.5 s) on the fixture cube loaded into this process: the
// kinetics file and its log, the read-back and the refusals of the loader,
// the hand-over of concentrations along a path, and the calculation
// without the outside library. The streamlines come from a tracer of the
// test that stands for the library's own.
#include "viewer/paths/v_kinetics.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "common/mesh/3d_hd.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/c_subdom_cmn.h"
#include "support/field_fixture.h"
#include "viewer/load/VisualizationParameter.h"
#include "viewer/load/visualizationparameters.h"
#include "viewer/viewer_fixture.h"

extern "C" {
int32_t InitUserDLL3();
int32_t LoadFlowField(const void* path);
int32_t set_v_int_arr(int32_t index, int32_t value);
int32_t SetProjectData(IUnknown* project);
void FreeMemory();
}

namespace {

namespace fs = std::filesystem;

constexpr int32_t kValues = 20;        // cell variables of the field
constexpr int32_t kFirstSpecies = 14;  // six species at 14 .. 19
constexpr int32_t kSpecies = 6;
constexpr double kRho = 1.2;
constexpr double kUniformSpecies = 0.024;  // kg/m^3 of every species in the uniform field

double species_density(const double c[3], int32_t j) { return 0.01 * (j + 1) * (1.0 + c[0] + 2.0 * c[1] + 3.0 * c[2]); }

// The stand-in streamline: the start point alone, with its cell's values.
bool single_point(const double start[3], int32_t values, SKineticsPath* path) {
  for (int32_t c = 0; c < nCells; ++c) {
    double b[6];
    Cells[c]->get_bounds(b);
    if (start[0] < b[0] || start[0] > b[1] || start[1] < b[2] || start[1] > b[3] || start[2] < b[4] || start[2] > b[5])
      continue;
    path->values = values;
    path->times = {0.0};
    path->cells.assign(Cells[c]->cv[0].U, Cells[c]->cv[0].U + values);
    path->stop = 2;
    return true;
  }
  return false;
}

std::string text_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string{std::istreambuf_iterator<char>(in), {}};
}

class Kinetics : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qv_kin_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    project_ = new viewertest::FolderProject(dir_.string());
    SetProjectData(project_);
    ASSERT_EQ(InitUserDLL3(), 1);
    ASSERT_NO_FATAL_FAILURE(Load(false));
    const char* bin = std::getenv("TEVLOR_BIN_DIR");
    kept_bin_ = bin != nullptr ? bin : "";
    setenv("TEVLOR_BIN_DIR", QV_TEST_QVKIN_DIR, 1);
    set_kinetics_tracer(single_point);
  }
  void TearDown() override {
    KINETICS_free();
    set_kinetics_tracer(nullptr);
    if (kept_bin_.empty()) unsetenv("TEVLOR_BIN_DIR");
    else setenv("TEVLOR_BIN_DIR", kept_bin_.c_str(), 1);
    FreeMemory();
    SetProjectData(nullptr);
    project_->Release();
    fs::remove_all(dir_);
  }
  // The fixture cube with six species, varying in space or the same everywhere.
  void Load(bool uniform) {
    testsupport::SFieldSetup setup = testsupport::default_field();
    setup.values_per_cv = kValues;
    if (uniform) setup.mesh_identity[0] ^= 1;  // read as a mesh of its own
    for (int32_t j = 0; j < kSpecies; ++j)
      setup.slots.push_back({kFirstSpecies + j, [j, uniform](const double* c) {
                               return uniform ? kUniformSpecies : species_density(c, j);
                             }});
    const std::string field = testsupport::write_field_file((dir_ / "cube.fld").string(), setup);
    ASSERT_FALSE(field.empty());
    set_v_int_arr(106, 1);
    const std::u16string path(field.begin(), field.end());
    ASSERT_EQ(LoadFlowField(path.c_str()), 1);
    ASSERT_EQ(nCells, 64);
    // The fixture's writer keeps no species layout in its region.
    SUBDOMAIN* region = Cells[0]->cv[0].subdomain;
    region->NC = kSpecies;
    region->first_species = kFirstSpecies;
    region->n_total = kValues;
  }
  std::u16string wide(const fs::path& p) const {
    const std::string s = p.string();
    return std::u16string(s.begin(), s.end());
  }
  // The file of `cells` values per array with the given format code and version.
  fs::path Write(const char* name, int16_t code, int32_t version, int32_t cells, int32_t extra_bytes = 0) {
    const fs::path p = dir_ / name;
    std::ofstream out(p, std::ios::binary);
    const int32_t id = 1, size = 4 + 40 * cells + extra_bytes;
    out.write(reinterpret_cast<const char*>(&code), 2);
    out.write(reinterpret_cast<const char*>(&id), 4);
    out.write(reinterpret_cast<const char*>(&size), 4);
    out.write(reinterpret_cast<const char*>(&version), 4);
    for (int k = 0; k < 5; ++k)
      for (int32_t c = 0; c < cells; ++c) {
        const double v = 100.0 * k + c;
        out.write(reinterpret_cast<const char*>(&v), 8);
      }
    for (int32_t b = 0; b < extra_bytes; ++b) out.put(0);
    return p;
  }

  fs::path dir_;
  viewertest::FolderProject* project_ = nullptr;
  std::string kept_bin_;
};

TEST_F(Kinetics, FileLogAndParametersOfSixtyFourCells) {
  const fs::path file = dir_ / "run.kin";
  ASSERT_EQ(KINETICS_calc_and_save(wide(file).c_str()), 1);
  EXPECT_EQ(fs::file_size(file), 2574u);  // 14 + 40 x 64
  // Both files were written beside their targets and renamed: nothing else is left.
  for (const auto& entry : fs::directory_iterator(dir_)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("run.kin", 0) == 0) {
      EXPECT_TRUE(name == "run.kin" || name == "run.kin.log") << name;
    }
  }
  const std::string log = text_of(fs::path(file.string() + ".log"));
  std::istringstream lines(log);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "cid\tStoppingReason\tY[0]\tY[1]\tY[2]\tY[3]\tY[4]");
  int rows = 0;
  while (std::getline(lines, line)) {
    ++rows;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 7);  // one column more than the header
    EXPECT_NE(line.find("\t2\t\t"), std::string::npos);
  }
  EXPECT_EQ(rows, 64);
  // A single-point streamline: the species of the cell over its density,
  // the first five of six.
  for (int32_t c = 0; c < nCells; ++c) {
    double centre[3];
    Cells[c]->get_center(centre);
    for (int k = 0; k < KINETICS_VALUES; ++k)
      EXPECT_NEAR(kinetics_value(k, Cells[c]->cell), species_density(centre, k) / kRho, 1e-15);
  }
  ASSERT_NE(VisParams, nullptr);
  // P3 of a cell, as the parameter set evaluates it.
  CVisualizationParameter* p3 = VisParams->Lookup(L"1904D612-237E-43b6-ABC5-2F980394A1CF", false);
  ASSERT_NE(p3, nullptr);
  EXPECT_EQ(p3->m_name, L"P3");
  double centre[3];
  Cells[7]->get_center(centre);
  EXPECT_EQ(p3->Evaluate(Cells[7]->cv[0].U, Cells[7], centre, &Cells[7]->cv[0], nullptr),
            kinetics_value(2, Cells[7]->cell));
  EXPECT_NE(VisParams->Lookup(L"F81A3014-23E4-4aac-BEEB-1D0D6F19A9B9", false), nullptr);
  EXPECT_NE(VisParams->Lookup(L"73DD3A40-31E0-4df0-A028-D3001B1EEE07", false), nullptr);
  // The file reads back the same values.
  std::vector<double> computed;
  for (int32_t c = 0; c < nCells; ++c)
    for (int k = 0; k < KINETICS_VALUES; ++k) computed.push_back(kinetics_value(k, c));
  KINETICS_free();
  EXPECT_EQ(VisParams->Lookup(L"F81A3014-23E4-4aac-BEEB-1D0D6F19A9B9", false), nullptr);
  EXPECT_EQ(kinetics_value(0, 0), 0.0);
  ASSERT_EQ(KINETICS_load(wide(file).c_str()), 1);
  size_t i = 0;
  for (int32_t c = 0; c < nCells; ++c)
    for (int k = 0; k < KINETICS_VALUES; ++k) EXPECT_EQ(kinetics_value(k, c), computed[i++]);
  EXPECT_NE(VisParams->Lookup(L"F81A3014-23E4-4aac-BEEB-1D0D6F19A9B9", false), nullptr);
}

// The library's own streamlines through the fixture's rotating flow, with
// species the same everywhere: every cell's concentrations decay over the
// first segment upstream of its centre, so Y lies below the species over
// the density (a path walked the wrong way would give a negative step and
// growth).
TEST_F(Kinetics, LibraryStreamlinesDecayOverTheirFirstSegment) {
  ASSERT_NO_FATAL_FAILURE(Load(true));
  set_kinetics_tracer(nullptr);
  const fs::path file = dir_ / "lib.kin";
  ASSERT_EQ(KINETICS_calc_and_save(wide(file).c_str()), 1);
  EXPECT_EQ(fs::file_size(file), 2574u);
  std::istringstream lines(text_of(fs::path(file.string() + ".log")));
  std::string line;
  std::getline(lines, line);
  int rows = 0;
  while (std::getline(lines, line)) {
    ++rows;
    int cell = -1, stop = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "%d\t%d", &cell, &stop), 2);
    EXPECT_NE(stop, 0);  // every centre lies in a cell
  }
  EXPECT_EQ(rows, 64);
  for (int32_t c = 0; c < nCells; ++c) {
    SCOPED_TRACE(c);
    for (int k = 0; k < KINETICS_VALUES; ++k) {
      EXPECT_GT(kinetics_value(k, c), 0.0);
      EXPECT_LT(kinetics_value(k, c), kUniformSpecies / kRho);
    }
  }
}

TEST_F(Kinetics, LoaderTakesTheCountFromThePayload) {
  struct Case {
    const char* name;
    int16_t code;
    int32_t version;
    int32_t cells;
    int32_t extra;
    int32_t result;
  };
  const Case cases[] = {
      {"whole.kin", 1, 1, 64, 0, 1},
      {"shorter.kin", 1, 1, 10, 0, 1},   // the values it lacks stay 0
      {"code0.kin", 0, 0, 64, 0, 1},
      {"code2.kin", 2, 1, 64, 0, 0},     // a later format
      {"version2.kin", 1, 2, 64, 0, 0},
      {"longer.kin", 1, 1, 65, 0, 0},    // more cells than the mesh
      {"ragged.kin", 1, 1, 64, 8, 0},    // not whole cells
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path p = Write(c.name, c.code, c.version, c.cells, c.extra);
    EXPECT_EQ(KINETICS_load(wide(p).c_str()), c.result);
    if (c.result == 1) {
      EXPECT_EQ(kinetics_value(4, c.cells - 1), 400.0 + c.cells - 1);
      EXPECT_EQ(kinetics_value(1, 0), 100.0);
      EXPECT_EQ(kinetics_value(0, c.cells == 64 ? 63 : c.cells), c.cells == 64 ? 63.0 : 0.0);
    } else {
      EXPECT_EQ(kinetics_value(1, 0), 0.0);
      EXPECT_EQ(VisParams->Lookup(L"F81A3014-23E4-4aac-BEEB-1D0D6F19A9B9", false), nullptr);
    }
  }
  EXPECT_EQ(KINETICS_load(u""), 0);
  EXPECT_EQ(KINETICS_load(wide(dir_ / "missing.kin").c_str()), 0);
}

TEST_F(Kinetics, WithoutTheOutsideLibraryNothingIsWritten) {
  const fs::path empty_bin = dir_ / "bin";
  fs::create_directory(empty_bin);
  setenv("TEVLOR_BIN_DIR", empty_bin.c_str(), 1);
  const fs::path file = dir_ / "run.kin";
  EXPECT_EQ(KINETICS_calc_and_save(wide(file).c_str()), 0);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(file.string() + ".log"));
  EXPECT_EQ(VisParams->Lookup(L"F81A3014-23E4-4aac-BEEB-1D0D6F19A9B9", false), nullptr);
}

TEST_F(Kinetics, AFileThatCannotBeWrittenLeavesTheDataAndParameters) {
  const fs::path file = dir_ / "no_such_folder" / "run.kin";
  EXPECT_EQ(KINETICS_calc_and_save(wide(file).c_str()), 0);
  EXPECT_NE(kinetics_value(0, 0), 0.0);
  EXPECT_NE(VisParams->Lookup(L"F81A3014-23E4-4aac-BEEB-1D0D6F19A9B9", false), nullptr);
}

// The path's points go to the library from the upstream end to the centre;
// each call takes the point's own concentrations, so the last one decides.
TEST(KineticsSteps, OnlyTheLastCallDecidesAndAllSpeciesGoIn) {
  SKineticsPath path;
  path.values = 12;
  path.times = {0.0, -0.5, -2.0};
  path.cells.assign(36, 0.0);
  for (int p = 0; p < 3; ++p) {
    path.cells[12 * p + 4] = 2.0;  // density
    for (int j = 0; j < 6; ++j) path.cells[12 * p + 6 + j] = (p + 1) * (j + 1);
  }
  int32_t seen_species = 0;
  static int32_t* seen = nullptr;
  seen = &seen_species;
  auto decay = [](double* dt, double*, double*, double* c, int32_t* s, double*, double*, double*, double*) {
    *seen = *s;
    for (int32_t j = 0; j < *s; ++j) c[j] *= std::exp(-*dt);
  };
  double Y[KINETICS_VALUES];
  KineticsCellValues(path, 6, 6, decay, Y);
  EXPECT_EQ(seen_species, 6);
  for (int j = 0; j < KINETICS_VALUES; ++j) EXPECT_DOUBLE_EQ(Y[j], (j + 1) / 2.0 * std::exp(-0.5));
  // One point: no call, the concentrations themselves.
  path.times = {0.0};
  path.cells.resize(12);
  seen_species = 0;
  KineticsCellValues(path, 6, 6, decay, Y);
  EXPECT_EQ(seen_species, 0);
  EXPECT_EQ(Y[2], 1.5);
  // No gas at the centre: no concentrations rather than a division by 0.
  path.cells[4] = 0.0;
  KineticsCellValues(path, 6, 6, decay, Y);
  for (double y : Y) EXPECT_EQ(y, 0.0);
}

}  // namespace
