// What every results verb of `tevlor` shares: the results library's report
// of a load only with --verbose, a project folder given for a results file
// (its newest) and a results file for a project folder (the file's folder),
// with plain messages when neither fits, and -o relative to the caller's
// folder although the load works in the results file's folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "field_file_folder.h"

namespace {

using hosttest::SRun;
using hosttest::tevlor;

using TevlorOperand = hosttest::FieldFileFolder;

// A results verb's call on `file` that succeeds on the cube fixture.
std::vector<std::string> CallOn(const std::string& verb, const std::string& file) {
  if (verb == "params") return {"params", file};
  if (verb == "probe") return {"probe", file, "--at", "0.5,0.5,0.5", "--param", "T"};
  if (verb == "section") return {"section", file, "--plane", "z=0.5", "--param", "T"};
  if (verb == "cells") return {"cells", file, "--find", "at=0.3,0.3,0.3"};
  if (verb == "isosurface") return {"isosurface", file, "--param", "T", "--level", "320"};
  return {"xyplot", file, "--from", "0.25,0.4,0.4", "--to", "0.75,0.4,0.4", "--param", "T", "--csv"};
}

const char* const kVerbs[] = {"params", "probe", "section", "cells", "isosurface", "xyplot"};

TEST_F(TevlorOperand, TheLibrarysLoadReportOnlyWithVerbose) {
  for (const char* verb : kVerbs) {
    std::vector<std::string> args = CallOn(verb, file_);
    const SRun quiet = tevlor(args);
    ASSERT_EQ(quiet.code, 0) << verb << quiet.err;
    EXPECT_EQ(quiet.err.find("Data loaded"), std::string::npos) << verb << quiet.err;
    EXPECT_EQ(quiet.out.find("Data loaded"), std::string::npos) << verb << quiet.out;
    args.push_back("--verbose");
    const SRun told = tevlor(args);
    ASSERT_EQ(told.code, 0) << verb << told.err;
    EXPECT_NE(told.err.find("Data loaded"), std::string::npos) << verb << told.err;
    EXPECT_EQ(told.out.find("Data loaded"), std::string::npos) << verb << told.out;
  }
}

TEST_F(TevlorOperand, AFailedLoadShowsWhatTheLibrarySaid) {
  const std::string broken = (folder_ / "broken.fld").string();
  std::ofstream(broken) << "not a results file";
  const SRun run = tevlor({"params", broken});
  EXPECT_EQ(run.code, 1) << run.err;
  EXPECT_NE(run.err.find("tevlor: cannot load " + broken), std::string::npos) << run.err;
}

TEST_F(TevlorOperand, AFolderStandsForItsNewestResultsFile) {
  // An older results file beside the fixture: the folder means the newest.
  const std::filesystem::path older = folder_ / "older.fld";
  std::filesystem::copy_file(file_, older);
  std::filesystem::last_write_time(older, std::filesystem::last_write_time(file_) - std::chrono::hours(1));
  for (const char* verb : kVerbs) {
    const SRun byFile = tevlor(CallOn(verb, file_));
    const SRun byFolder = tevlor(CallOn(verb, folder_.string()));
    ASSERT_EQ(byFolder.code, 0) << verb << byFolder.err;
    EXPECT_EQ(byFolder.out, byFile.out) << verb;
  }
  std::filesystem::last_write_time(older, std::filesystem::last_write_time(file_) + std::chrono::hours(1));
  const SRun params = tevlor({"params", folder_.string(), "--json"});
  ASSERT_EQ(params.code, 0) << params.err;
  EXPECT_NE(params.out.find("older.fld"), std::string::npos) << params.out;
}

TEST_F(TevlorOperand, PlainMessagesWhenTheOperandDoesNotFit) {
  const std::filesystem::path empty = folder_ / "empty";
  std::filesystem::create_directory(empty);
  const SRun folder = tevlor({"probe", empty.string(), "--at", "0,0,0"});
  EXPECT_EQ(folder.code, 2);
  EXPECT_NE(folder.err.find(empty.string() + " is a folder and holds no results file (.fld)"), std::string::npos)
      << folder.err;
  // The fixture's folder holds no project: a file cannot stand for one.
  for (const char* verb : {"info", "integrate", "run"}) {
    const SRun file = tevlor({verb, file_});
    EXPECT_EQ(file.code, 2) << verb;
    EXPECT_NE(file.err.find(file_ + " is a file and no project (project.json) lies beside it"), std::string::npos)
        << verb << ": " << file.err;
  }
}

TEST_F(TevlorOperand, OutputPathsAreTheCallersNotTheResultsFolders) {
  // The caller works in another folder than the results file's, which the
  // load moves into: each relative output lands in the caller's folder.
  const std::filesystem::path caller = folder_ / "caller";
  std::filesystem::create_directory(caller);
  struct SCase {
    std::vector<std::string> args;
    const char* output;
  } cases[] = {
      {{"isosurface", file_, "--param", "T", "--level", "320", "--stl", "level.stl"}, "level.stl"},
      {{"trajectories", file_, "--from", "0.3,0.3,0.3", "-o", "paths.txt"}, "paths.txt"},
      {{"picture", file_, "--plane", "z=0.5", "--param", "T", "--size", "400x300", "-o", "cut.bmp"}, "cut.bmp"},
      {{"picture", file_, "--line", "--from", "0.1,0.5,0.5", "--to", "0.9,0.5,0.5", "--param", "T", "--size",
        "400x300", "--table", "line.txt", "-o", "line.tif"},
       "line.txt"},
  };
  const std::filesystem::path kept = std::filesystem::current_path();
  std::filesystem::current_path(caller);
  for (const SCase& c : cases) {
    const SRun run = tevlor(c.args);
    EXPECT_EQ(run.code, 0) << c.args[0] << run.err;
    EXPECT_TRUE(std::filesystem::exists(caller / c.output)) << c.output;
    EXPECT_FALSE(std::filesystem::exists(folder_ / c.output)) << c.output;
  }
  std::filesystem::current_path(kept);
}

}  // namespace
