// The bundled examples in the older layout: `tevlor mesh` writes a mesh
// file, the test writer makes an older file of it (the cut records from
// the brick cut of the geometry's rays, each cell's stored structure), and
// `tevlor meshinfo --json` reads both. The conversion rebuilds the cells'
// control volumes and faces from the cut records as the face form does.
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
#include "results/older_file_writer.h"
#include "results/results_file_test.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

hosttest::SRun tevlor(std::vector<std::string> args) {
  args.insert(args.begin(), std::string(QV_TEST_BIN_DIR) + "/tevlor");
  return hosttest::run_program(args);
}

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
  static void TearDownTestSuite() { fs::remove_all(root_); }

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

  static inline fs::path root_;
  static inline std::vector<SMeshed> meshed_;
};

// Leaves, cells by kind and faces by kind come back as the mesh file has
// them, and so does the domain's whole volume: the pipe's in either form,
// the channel's in the topology form, where its cells that the walls and
// the heated block both meet (some with no fluid at all) keep both solid
// parts. The fluid volume of the topology form comes back within 0.1 %
// (-0.04 % for the pipe): its cut cells keep their stored structures. The
// face form's cut cells are rebuilt from one plane each, with the edge
// fractions the plane gives instead of the rays' crossings, which loses
// the bend of the pipe's wall: -1.8 % of the fluid volume, which goes to
// the solid.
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
    auto total = [](const json& s) {
      double v = s["volume"]["fluid"];
      for (const auto& [name, solid] : s["volume"]["solids"].items()) v += solid.get<double>();
      return v;
    };
    EXPECT_NEAR(total(then), total(now), 1e-9 * total(now));
    EXPECT_EQ(then["volume"]["solids"].size(), now["volume"]["solids"].size()) << then.dump() << now.dump();
    for (const auto& [name, v] : now["volume"]["solids"].items()) EXPECT_TRUE(then["volume"]["solids"].contains(name)) << name;
    const double fluid = now["volume"]["fluid"], tolerance = m.form == 2 ? 0.02 : 1e-3;
    EXPECT_NEAR(then["volume"]["fluid"].get<double>(), fluid, tolerance * fluid);
  }
}

// The channel's cells meet two geometries (the walls and the heated
// block): the block's cut records come from the further geometries' states
// and are merged into the cells' cut lists. In the face form the leaves,
// cells by kind, every kind of face and the volumes come back as the mesh
// file has them (the fluid volume within 2 %, as for the pipe). In the
// solid cells on the domain's boundary that hold two solid parts the rays
// kept with the mesh no longer give the cut the mesher made:
// the writer takes their split from the mesh (the face between the parts
// and each part's faces on the cell's sides), and each part comes back
// with its own faces on the boundary and towards its neighbours.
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
  double total_now = now["volume"]["fluid"], total_then = then["volume"]["fluid"];
  for (const auto& [name, v] : now["volume"]["solids"].items()) {
    total_now += v.get<double>();
    ASSERT_TRUE(then["volume"]["solids"].contains(name)) << name;
    total_then += then["volume"]["solids"][name].get<double>();
  }
  EXPECT_NEAR(total_then, total_now, 1e-9 * total_now);
  const double fluid = now["volume"]["fluid"];
  EXPECT_NEAR(then["volume"]["fluid"].get<double>(), fluid, 0.02 * fluid);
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
