// The bundled examples in the older layout: `tevlor mesh` writes a mesh
// file, the test writer makes an older file of it (the cut records with
// the side fractions of the cells' faces and a plane that keeps each
// cell's fluid volume, each cell's stored structure), and
// `tevlor meshinfo --json` reads both. The conversion rebuilds the cells'
// control volumes and faces from the cut records as the face form does,
// each cut cell's volume as its record's plane gives it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/results/b_io_2005.h"
#include "host/run_program.h"
#include "results/run_tevlor.h"
#include "results/older_file_writer.h"
#include "results/results_file_test.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using resultstest::tevlor;

// An example meshed in the given form (integer setting 8: 2 the face
// form, 0 the topology form).
struct SMeshed {
  std::string name;
  int form;
  fs::path file;
  hosttest::SRun run;
};

class OlderExamples : public resultstest::ResultsFileTest {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = (fs::temp_directory_path() / "qv_older_examples_XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    for (const char* name : {"pipe", "channel"}) {
      for (int form : {2, 0}) {
        const fs::path folder = root_ / (std::string(name) + std::to_string(form));
        fs::copy(fs::path(QV_SOURCE_DIR) / "examples" / name, folder);
        json project = json::parse(std::ifstream(folder / "project.json"));
        project["settings"]["I"]["8"] = form;
        std::ofstream(folder / "project.json") << project.dump(1);
        meshed_.push_back({name, form, folder / (std::string(name) + ".cpt"), tevlor({"mesh", folder.string()})});
      }
    }
  }
  // The suite's meshes go with their folder: a repeated run meshes afresh.
  static void TearDownTestSuite() {
    fs::remove_all(root_);
    meshed_.clear();
  }

  static json meshinfo(const fs::path& file) {
    const hosttest::SRun run = tevlor({"meshinfo", file.string(), "--json"});
    EXPECT_EQ(run.code, 0) << run.err;
    return run.code == 0 ? json::parse(run.out) : json();
  }

  // The older file of a mesh file, written from the mesh read in this
  // process; the number of its cells whose structure it stores.
  int write_older(const fs::path& from, const fs::path& to) {
    if (read_results_file(from.string()) != 1) return -1;
    int stored = 0;
    for (int32_t c = 0; c < nCells; ++c) stored += Cells[c]->mb.is_index() ? 0 : 1;
    resultstest::SOlderFileSetup setup;
    setup.whole_cell_geometries = true;
    const bool ok = resultstest::write_older_file(to.string(), setup);
    b_io_2005_reset();
    return ok ? stored : -1;
  }

  // The volumes of the two meshinfo reports: the whole domain's within
  // 1e-9, the fluid's and each solid's (by name) within `share` of its own.
  static void expect_volumes(const json& then, const json& now, double share) {
    const json &a = then["volume"], &b = now["volume"];
    double total_then = a["fluid"], total_now = b["fluid"];
    EXPECT_NEAR(a["fluid"].get<double>(), b["fluid"].get<double>(), share * b["fluid"].get<double>()) << "fluid";
    EXPECT_EQ(a["solids"].size(), b["solids"].size()) << a.dump() << b.dump();
    for (const auto& [name, v] : b["solids"].items()) {
      total_now += v.get<double>();
      if (!a["solids"].contains(name)) {
        ADD_FAILURE() << name << " is missing";
        continue;
      }
      total_then += a["solids"][name].get<double>();
      EXPECT_NEAR(a["solids"][name].get<double>(), v.get<double>(), share * v.get<double>()) << name;
    }
    EXPECT_NEAR(total_then, total_now, 1e-9 * total_now);
  }

  static void expect_area(const json& then, const json& now) {
    const double a = then["fluid_solid_area"], b = now["fluid_solid_area"];
    EXPECT_NEAR(a, b, 1e-9 * b) << "fluid-solid area";
  }

  static inline fs::path root_;
  static inline std::vector<SMeshed> meshed_;
};

// Leaves, cells by kind, faces by kind, the volumes of the fluid and of
// each solid and the fluid-solid area come back as the mesh file has them,
// up to rounding, in both forms: each cut record's side fractions are the
// cell's faces' and its plane keeps the cell's fluid volume, which the
// conversion takes. The pipe's curved wall shows what one plane per cell
// must keep: in the face form 56 cut cells at the pipe's ends, where the
// end's plane meets the wall inside the cell, hold the volume the mesher
// takes as the wall's section drawn along the axis, which no plane placed
// by the side areas gives; in the topology form every cut cell's volume
// comes from its structure.
TEST_F(OlderExamples, MeshinfoOfTheOlderFileIsTheMeshFiles) {
  for (const SMeshed& m : meshed_) {
    if (m.name == "channel" && m.form == 2) continue;  // see the next test
    SCOPED_TRACE(m.name + " in form " + std::to_string(m.form));
    ASSERT_EQ(m.run.code, 0) << m.run.out << m.run.err;
    const fs::path older = m.file.parent_path() / "older.fld";  // beside its project, which names the solids
    const int stored = write_older(m.file, older);
    ASSERT_GE(stored, 0) << log();
    if (m.form == 0) {
      EXPECT_GT(stored, 0) << "the topology form keeps its cut cells' structures";
    }
    const json now = meshinfo(m.file), then = meshinfo(older);
    ASSERT_FALSE(now.is_null() || then.is_null());
    EXPECT_EQ(then["base"], now["base"]);
    EXPECT_EQ(then["levels"], now["levels"]);
    EXPECT_EQ(then["cells"], now["cells"]);
    EXPECT_EQ(then["faces"], now["faces"]);
    expect_volumes(then, now, 1e-9);
    expect_area(then, now);
  }
}

// The channel's cells meet two geometries (the walls and the heated
// block): the block's cut records come from the further geometries' states
// and are merged into the cells' cut lists. In the face form the leaves,
// cells by kind, every kind of face, the volumes of the fluid and of each
// solid and the fluid-solid area come back as the mesh file has them, up
// to rounding. The
// mesher's side fractions of 332 of its cut cells follow the walls' edges
// and corners inside a side, which the chord of the rays kept with the
// mesh misses: the writer takes them from the cells' faces. In the solid
// cells on the domain's boundary that hold two solid parts the writer
// takes the split from the mesh (the face between the parts and each
// part's faces on the cell's sides).
TEST_F(OlderExamples, ChannelOlderFileMergesTheSecondGeometrysCuts) {
  const SMeshed& m = meshed_[2];
  ASSERT_EQ(m.name, "channel");
  ASSERT_EQ(m.form, 2);
  ASSERT_EQ(m.run.code, 0) << m.run.out << m.run.err;
  const fs::path older = m.file.parent_path() / "older.fld";
  ASSERT_GE(write_older(m.file, older), 0) << log();
  const json now = meshinfo(m.file), then = meshinfo(older);
  ASSERT_FALSE(now.is_null() || then.is_null());
  EXPECT_EQ(then["base"], now["base"]);
  EXPECT_EQ(then["levels"], now["levels"]);
  EXPECT_EQ(then["cells"], now["cells"]);
  EXPECT_EQ(then["faces"], now["faces"]);
  expect_volumes(then, now, 1e-9);
  expect_area(then, now);
}

// Older files that read whole, cut short at 50 offsets: the pipe's in the
// topology form (its structures stored), the channel's in both forms (the
// states and cut records of its further geometries, and its structures):
// meshinfo never reports one read and never crashes (exit 2 with the
// reader's reason).
TEST_F(OlderExamples, TruncatedOlderFileIsRefused) {
  for (const SMeshed& m : meshed_) {
    if (m.name == "pipe" && m.form != 0) continue;
    SCOPED_TRACE(m.name + " in form " + std::to_string(m.form));
    ASSERT_EQ(m.run.code, 0) << m.run.out << m.run.err;
    const fs::path older = dir_ / "whole.fld";
    ASSERT_GE(write_older(m.file, older), 0) << log();
    ASSERT_FALSE(meshinfo(older).is_null());
    const std::vector<unsigned char> whole = resultstest::file_bytes(older.string());
    for (int i = 0; i < 50; ++i) {
      const size_t length = 2 + (whole.size() - 3) * static_cast<size_t>(i) / 49;
      SCOPED_TRACE(length);
      const fs::path cut = dir_ / "cut.fld";
      std::ofstream(cut, std::ios::binary | std::ios::trunc)
          .write(reinterpret_cast<const char*>(whole.data()), static_cast<std::streamsize>(length));
      const hosttest::SRun run = tevlor({"meshinfo", cut.string(), "--json"});
      EXPECT_EQ(run.code, 2) << run.out;
      EXPECT_NE(run.err.find("cannot be read as a mesh or results file"), std::string::npos) << run.err;
    }
  }
}

}  // namespace

