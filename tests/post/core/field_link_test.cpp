/*
 * Builds a throwaway installation, constructs a CFieldLink inside it and checks what was bound,
 * which error was kept and what became of the private copy of the results library. Most cases run
 * on stub libraries, each lacking one export or none, whose arrays the tests fill to steer the
 * accessors; the last case uses the build's own library. The Installation has to exist before the
 * link, which finds the library through the environment variables it sets, and has to outlive it.
 * Environment and copy folder belong to the process, so these tests cannot overlap within one.
 */
#include "post/core/FieldLink.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/win/dynlib.h"
#include "platform/win/tempdir.h"

namespace {

namespace fs = std::filesystem;

// The names a link gives its copies: 1 stands for "~FIELD1.tmp" in the process's private folder.
fs::path copy_name(int n) {
  return fs::path(qv::private_temp_folder()) / ("~FIELD" + std::to_string(n) + ".tmp");
}

// Each fixture library is named after the export it lacks; "none" is the complete one.
fs::path stub(const std::string& missing) {
  return fs::path(POST_FIXTURE_DIR) / ("libfieldstub_" + missing + ".so");
}

// remove_all rather than remove, because the sweep test leaves a folder with a file in it under
// number 8, and remove throws on a folder that is not empty.
void clear_copies() {
  for (int n = 1; n <= 9; ++n) fs::remove_all(copy_name(n));
}

// An installation root whose bin folder holds a results library (a stub
// by default), with an empty settings store so that the bin folder comes
// from the environment.
class Installation {
 public:
  explicit Installation(const fs::path& library = stub("none")) {
    // An unset and an empty variable both leave `saved_` empty, and the destructor then unsets the
    // variable.
    if (const char* old = std::getenv("TEVLOR_SETTINGS_DIR")) saved_ = old;
    // mkdtemp overwrites the X characters in place, so it needs a writable array and not a string
    // literal.
    char pattern[] = "/tmp/postfieldlinkXXXXXX";
    EXPECT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "binzqv");
    fs::create_directories(root_ / "settings");
    setenv("TEVLOR_SETTINGS_DIR", (root_ / "settings").c_str(), 1);
    setenv("Tevlorx", root_.c_str(), 1);
    if (!library.empty()) Use(library);
    // Leftovers would shift the numbering, and the tests expect the first link to take copy 1.
    clear_copies();
  }
  ~Installation() {
    clear_copies();
    fs::remove_all(root_);
    unsetenv("Tevlorx");
    if (saved_.empty())
      unsetenv("TEVLOR_SETTINGS_DIR");
    else
      setenv("TEVLOR_SETTINGS_DIR", saved_.c_str(), 1);
  }
  // The bin folder's results library from now on.
  void Use(const fs::path& library) {
    // Overwriting lets a test replace the default stub after construction.
    fs::copy_file(library, root_ / "binzqv" / "libfieldviewer.so", fs::copy_options::overwrite_existing);
  }
  void Remove() { fs::remove(root_ / "binzqv" / "libfieldviewer.so"); }

 private:
  fs::path root_;
  std::string saved_;
};

// The position in the binding table, or -1 for a name it does not hold. Links bind in this order,
// so the index is also the number of names bound before this one.
int table_index(const char* name) {
  for (int i = 0; i < kFieldLinkEntries; ++i)
    if (std::strcmp(CFieldLink::BindingTable()[i].name, name) == 0) return i;
  return -1;
}

// The stub's base-mesh cell counts, reached through the link's own copy.
void set_mesh_dim(const CFieldLink& link, int32_t nx, int32_t ny, int32_t nz) {
  // Loading the copy by its path yields the module the link has already mapped, so the counts
  // written here are the ones the link sees. FreeLibrary gives back only the reference taken here.
  // A failed ASSERT leaves this helper but not the calling test.
  HMODULE module = qv::load_library_path(link.copy_path());
  ASSERT_NE(module, nullptr);
  auto dims = reinterpret_cast<int32_t* (*)()>(GetProcAddress(module, "stub_mesh_dim"));
  ASSERT_NE(dims, nullptr);
  dims()[0] = nx;
  dims()[1] = ny;
  dims()[2] = nz;
  FreeLibrary(module);
}

TEST(FieldLink, BindsEveryNameAndStartsTheLibraryOnce) {
  Installation install;
  CFieldLink link;
  EXPECT_TRUE(link.ok());
  EXPECT_EQ(link.error(), 0);
  EXPECT_EQ(link.bound(), kFieldLinkEntries);
  EXPECT_EQ(link.copy_path(), copy_name(1).string());
  EXPECT_NE(link.GetRefFacesIndexesAroundPoint, nullptr);
  EXPECT_EQ(link.get_v_int_arr(120), 1);  // the stub counts InitUserDLL3 calls there
}

struct MissingCase {
  const char* missing;
  int32_t error;
};

// Runs the link against stubs that each lack one name, at different places in the table.
class FieldLinkMissingName : public ::testing::TestWithParam<MissingCase> {};

TEST_P(FieldLinkMissingName, StopsWithTheNamesErrorAndKeepsTheNamesBefore) {
  const MissingCase& c = GetParam();
  Installation install(stub(c.missing));
  CFieldLink link;
  const int index = table_index(c.missing);
  ASSERT_GE(index, 0);
  EXPECT_FALSE(link.ok());
  EXPECT_EQ(link.error(), c.error);
  // Binding stops at the first missing name: if that is entry 5, entries 0 to 4 are bound and the
  // count is 5.
  EXPECT_EQ(link.bound(), index);
  EXPECT_NE(link.InitUserDLL3, nullptr);
  // Null in each case, because this name is either the missing one or comes after it.
  EXPECT_EQ(link.GetRefFacesIndexesAroundPoint, nullptr);
  // The library stays loaded until the link is deleted; it was never started.
  EXPECT_TRUE(fs::exists(link.copy_path()));
  EXPECT_TRUE(qv::library_still_loaded(link.copy_path()));
}

// The error codes are coarser than the names: the last two cases share 15, and only the bound
// count tells them apart.
INSTANTIATE_TEST_SUITE_P(Names, FieldLinkMissingName,
                         ::testing::Values(MissingCase{"LoadFlowField_goals", 2}, MissingCase{"get_v_int_arr", 6},
                                           MissingCase{"get_BASE_MESH", 14}, MissingCase{"fpar", 15},
                                           MissingCase{"GetRefFacesIndexesAroundPoint", 15}),
                         [](const auto& info) { return std::string(info.param.missing); });

// The output pointers are valid here, so E_FAIL can only come from the incomplete binding.
// Accessors that return a value directly answer 0.0 or an empty string instead.
TEST(FieldLink, AnUnboundLinkAnswersItsAccessorsWithoutCallingThrough) {
  Installation install(stub("get_v_int_arr"));
  CFieldLink link;
  int16_t flag = 0;
  int32_t value = 0;
  double box[6];
  EXPECT_EQ(link.GetProblemType(&value), E_FAIL);
  EXPECT_EQ(link.GetCompressible(&flag), E_FAIL);
  EXPECT_EQ(link.GetDomainBox(box), E_FAIL);
  EXPECT_EQ(link.GetRadiation(&flag), E_FAIL);
  EXPECT_EQ(link.GetLastCPUTime(), 0.0);
  EXPECT_EQ(link.GetLatestResultsFile(L"/nowhere"), L"");
}

TEST(FieldLink, NoLibraryInTheBinFolderIsErrorOne) {
  Installation install;
  install.Remove();
  CFieldLink link;
  EXPECT_FALSE(link.ok());
  EXPECT_EQ(link.error(), kFieldLinkNoLibrary);
  EXPECT_EQ(link.bound(), 0);
  EXPECT_EQ(link.copy_path(), "");
  EXPECT_FALSE(fs::exists(copy_name(1)));
}

TEST(FieldLink, AFailedCopyIsErrorOneAndLeavesNothing) {
  Installation install;
  install.Remove();
  // A folder under the library's name makes the path exist while copying it as a file fails, which
  // reaches a later step than the missing file of the test before.
  fs::create_directory(fs::path(std::getenv("Tevlorx")) / "binzqv" / "libfieldviewer.so");
  CFieldLink link;
  EXPECT_FALSE(link.ok());
  EXPECT_EQ(link.error(), kFieldLinkNoLibrary);
  EXPECT_EQ(link.copy_path(), "");
  EXPECT_FALSE(fs::exists(copy_name(1)));
}

TEST(FieldLink, TwoLinksHaveTwoCopiesWithTheirOwnState) {
  Installation install;
  // Held by pointer so that it can be destroyed while the second link is still alive.
  auto first = std::make_unique<CFieldLink>();
  CFieldLink second;
  ASSERT_TRUE(first->ok() && second.ok());
  EXPECT_EQ(first->copy_path(), copy_name(1).string());
  EXPECT_EQ(second.copy_path(), copy_name(2).string());
  first->set_v_int_arr(5, 11);
  EXPECT_EQ(first->get_v_int_arr(5), 11);
  EXPECT_EQ(second.get_v_int_arr(5), 0);
  // The copy a live link holds survives the sweep of the next link.
  EXPECT_TRUE(fs::exists(copy_name(1)));
  struct stat info;
  ASSERT_EQ(stat(copy_name(1).c_str(), &info), 0);
  // The mask covers the group and other permissions: mode 0700 gives 0 and passes, 0644 gives 0044
  // and fails.
  EXPECT_EQ(info.st_mode & 0077, 0u);
  first.reset();
  EXPECT_FALSE(fs::exists(copy_name(1)));
  CFieldLink third;
  // Number 1 is free again although number 2 is still in use, so a new link takes the lowest free
  // number. Its slot 5 reads 0, not the 11 written through the first link, since the library was
  // copied and loaded afresh.
  EXPECT_EQ(third.copy_path(), copy_name(1).string());
  EXPECT_EQ(third.get_v_int_arr(5), 0);
}

TEST(FieldLink, StaleCopiesOfThePrivateFolderAreSweptAndFoldersLeft) {
  Installation install;
  std::ofstream(copy_name(7)) << "stale";
  fs::create_directory(copy_name(8));
  std::ofstream(copy_name(8) / "inside") << "kept";
  // Shares the prefix but not the extension, so the sweep must pass it over. clear_copies does not
  // know this name, hence the removal by hand below.
  const fs::path other = fs::path(qv::private_temp_folder()) / "~FIELD7.dat";
  std::ofstream(other) << "not a copy";
  CFieldLink link;
  EXPECT_TRUE(fs::exists(other));
  fs::remove(other);
  EXPECT_TRUE(link.ok());
  EXPECT_FALSE(fs::exists(copy_name(7)));
  EXPECT_TRUE(fs::is_directory(copy_name(8)));
  EXPECT_TRUE(fs::exists(copy_name(8) / "inside"));
  EXPECT_EQ(link.copy_path(), copy_name(1).string());
}

TEST(FieldLink, APlantedCopyIsNeverLoaded) {
  Installation install;
  std::ofstream(copy_name(1)) << "not a library";
  CFieldLink link;  // the sweep removes the planted file; the copy is made afresh
  EXPECT_TRUE(link.ok());
  EXPECT_EQ(link.copy_path(), copy_name(1).string());
}

struct ProcessorCase {
  int reported;
  int32_t handed;
};

class FieldLinkProcessors : public ::testing::TestWithParam<ProcessorCase> {};

// At namespace scope because the source is passed as a lambda without captures, which can reach
// only variables of static duration.
int reported_processors = 0;

TEST_P(FieldLinkProcessors, HandsOverAtLeastOne) {
  Installation install;
  reported_processors = GetParam().reported;
  const auto previous = CFieldLink::SetProcessorCountSource([] { return reported_processors; });
  CFieldLink link;
  // The source is shared by all links, so it is put back straight after construction, before an
  // ASSERT can leave the test.
  CFieldLink::SetProcessorCountSource(previous);
  ASSERT_TRUE(link.ok());
  EXPECT_EQ(link.get_v_int_arr(109), GetParam().handed);
}

INSTANTIATE_TEST_SUITE_P(Counts, FieldLinkProcessors,
                         ::testing::Values(ProcessorCase{0, 1}, ProcessorCase{-2, 1}, ProcessorCase{1, 1},
                                           ProcessorCase{6, 6}));

TEST(FieldLink, SettingsAccessors) {
  Installation install;
  CFieldLink link;
  ASSERT_TRUE(link.ok());
  int32_t* I = link.get_I_arr();
  double* a = link.get_a_arr();
  I[12] = 1;
  I[98] = 1;
  a[116] = 1.0;
  // A negative fraction tells truncation from rounding down: -1.7 becomes -1, where floor would
  // give -2.
  a[115] = -1.7;
  a[234] = 0.0;
  a[235] = -9.81;
  a[236] = 0.5;
  link.set_v_int_arr(65, 2);
  int16_t flag = 0;
  int32_t value = 0;
  EXPECT_EQ(link.GetExcludeCavities(&flag), S_OK);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(link.GetGravity(&flag), S_OK);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(link.GetCompressible(&flag), S_OK);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(link.GetRealFlag111(&flag), S_OK);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(link.GetFlowRegime(&value), S_OK);
  EXPECT_EQ(value, -1);  // truncated toward zero
  EXPECT_EQ(link.GetProblemType(&value), S_OK);
  EXPECT_EQ(value, 2);
  double g[3] = {};
  EXPECT_EQ(link.GetGravityVector(&g[0], &g[1], &g[2]), S_OK);
  EXPECT_EQ(g[1], -9.81);
  EXPECT_EQ(link.GetGravity(nullptr), E_POINTER);
  EXPECT_EQ(link.GetProblemType(nullptr), E_POINTER);
  // One null among the three outputs is enough for the call to be refused.
  EXPECT_EQ(link.GetGravityVector(&g[0], nullptr, &g[2]), E_POINTER);
}

struct PlaneCase {
  int32_t nx, ny, nz, bits;
  int32_t axis;
  int16_t flagged;
};

class FieldLinkPlaneAxis : public ::testing::TestWithParam<PlaneCase> {};

// An axis is reported when its cell count is 1 and both of its bits are set: counts 8, 1, 8 with
// 0x0C give axis 2. A bit on an axis with more cells counts as a flagged face instead, as 0x04
// with 8, 8, 8 shows.
TEST_P(FieldLinkPlaneAxis, FromTheCellCountsAndTheFaceBits) {
  const PlaneCase& c = GetParam();
  Installation install;
  CFieldLink link;
  ASSERT_TRUE(link.ok());
  set_mesh_dim(link, c.nx, c.ny, c.nz);
  link.get_I_arr()[95] = c.bits;
  // Both outputs start at -1, a value no case expects, so an accessor that left them unwritten
  // would be noticed.
  int32_t axis = -1;
  int16_t flagged = -1;
  EXPECT_EQ(link.GetPlaneAxis(&axis), S_OK);
  EXPECT_EQ(axis, c.axis);
  EXPECT_EQ(link.HasFlaggedFaces(&flagged), S_OK);
  EXPECT_EQ(flagged, c.flagged);
}

INSTANTIATE_TEST_SUITE_P(Axes, FieldLinkPlaneAxis,
                         ::testing::Values(PlaneCase{1, 8, 8, 0x03, 1, 0},   // x flat, both x bits
                                           PlaneCase{1, 8, 8, 0x01, 0, 0},   // one bit is not enough
                                           PlaneCase{8, 1, 8, 0x0C, 2, 0},   // y
                                           PlaneCase{8, 8, 1, 0x30, 3, 0},   // z
                                           PlaneCase{8, 8, 8, 0x04, 0, 1},   // a y bit on a full axis
                                           PlaneCase{8, 8, 8, 0x00, 0, 0}));

TEST(FieldLink, MinCellSizeFallsBackToTheBaseMesh) {
  Installation install;
  CFieldLink link;
  ASSERT_TRUE(link.ok());
  set_mesh_dim(link, 10, 4, 2);
  double* a = link.get_a_arr();
  const double box[6] = {0, 1, 0, 1, 0, 1};
  // The first six values are the domain box, here a unit cube. With 10, 4 and 2 cells the edges
  // are 0.1, 0.25 and 0.5, and the smallest is the expected answer, both for a point outside the
  // box and for no point at all.
  std::copy(box, box + 6, a);
  const double outside[3] = {5, 5, 5};
  double size = 0.0;
  EXPECT_EQ(link.GetMinCellSize(outside, &size), 1);
  EXPECT_DOUBLE_EQ(size, 0.1);
  EXPECT_EQ(link.GetMinCellSize(nullptr, &size), 1);
  EXPECT_DOUBLE_EQ(size, 0.1);
  EXPECT_EQ(link.GetLatestResultsFile(L"/nowhere"), L"");
}

// The results library of the build exports every name of the table.
TEST(FieldLink, TheResultsLibraryExportsTheWholeTable) {
  Installation install(fs::path(QV_TEST_BIN_DIR) / "libfieldviewer.so");
  CFieldLink link;
  EXPECT_EQ(link.error(), 0);
  EXPECT_EQ(link.bound(), kFieldLinkEntries);
  EXPECT_TRUE(link.ok());
  // The library keeps process-long blocks in singletons that outlive its
  // static destructors; unmapped, the leak checker of the sanitizer builds
  // would count them lost. This copy stays mapped until the process ends.
  EXPECT_NE(dlopen(link.copy_path().c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

}  // namespace
