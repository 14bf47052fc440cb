// The host module of `tevlor` (libhostcad.so beside the program): the
// modelling kernel is loaded only by a command that opens a project, and a
// command that needs the module but cannot load it fails naming the file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "field_file_folder.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;
using hosttest::SRun;

// The loader's list of the libraries it opens (LD_DEBUG=files), on
// standard error with the program's own.
SRun RunListingLoads(std::vector<std::string> args) {
  setenv("LD_DEBUG", "files", 1);
  SRun run = hosttest::run_program(std::move(args));
  unsetenv("LD_DEBUG");
  return run;
}

bool Loaded(const SRun& run, const std::string& library) {
  return run.err.find("file=" + library) != std::string::npos;
}

std::string Tevlor() { return std::string(QV_TEST_BIN_DIR) + "/tevlor"; }

class TevlorHostModule : public hosttest::FieldFileFolder {};

// The names and sizes of a folder's files, sorted.
std::vector<std::string> Listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string() + " " + std::to_string(fs::file_size(entry.path())));
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(TevlorHostModule, VerbsWithoutAProjectLoadNeitherTheModuleNorTheKernel) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{Tevlor(), "--version"},
                                               std::vector<std::string>{Tevlor(), "meshinfo", file_}}) {
    const SRun run = RunListingLoads(args);
    EXPECT_EQ(run.code, 0) << args[1] << ": " << run.err.substr(0, 2000);
    EXPECT_FALSE(Loaded(run, "libhostcad")) << args[1];
    EXPECT_FALSE(Loaded(run, "libTK")) << args[1];
    EXPECT_FALSE(Loaded(run, "libjpeg")) << args[1];
    EXPECT_FALSE(Loaded(run, "libfreetype")) << args[1];
  }
}

// ... but not the font and picture libraries, which only the
// post-processor's views use.
TEST_F(TevlorHostModule, AVerbThatOpensAProjectLoadsTheModuleAndTheKernel) {
  const fs::path project = folder_ / "pipe";
  fs::copy(std::string(QV_SOURCE_DIR) + "/examples/pipe", project);
  const SRun run = RunListingLoads({Tevlor(), "info", project.string()});
  ASSERT_EQ(run.code, 0) << run.err.substr(0, 2000);
  EXPECT_NE(run.out.find("Bodies: "), std::string::npos) << run.out;
  EXPECT_TRUE(Loaded(run, (fs::path(QV_TEST_BIN_DIR) / "libhostcad.so").string()));
  EXPECT_TRUE(Loaded(run, "libTKernel"));
  for (const char* library : {"libjpeg", "libfreetype", "libOSMesa", "libxlsxwriter"})
    EXPECT_FALSE(Loaded(run, library)) << library;
}

// A copy of the program in a folder of its own, with the system's
// libraries taken from the build's bin folder, and beside it what the
// case puts there in place of the module.
struct SBrokenModule {
  const char* what;
  const char* module;  // copied in as libhostcad.so; null: no module file
  const char* reason;
};

TEST_F(TevlorHostModule, ACommandWhoseModuleCannotBeLoadedFailsNamingIt) {
  const std::string stub = std::string(POST_STUB_BIN_DIR) + "/libQVPOST.so";
  const SBrokenModule cases[] = {
      {"no module file", nullptr, "cannot be loaded"},
      {"a library that is not the module", stub.c_str(), "is not this program's (no tevlor_host_module)"},
      {"a module of another build", HOST_MODULE_STUB, "is not this program's (another build)"},
  };
  const fs::path project = folder_ / "pipe";
  fs::copy(std::string(QV_SOURCE_DIR) + "/examples/pipe", project);
  // A results file with a project beside it: the verb opens the project.
  fs::copy_file(file_, project / "beside.fld");
  const std::vector<std::string> before = Listing(project);
  setenv("TEVLOR_BIN_DIR", QV_TEST_BIN_DIR, 1);
  for (const SBrokenModule& c : cases) {
    const fs::path bin = folder_ / "bin";
    fs::remove_all(bin);
    fs::create_directory(bin);
    fs::copy_file(Tevlor(), bin / "tevlor");
    if (c.module != nullptr) fs::copy_file(c.module, bin / "libhostcad.so");
    const std::string named = (bin / "libhostcad.so").string();
    for (const std::vector<std::string>& verb :
         {std::vector<std::string>{"info", project.string()}, std::vector<std::string>{"solve", project.string()},
          std::vector<std::string>{"meshinfo", (project / "beside.fld").string()}}) {
      std::vector<std::string> args{(bin / "tevlor").string()};
      args.insert(args.end(), verb.begin(), verb.end());
      const SRun run = hosttest::run_program(args);
      EXPECT_EQ(run.code, 1) << c.what << ", " << verb[0] << ": " << run.err;
      EXPECT_NE(run.err.find(named), std::string::npos) << c.what << ", " << verb[0] << ": " << run.err;
      EXPECT_NE(run.err.find(c.reason), std::string::npos) << c.what << ", " << verb[0] << ": " << run.err;
      EXPECT_TRUE(run.out.empty()) << c.what << ", " << verb[0] << ": " << run.out;
    }
  }
  unsetenv("TEVLOR_BIN_DIR");
  // Nothing of the project was touched: no lock, no kept files, no mesh.
  EXPECT_EQ(Listing(project), before);
}

}  // namespace
