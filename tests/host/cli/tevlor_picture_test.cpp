// `tevlor picture --line` on a small results file: the picture and the
// table it writes, and the requests it refuses; then a line through the
// calculated pipe, its table against `tevlor probe`, and its picture as
// libtiff's own tools read it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/geometry/c_tmp_dll.h"
#include "platform/win/dynlib.h"
#include "run_program.h"
#include "viewer/fieldviewer_api.h"
#include "support/field_fixture.h"

namespace {

using hosttest::SRun;

SRun tevlor(std::vector<std::string> args) {
  args.insert(args.begin(), std::string(QV_TEST_BIN_DIR) + "/tevlor");
  return hosttest::run_program(args);
}

class TevlorPicture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tvpicXXXXXX").string();
    folder_ = mkdtemp(pattern.data());
    field_ = testsupport::write_field_file((folder_ / "cube.fld").string());
    ASSERT_FALSE(field_.empty());
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string In(const char* name) const { return (folder_ / name).string(); }
  std::filesystem::path folder_;
  std::string field_;
};

TEST_F(TevlorPicture, LineBetweenTwoPointsGivesAPictureAndItsTable) {
  const SRun run = tevlor({"picture", field_, "--line", "--from", "0.1,0.5,0.5", "--to", "0.9,0.5,0.5", "--param",
                           "Temperature", "--samples", "8", "--size", "500x400", "--table", In("t.txt"), "-o",
                           In("t.tif")});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("9 rows"), std::string::npos) << run.out;
  std::ifstream picture(In("t.tif"), std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(picture), {}};
  ASSERT_GT(bytes.size(), 194u);
  EXPECT_EQ(bytes[0], 'I');
  EXPECT_EQ(bytes[2], 42);
  std::ifstream table(In("t.txt"));
  const std::string text{std::istreambuf_iterator<char>(table), {}};
  EXPECT_NE(text.find("# Plot along line X0 - X1"), std::string::npos);
}

TEST_F(TevlorPicture, AlongAnAxisThroughAPlane) {
  const SRun run = tevlor({"picture", field_, "--line", "--along", "x", "--plane", "z=0.3", "--param", "X-velocity",
                           "-o", In("a.tif")});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  EXPECT_TRUE(std::filesystem::exists(In("a.tif")));
}

TEST_F(TevlorPicture, RefusedRequests) {
  struct Case {
    const char* id;
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {"no output", {"--line", "--from", "0,0,0", "--to", "1,1,1", "--param", "Pressure"}, 2},
      {"unknown parameter", {"--line", "--from", "0,0,0", "--to", "1,1,1", "--param", "Nothing", "-o", "x.tif"}, 2},
      {"along its own plane", {"--line", "--along", "z", "--plane", "z=0.3", "--param", "Pressure", "-o", "x.tif"}, 2},
      {"outside the mesh", {"--line", "--from", "5,5,5", "--to", "6,6,6", "--param", "Pressure", "-o", "x.tif"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    std::vector<std::string> args = {"picture", field_};
    args.insert(args.end(), c.args.begin(), c.args.end());
    for (auto& a : args)
      if (a == "x.tif") a = In("x.tif");
    EXPECT_EQ(tevlor(args).code, c.code);
    EXPECT_FALSE(std::filesystem::exists(In("x.tif")));
  }
  EXPECT_EQ(tevlor({"picture", In("missing.fld"), "--line", "--from", "0,0,0", "--to", "1,1,1", "--param", "Pressure",
                    "-o", In("x.tif")})
                .code,
            2);
}

// The pipe after `tevlor run`, and one line plot along its axis drawn
// from a caller's folder of its own with relative paths: made once per
// process, by the first test that needs it (a run takes seconds).
class TevlorPipePicture : public ::testing::Test {
 protected:
  static void TearDownTestSuite() {
    if (root_ != nullptr) std::filesystem::remove_all(*root_);
    delete root_;
    root_ = nullptr;
  }
  static void Draw() {
    static SRun solved, drawn;
    if (root_ == nullptr) {
      std::string pattern = (std::filesystem::temp_directory_path() / "tvpipeXXXXXX").string();
      root_ = new std::filesystem::path(mkdtemp(pattern.data()));
      std::filesystem::copy(std::string(QV_SOURCE_DIR) + "/examples/pipe", *root_ / "pipe");
      std::filesystem::create_directory(*root_ / "caller");
      solved = tevlor({"run", (*root_ / "pipe").string()});
      if (solved.code == 0) {
        const std::filesystem::path here = std::filesystem::current_path();
        std::filesystem::current_path(*root_ / "caller");
        drawn = tevlor({"picture", (*root_ / "pipe" / "pipe.fld").string(), "--line", "--from", "0,0,0.01", "--to",
                        "0,0,0.1", "--param", "Pressure", "--samples", "90", "--table", "p.txt", "--keep-raw", "raw.tif",
                        "-o", "p.tif"});
        std::filesystem::current_path(here);
      }
    }
    ASSERT_EQ(solved.code, 0) << solved.err;
    ASSERT_EQ(drawn.code, 0) << drawn.out << drawn.err;
    drawn_ = &drawn;
  }
  static std::string Caller(const char* name) { return (*root_ / "caller" / name).string(); }

  static std::filesystem::path* root_;
  static const SRun* drawn_;
};

std::filesystem::path* TevlorPipePicture::root_ = nullptr;
const SRun* TevlorPipePicture::drawn_ = nullptr;

// The value `tevlor probe` gives at a point.
double Probed(const std::string& file, const char* point, const char* param) {
  const SRun probe = tevlor({"probe", file, "--at", point, "--param", param, "--json"});
  EXPECT_EQ(probe.code, 0) << probe.err;
  if (probe.code != 0) return NAN;
  return nlohmann::json::parse(probe.out)["points"][0]["value"].get<double>();
}

// The table, the kept uncompressed picture and the work file, checked
// together on one run.
TEST_F(TevlorPipePicture, TableAgreesWithProbeAndTheRawPictureIsKept) {
  ASSERT_NO_FATAL_FAILURE(Draw());
  EXPECT_NE(drawn_->out.find("91 rows"), std::string::npos) << drawn_->out;
  std::ifstream table(Caller("p.txt"));
  ASSERT_TRUE(table.good());
  int header = 0;
  std::vector<std::vector<double>> rows;
  for (std::string line; std::getline(table, line);) {
    if (!line.empty() && line[0] == '#') {
      EXPECT_TRUE(rows.empty()) << "a header line after the rows: " << line;
      ++header;
      continue;
    }
    std::istringstream in(line);
    std::vector<double> row;
    for (double v; in >> v;) row.push_back(v);
    ASSERT_EQ(row.size(), 5u) << line;
    rows.push_back(row);
  }
  EXPECT_EQ(header, 9);
  ASSERT_EQ(rows.size(), 91u);
  for (size_t k = 0; k < rows.size(); ++k) EXPECT_NEAR(rows[k][0], 0.001 * double(k), 1e-9) << "row " << k;
  const std::string results = (*root_ / "pipe" / "pipe.fld").string();
  const double first = Probed(results, "0,0,0.01", "Pressure"), last = Probed(results, "0,0,0.1", "Pressure");
  // The table prints six significant digits.
  EXPECT_NEAR(rows.front()[4], first, 1e-5 * std::fabs(first));
  EXPECT_NEAR(rows.back()[4], last, 1e-5 * std::fabs(last));
  // The canvas's work file stays in the library's private folder.
  for (const char* folder : {"caller", "pipe"}) EXPECT_FALSE(std::filesystem::exists(*root_ / folder / "outp.tif")) << folder;
  // The kept picture is the canvas's layout: 1710 bytes in front of one
  // byte a pixel.
  std::ifstream raw(Caller("raw.tif"), std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(raw), {}};
  ASSERT_EQ(bytes.size(), 1710u + 1000u * 1000u);
  EXPECT_EQ(std::string(bytes.data(), 2), "II");
  std::ifstream picture(Caller("p.tif"), std::ios::binary);
  const std::vector<char> compressed{std::istreambuf_iterator<char>(picture), {}};
  EXPECT_LT(compressed.size(), bytes.size() / 10);
}

// The path of an installed program, or empty.
std::string Installed(const char* program) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::filesystem::path candidate = std::filesystem::path(dir) / program;
    if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

TEST_F(TevlorPipePicture, LibtiffToolsReadThePictureAsTheCanvasDrewIt) {
  const std::string tiffinfo = Installed("tiffinfo"), tiffcmp = Installed("tiffcmp");
  if (tiffinfo.empty() || tiffcmp.empty())
    GTEST_SKIP() << "tiffinfo and tiffcmp (Debian package libtiff-tools) are not installed";
  ASSERT_NO_FATAL_FAILURE(Draw());
  const SRun info = hosttest::run_program({tiffinfo, Caller("p.tif")});
  ASSERT_EQ(info.code, 0) << info.err;
  for (const char* line : {"Image Width: 1000 Image Length: 1000", "Bits/Sample: 8", "Compression Scheme: LZW",
                           "Photometric Interpretation: palette color", "Rows/Strip: 8"})
    EXPECT_NE(info.out.find(line), std::string::npos) << line << "\n" << info.out;
  const SRun raw = hosttest::run_program({tiffinfo, Caller("raw.tif")});
  EXPECT_NE(raw.out.find("Compression Scheme: None"), std::string::npos) << raw.out;
  // tiffcmp decodes both and compares them scanline by scanline. Plain
  // tiffcmp stops at the first differing tag, and the re-write changes the
  // compression tag on purpose, before a pixel is compared: -t goes on
  // past the tags, which it still lists, and exits 1 on the first
  // differing pixel. The only tag differences are the re-write's own; the
  // canvas's single-strip file has no strip byte count, which libtiff
  // notes and works out from the picture's size.
  const SRun cmp = hosttest::run_program({tiffcmp, "-t", Caller("raw.tif"), Caller("p.tif")});
  EXPECT_EQ(cmp.code, 0) << cmp.out << cmp.err;
  EXPECT_EQ(cmp.out, "Compression: 1 5\nPredictor tag appears only in " + Caller("p.tif") + "\n");
  std::istringstream notes(cmp.err);
  for (std::string note; std::getline(notes, note);)
    EXPECT_NE(note.find("missing required \"StripByteCounts\" field"), std::string::npos) << note;
}

// Section pictures of the calculated pipe, drawn from the caller's folder.
TEST_F(TevlorPipePicture, SectionPicturesOfThePipe) {
  ASSERT_NO_FATAL_FAILURE(Draw());
  const std::string results = (*root_ / "pipe" / "pipe.fld").string();
  auto colours_of = [](const std::string& bmp) {
    std::ifstream in(bmp, std::ios::binary);
    const std::vector<uint8_t> b{std::istreambuf_iterator<char>(in), {}};
    if (b.size() != 1078u + 1000u * 1000u) return size_t(0);
    return std::set<uint8_t>(b.begin() + 1078, b.end()).size();
  };
  const SRun cut = tevlor(
      {"picture", results, "--plane", "x=0", "--param", "Pressure", "--size", "1000x1000", "-o", Caller("cut.bmp")});
  ASSERT_EQ(cut.code, 0) << cut.err;
  EXPECT_GE(colours_of(Caller("cut.bmp")), 50u);
  // Without --size the picture takes its plot's shape: 1000 pixels along
  // the pipe (z, 0.11 m), the rest as the bore (0.024 m) and the margins
  // need, on either plane.
  const auto size_of = [](const std::string& bmp) {
    std::ifstream in(bmp, std::ios::binary);
    const std::vector<uint8_t> b{std::istreambuf_iterator<char>(in), {}};
    int32_t w = 0, h = 0;
    if (b.size() > 26) std::memcpy(&w, &b[18], 4), std::memcpy(&h, &b[22], 4);
    return std::make_pair(w, h);
  };
  for (const char* plane : {"x=0", "y=0"}) {
    const SRun fitted = tevlor({"picture", results, "--plane", plane, "--param", "Pressure", "-o", Caller("fit.bmp")});
    ASSERT_EQ(fitted.code, 0) << fitted.err;
    const auto [w, h] = size_of(Caller("fit.bmp"));
    const bool across = plane[0] == 'x';  // y across, z up
    EXPECT_EQ(across ? h : w, 1000) << plane;
    EXPECT_LT(across ? w : h, 450) << plane;
    EXPECT_GT(across ? w : h, 250) << plane;
  }
  // --range sets the colour scale: the picture is another one.
  const auto bytes_of = [](const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(in), {}};
  };
  const SRun ranged = tevlor({"picture", results, "--plane", "x=0", "--param", "Pressure", "--size", "1000x1000",
                              "--range", "101330,101340", "-o", Caller("ranged.bmp")});
  ASSERT_EQ(ranged.code, 0) << ranged.err;
  EXPECT_NE(bytes_of(Caller("ranged.bmp")), bytes_of(Caller("cut.bmp")));
  // Beyond the domain (millimetres typed for metres, on either side): no
  // picture, a failure that names the domain's box.
  for (const char* plane : {"x=0.5", "z=-7", "y=12"}) {
    const SRun beyond = tevlor({"picture", results, "--plane", plane, "--param", "Pressure", "-o", Caller("out.bmp")});
    EXPECT_EQ(beyond.code, 1) << plane << beyond.err;
    EXPECT_NE(beyond.err.find("the plane " + std::string(plane) + " misses the domain (the domain spans x -0.0"),
              std::string::npos)
        << beyond.err;
    EXPECT_FALSE(std::filesystem::exists(Caller("out.bmp"))) << plane;
  }
  const std::vector<std::vector<std::string>> others = {{"--kind", "isolines", "--param", "Pressure"},
                                                        {"--kind", "vectors", "--param", "Velocity"},
                                                        {"--mesh", "only", "--param", "Pressure"}};
  for (const auto& extra : others) {
    std::vector<std::string> args = {"picture", results, "--plane", "x=0", "-o", Caller("other.tif")};
    args.insert(args.end(), extra.begin(), extra.end());
    const SRun other = tevlor(args);
    EXPECT_EQ(other.code, 0) << extra[1] << other.err;
    EXPECT_TRUE(std::filesystem::exists(Caller("other.tif"))) << extra[1];
  }
  struct Case {
    const char* id;
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {"unknown parameter", {"--plane", "x=0", "--param", "Nothing"}, 2},
      {"zoom first = last", {"--plane", "x=0", "--param", "Pressure", "--zoom", "0:8,3:3,0:40"}, 2},
      {"too small", {"--plane", "x=0", "--param", "Pressure", "--size", "150x100"}, 2},
      {"too many colours", {"--plane", "x=0", "--param", "Pressure", "--colours", "300"}, 2},
      {"unknown mesh mode", {"--plane", "x=0", "--param", "Pressure", "--mesh", "some"}, 2},
      {"reversed range", {"--plane", "x=0", "--param", "Pressure", "--range", "5,1"}, 2},
      {"a preview's option", {"--plane", "x=0", "--param", "Pressure", "--fit"}, 2},
      {"a line's option", {"--plane", "x=0", "--param", "Pressure", "--samples", "9"}, 2},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"picture", results, "-o", Caller("no.tif")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const SRun refused = tevlor(args);
    EXPECT_EQ(refused.code, c.code) << c.id << refused.err;
    EXPECT_FALSE(std::filesystem::exists(Caller("no.tif"))) << c.id;
  }
  for (const char* folder : {"caller", "pipe"}) EXPECT_FALSE(std::filesystem::exists(*root_ / folder / "outp.tif"));
  const std::string tiffinfo = Installed("tiffinfo");
  if (tiffinfo.empty()) return;
  const SRun tif = tevlor(
      {"picture", results, "--plane", "x=0", "--param", "Pressure", "--size", "1000x1000", "-o", Caller("cut.tif")});
  ASSERT_EQ(tif.code, 0) << tif.err;
  const SRun info = hosttest::run_program({tiffinfo, Caller("cut.tif")});
  for (const char* line : {"Image Width: 1000 Image Length: 1000", "Compression Scheme: LZW",
                           "Photometric Interpretation: palette color", "Rows/Strip: 8"})
    EXPECT_NE(info.out.find(line), std::string::npos) << line << "\n" << info.out;
}

// The figure of the pipe's surfaces: drawn from the caller's folder, its
// work files gone from both folders, refused requests drawing nothing.
TEST_F(TevlorPipePicture, FigureOfThePipe) {
  ASSERT_NO_FATAL_FAILURE(Draw());
  const std::string results = (*root_ / "pipe" / "pipe.fld").string();
  const std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(*root_ / "caller");
  const SRun fig = tevlor({"picture", results, "--figure", "--view", "30,30,0", "--param", "Pressure", "-o", "fig.bmp"});
  const SRun tif = tevlor({"picture", results, "--figure", "--param", "Pressure", "--kind", "isolines", "--mesh", "over",
                           "-o", "fig.tif"});
  std::filesystem::current_path(here);
  ASSERT_EQ(fig.code, 0) << fig.err;
  EXPECT_EQ(tif.code, 0) << tif.err;
  EXPECT_TRUE(std::filesystem::exists(Caller("fig.tif")));
  std::ifstream in(Caller("fig.bmp"), std::ios::binary);
  const std::vector<uint8_t> b{std::istreambuf_iterator<char>(in), {}};
  ASSERT_EQ(b.size(), 1078u + 1000u * 1000u);
  EXPECT_GE(std::set<uint8_t>(b.begin() + 1078, b.end()).size(), 20u);
  for (const char* folder : {"caller", "pipe"})
    for (const char* name : {"fgr_all.dat", "fgr_viz.dat", "outp.tif"})
      EXPECT_FALSE(std::filesystem::exists(*root_ / folder / name)) << folder << "/" << name;
  struct Case {
    const char* id;
    std::vector<std::string> args;
  } cases[] = {
      {"vectors", {"--figure", "--param", "Velocity", "--kind", "vectors"}},
      {"a plane too", {"--figure", "--plane", "x=0", "--param", "Pressure"}},
      {"two angles", {"--figure", "--view", "30,30", "--param", "Pressure"}},
      {"view without figure", {"--plane", "x=0", "--view", "1,2,3", "--param", "Pressure"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"picture", results, "-o", Caller("no.tif")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const SRun refused = tevlor(args);
    EXPECT_EQ(refused.code, 2) << c.id << refused.err;
    EXPECT_FALSE(std::filesystem::exists(Caller("no.tif"))) << c.id;
  }
}

// The force distribution table (picture action 5) of the calculated pipe,
// through a private instance of the results library as its clients load
// it: the results file carries the forces of the run, whose totals are the
// sums of the wall-loads table and are spread over the 8 base-cell layers
// along x, one row per x line.
TEST_F(TevlorPipePicture, TheResultsCarryTheForceDistribution) {
  Draw();
  const std::string results = (*root_ / "pipe" / "pipe.fld").string();
  const SRun loads = tevlor({"integrate", (*root_ / "pipe").string(), "--results", results, "--table", "wall-loads"});
  ASSERT_EQ(loads.code, 0) << loads.err;
  const size_t sum_at = loads.out.find("\n  SUM =");
  ASSERT_NE(sum_at, std::string::npos) << loads.out;
  std::istringstream sums(loads.out.substr(sum_at + 8));
  double area[3], force[3];
  sums >> area[0] >> area[1] >> area[2] >> force[0] >> force[1] >> force[2];
  ASSERT_TRUE(sums) << loads.out;

  // The build folder is the installation root (its bin folder binzqv),
  // with a settings store of the test's own.
  const std::filesystem::path settings = *root_ / "settings";
  std::filesystem::create_directory(settings);
  setenv("TEVLOR_SETTINGS_DIR", settings.c_str(), 1);
  setenv("Tevlorx", std::filesystem::path(QV_TEST_BIN_DIR).parent_path().c_str(), 1);
  CTmpDll library;
  ASSERT_TRUE(library.Load(L"\\fieldviewer.dll", false, true, L"~FIELD"));
  auto fn = [&](const char* name) { return GetProcAddress(library.Handle(), name); };
  ASSERT_EQ(reinterpret_cast<PFN_InitUserDLL3>(fn("InitUserDLL3"))(), 1);
  auto set_int = reinterpret_cast<PFN_set_v_int_arr>(fn("set_v_int_arr"));
  set_int(106, 1);
  const std::u16string wide(results.begin(), results.end());
  ASSERT_EQ(reinterpret_cast<PFN_LoadFlowField>(fn("LoadFlowField"))(wide.c_str()), 1);
  const std::string table = (*root_ / "caller" / "forces.txt").string();
  const std::u16string wide_table(table.begin(), table.end());
  using PFN_set_FILE_Name = const char16_t* (*)(int32_t, const char16_t*);
  ASSERT_NE(reinterpret_cast<PFN_set_FILE_Name>(fn("set_FILE_Name"))(1, wide_table.c_str()), nullptr);
  set_int(0, 5);
  reinterpret_cast<PFN_MakeImage>(fn("MakeImage"))();
  reinterpret_cast<PFN_FreeMemory>(fn("FreeMemory"))();
  std::ifstream file(table);
  const std::string text{std::istreambuf_iterator<char>(file), {}};
  ASSERT_EQ(text.rfind("Fx=", 0), 0u) << text;
  double totals[6];
  ASSERT_EQ(std::sscanf(text.c_str(), "Fx=%lf Fy=%lf Fz=%lf\nMx=%lf My=%lf Mz=%lf", &totals[0], &totals[1], &totals[2],
                        &totals[3], &totals[4], &totals[5]),
            6)
      << text;
  for (int a = 0; a < 3; ++a) EXPECT_NEAR(totals[a], force[a], 1e-5 * std::fabs(force[2]) + 1e-12) << a << "\n" << text;
  EXPECT_GT(std::fabs(force[2]), 0.0) << "the water pushes the pipe along its axis";
  const size_t heading = text.find("\nN    X");
  ASSERT_NE(heading, std::string::npos) << text;
  std::istringstream rows(text.substr(text.find('\n', heading + 1)));
  double layers[3] = {0, 0, 0};
  int count = 0;
  for (int n; rows >> n;) {
    double x, square, f[3];
    rows >> x >> square >> f[0] >> f[1] >> f[2];
    ASSERT_TRUE(rows) << text;
    EXPECT_EQ(n, count);
    EXPECT_GT(square, 0.0);
    if (n == 0) {
      EXPECT_TRUE(f[0] == 0.0 && f[1] == 0.0 && f[2] == 0.0) << "row 0 has no layer\n" << text;
    }
    for (int a = 0; a < 3; ++a) layers[a] += f[a];
    ++count;
  }
  EXPECT_EQ(count, 9) << text;  // 8 base cells along x
  for (int a = 0; a < 3; ++a) EXPECT_NEAR(layers[a], totals[a], 1e-4 * std::fabs(totals[2]) + 1e-12) << a;
}

// A run of the pipe with one preview on its axial plane: the picture of
// the last iteration in the project's previews folder, pressure falling
// along the flow and the pipe wall left unfilled.
TEST(TevlorRunPreviews, AxialPressureOfThePipe) {
  std::string pattern = (std::filesystem::temp_directory_path() / "tvprevXXXXXX").string();
  const std::filesystem::path root = mkdtemp(pattern.data());
  // A folder as deep as a user's: the pictures travel through a named
  // section whose name is the whole folder path.
  const std::filesystem::path pipe = root / "runs of the week" / "pipe with an axial preview";
  std::filesystem::create_directories(pipe.parent_path());
  std::filesystem::copy(std::string(QV_SOURCE_DIR) + "/examples/pipe", pipe);
  nlohmann::json project = nlohmann::json::parse(hosttest::read_all((pipe / "project.json").string()));
  project["previews"] = nlohmann::json::parse(
      R"([{"name": "axial_p", "plane": {"y": 0}, "parameter": "Pressure", "width": 400, "height": 300}])");
  std::ofstream(pipe / "project.json") << project.dump(1);
  const SRun run = tevlor({"run", pipe.string()});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out.find("is not available in this version"), std::string::npos);
  // told of once, where it is, then only counted
  const std::string told = "preview axial_p: " + (pipe / "previews" / "axial_p.bmp").string() + " (400 x 87, iteration ";
  EXPECT_NE(run.out.find(told), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("preview axial_p: ", run.out.find(told) + 1), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("  preview pictures written: "), std::string::npos) << run.out;
  std::ifstream in(pipe / "previews" / "axial_p.bmp", std::ios::binary);
  const std::vector<uint8_t> b{std::istreambuf_iterator<char>(in), {}};
  ASSERT_EQ(b.size(), 35878u);
  int32_t w, h;
  uint16_t bits;
  std::memcpy(&w, &b[18], 4);
  std::memcpy(&h, &b[22], 4);
  std::memcpy(&bits, &b[28], 2);
  EXPECT_EQ(w, 400);
  EXPECT_EQ(h, 87);
  EXPECT_EQ(bits, 8);
  // Rows from the top; the file stores them from the bottom.
  auto pixel = [&](int x, int y) { return b[1078 + size_t(86 - y) * 400 + size_t(x)]; };
  EXPECT_GT(pixel(40, 42), pixel(360, 42));
  for (int y : {1, 2, 3, 4, 5, 6, 80, 81, 82, 83, 84, 85})
    for (int x = 0; x < 400; ++x) ASSERT_LE(pixel(x, y), 1) << x << "," << y;

  // The same view drawn afterwards from the results file, with the
  // field's own pressure range.
  const std::string out = (root / "p.bmp").string();
  const SRun drawn = tevlor({"picture", pipe.string(), "--preview", "--plane", "y=0", "--param", "Pressure", "--size",
                             "400x300", "--fit", "-o", out});
  ASSERT_EQ(drawn.code, 0) << drawn.err;
  std::ifstream again(out, std::ios::binary);
  const std::vector<uint8_t> p{std::istreambuf_iterator<char>(again), {}};
  ASSERT_EQ(p.size(), 35878u);
  EXPECT_GT(p[1078 + 44 * 400 + 40], p[1078 + 44 * 400 + 360]);
  struct Case {
    const char* id;
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {"unknown parameter", {"--plane", "y=0", "--param", "Nothing"}, 2},
      {"no plane", {"--param", "Pressure"}, 2},
      {"a plane beyond the domain", {"--plane", "y=5", "--param", "Pressure"}, 1},
      {"an unknown kind", {"--plane", "y=0", "--param", "Pressure", "--kind", "pie"}, 2},
      {"a reversed range", {"--plane", "y=0", "--param", "Pressure", "--range", "2,1"}, 2},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"picture", pipe.string(), "--preview", "-o", (root / "x.bmp").string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const SRun refused = tevlor(args);
    EXPECT_EQ(refused.code, c.code) << c.id << refused.err;
    EXPECT_FALSE(std::filesystem::exists(root / "x.bmp")) << c.id;
  }
  for (const char* kind : {"isolines", "vectors"}) {
    const SRun other = tevlor({"picture", pipe.string(), "--preview", "--plane", "y=0", "--param",
                               std::string(kind) == "vectors" ? "Velocity" : "Pressure", "--kind", kind, "--mesh", "over",
                               "-o", out});
    EXPECT_EQ(other.code, 0) << kind << other.err;
  }
  std::filesystem::remove_all(root);
}

}  // namespace
