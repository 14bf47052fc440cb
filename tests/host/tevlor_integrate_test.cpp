// `tevlor integrate --table` on a project folder holding the shared cube
// fixture (no walls, no integrals history): each table as the library
// writes it, the newest results file chosen, and the refusals.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "field_file_folder.h"

namespace {

using hosttest::SRun;
using hosttest::tevlor;
namespace fs = std::filesystem;

class TevlorIntegrate : public hosttest::FieldFileFolder {
 protected:
  TevlorIntegrate() : FieldFileFolder("cube.fld") {}
};

TEST_F(TevlorIntegrate, TablesAsTheLibraryWritesThem) {
  const struct {
    const char* table;
    const char* start;
  } cases[] = {
      {"ssm", "SSM Parameters Distribution\ncube.fld\nThis Option is valid only in case of the Wall Mesh calculation\n"},
      {"wall-loads", "Wall Loads Distribution\ncube.fld\n\nN         Xs"},
      {"wall=Y-velocity", "Wall Parameter Distribution\ncube.fld\n\nN    Xs             Ys             Zs             Y-velocity"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    const SRun run = tevlor({"integrate", folder_.string(), "--table", c.table});
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_EQ(run.out.rfind(c.start, 0), 0u) << run.out;
  }
  const SRun loads = tevlor({"integrate", folder_.string(), "--table", "wall-loads", "--box", "0,0.5,0,0.5,0,0.5"});
  ASSERT_EQ(loads.code, 0) << loads.err;
  EXPECT_NE(loads.out.find("  SUM ="), std::string::npos) << loads.out;
}

TEST_F(TevlorIntegrate, TheNewestResultsFileUnlessOneIsNamed) {
  fs::copy_file(folder_ / "cube.fld", folder_ / "newer.fld");
  fs::last_write_time(folder_ / "cube.fld", fs::last_write_time(folder_ / "newer.fld") - std::chrono::hours(1));
  SRun run = tevlor({"integrate", folder_.string(), "--table", "ssm"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("\nnewer.fld\n"), std::string::npos) << run.out;
  run = tevlor({"integrate", folder_.string(), "--results", (folder_ / "cube.fld").string(), "--table", "ssm"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("\ncube.fld\n"), std::string::npos) << run.out;
}

TEST_F(TevlorIntegrate, RefusalsAndTablesNotWritten) {
  const fs::path empty = folder_ / "empty";
  fs::create_directory(empty);
  const struct {
    const char* id;
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {"no integrals history", {"integrate", folder_.string(), "--table", "integrals"}, 1},
      {"neither table nor selection", {"integrate", folder_.string()}, 2},
      {"bad face point", {"integrate", folder_.string(), "--face", "0,0"}, 2},
      {"bad origin", {"integrate", folder_.string(), "--body", "B", "--origin", "x"}, 2},
      {"no project in the folder", {"integrate", folder_.string(), "--face", "0,0,0"}, 2},
      {"unknown table", {"integrate", folder_.string(), "--table", "forces"}, 2},
      {"unknown parameter", {"integrate", folder_.string(), "--table", "wall=Warp factor"}, 2},
      {"short box", {"integrate", folder_.string(), "--table", "ssm", "--box", "0,1"}, 2},
      {"no results file", {"integrate", empty.string(), "--table", "ssm"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const SRun run = tevlor(c.args);
    EXPECT_EQ(run.code, c.code) << run.out << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
  }
}

}  // namespace
