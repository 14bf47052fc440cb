// Loading results and mesh files into a private instance: the corpus files,
// damaged and out-of-range files, the version check and the release.
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/com/guid.h"
#include "results/byte_swapped.h"
#include "platform/win/uuid.h"
#include "platform/win/wtext.h"
#include "viewer_fixture.h"

namespace {

using viewertest::corpus;
using viewertest::kNilUuid;
using viewertest::file_bytes;
using viewertest::payload_offset;
using viewertest::ScratchFile;
using viewertest::Viewer;

// The corpus file with double number 7 of block 105 (the format version) replaced.
std::vector<char> with_version(double version) {
  return viewertest::with_double(corpus("refined_results.fld"), 105, 7, version);
}

// Reads the 16 bytes as a GUID in the byte order of the machine, so it serves only for files that
// are not byte-swapped.
std::u16string uuid_text_at(const std::vector<char>& bytes, int64_t offset) {
  GUID guid;
  std::memcpy(&guid, bytes.data() + offset, sizeof guid);
  return qv::to_utf16(qv::uuid_to_text(guid));
}

// Gives 0 for a version that can be loaded, 1 for one that is too old and -1 where the file is
// refused: 230 and 302 give 0, 229 gives 1, 303 gives -1.
int32_t check_version(const Viewer& v, const std::string& path) {
  const std::u16string wide(path.begin(), path.end());
  return v.fn<PFN_CheckFLDversion>("CheckFLDversion")(wide.c_str());
}

TEST(WInput2, ResultsFileGivesItsMeshIdentityAndPlanes) {
  Viewer v;
  ASSERT_TRUE(v.loaded());
  const std::string path = corpus("refined_results.fld");
  ASSERT_EQ(v.load(path), 1);
  EXPECT_EQ(v.type(), 2);
  int32_t n[3] = {};
  v.dims(n);
  EXPECT_EQ(n[0], 2);
  EXPECT_EQ(n[1], 1);
  EXPECT_EQ(n[2], 1);
  // Each direction has one plane more than it has cells: 2, 1 and 1 cells need 3, 2 and 2 values.
  double x[3] = {}, y[2] = {}, z[2] = {};
  ASSERT_EQ(v.fn<int32_t (*)(double*, double*, double*)>("get_BASE_MESH")(x, y, z), 1);
  EXPECT_EQ(x[0], 0.0);
  EXPECT_EQ(x[1], 0.5);
  EXPECT_EQ(x[2], 1.0);
  const std::vector<char> bytes = file_bytes(path);
  // Block 123 starts with the results identity, and the mesh identity follows 16 bytes later.
  const int64_t identity = payload_offset(path, 123);
  ASSERT_GE(identity, 0);
  EXPECT_EQ(v.results_uuid(), uuid_text_at(bytes, identity));
  EXPECT_EQ(v.mesh_uuid(), uuid_text_at(bytes, identity + 16));
  EXPECT_NE(v.mesh_uuid(), kNilUuid);
  EXPECT_EQ(check_version(v, path), 0);
  // The tables as their blocks hold them: a version word, then the row count.
  const struct {
    const char* name;
    int32_t block;
  } tables[] = {{"get_Refinement_table", 127}, {"get_CoordSysRegions", 141}, {"get_Subdom_info", 139}};
  for (const auto& t : tables) {
    SCOPED_TRACE(t.name);
    const int64_t at = payload_offset(path, t.block);
    ASSERT_GE(at, 0);
    int32_t head[2];
    std::memcpy(head, bytes.data() + at, sizeof head);
    // Starts at -1, which is no valid count, so a getter that leaves its output alone is noticed.
    int32_t rows = -1;
    // The getter must return a table exactly when the file stores rows for it; a stored count of 0
    // goes with a null pointer.
    EXPECT_EQ(v.fn<void* (*)(int32_t*)>(t.name)(&rows) != nullptr, head[1] > 0);
    EXPECT_EQ(rows, head[1]);
  }

  // The header arrays as the file stores them, beyond the domain bounds.
  const double* a = v.fn<PFN_get_a_arr>("get_a_arr")();
  const int32_t* ints = v.fn<PFN_get_I_arr>("get_I_arr")();
  for (int i : {6, 111, 116, 200, 253, 319}) {
    double stored = 0.0;
    std::memcpy(&stored, bytes.data() + payload_offset(path, 102) + 8 * i, 8);
    EXPECT_EQ(a[i], stored) << i;
  }
  // 400 bytes are the first 100 integers of block 7, compared in one go.
  EXPECT_EQ(std::memcmp(ints, bytes.data() + payload_offset(path, 7), 400), 0);
  // A stored slot 99 of 0 reads as 1; a new mesh sets integer setting 115 to -1.
  double stored99 = 0.0;
  std::memcpy(&stored99, bytes.data() + payload_offset(path, 102) + 8 * 99, 8);
  // Compared against the stored value and not a constant, so the check holds for a corpus file
  // with either kind of slot 99.
  EXPECT_EQ(a[99], stored99 == 0.0 ? 1.0 : stored99);
  EXPECT_EQ(v.get_int(115), -1);

  v.free_memory();
  // After the release the getters still have to answer: null and a count of 0 for the tables, nil
  // identities, and a header array that can be read and holds 0.
  for (const auto& t : tables) {
    int32_t rows = -1;
    EXPECT_EQ(v.fn<void* (*)(int32_t*)>(t.name)(&rows), nullptr);
    EXPECT_EQ(rows, 0);
  }
  EXPECT_EQ(v.type(), -1);
  EXPECT_EQ(v.mesh_uuid(), kNilUuid);
  EXPECT_EQ(v.results_uuid(), kNilUuid);
  // The array pointer is used without a null check, so the array has to remain readable after the
  // release.
  EXPECT_EQ(v.fn<PFN_get_a_arr>("get_a_arr")()[252], 0.0);
}

TEST(WInput2, OtherByteOrderReadsTheSame) {
  const std::string path = corpus("refined_results.fld");
  const std::vector<char> bytes = file_bytes(path);
  const std::vector<unsigned char> swapped =
      resultstest::byte_swapped(std::vector<unsigned char>(bytes.begin(), bytes.end()));
  ScratchFile file(std::vector<char>(swapped.begin(), swapped.end()));
  Viewer v;
  ASSERT_TRUE(v.loaded());
  // The file in native order is loaded first to take reference values. The swapped copy then goes
  // into the same instance and must give the same ones.
  ASSERT_EQ(v.load(path), 1);
  const std::u16string mesh = v.mesh_uuid();
  const double time_flag = v.fn<PFN_get_a_arr>("get_a_arr")()[252];
  ASSERT_EQ(v.load(file.path), 1);
  EXPECT_EQ(v.type(), 2);
  int32_t n[3] = {};
  v.dims(n);
  EXPECT_EQ(n[0], 2);
  double x[3] = {}, y[2] = {}, z[2] = {};
  ASSERT_EQ(v.fn<int32_t (*)(double*, double*, double*)>("get_BASE_MESH")(x, y, z), 1);
  EXPECT_EQ(x[1], 0.5);
  // An identity is made of integers of different widths and single bytes, so equal text shows that
  // each part was swapped by its own width.
  EXPECT_EQ(v.mesh_uuid(), mesh);
  EXPECT_EQ(v.fn<PFN_get_a_arr>("get_a_arr")()[252], time_flag);
  const std::u16string wide(file.path.begin(), file.path.end());
  EXPECT_EQ(v.fn<PFN_CheckFLDversion>("CheckFLDversion")(wide.c_str()), 0);
}

TEST(WInput2, MeshFilesLoadAsMeshOnly) {
  Viewer v;
  ASSERT_TRUE(v.loaded());
  struct Case {
    const char* file;
    int32_t n[3];
  } cases[] = {{"refined_mesh.cpt", {2, 1, 1}}, {"one_brick_mesh.cpt", {1, 1, 1}}};
  // Both meshes go through one instance, so the second also shows that the dimensions of the first
  // are replaced.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_EQ(v.load(corpus(c.file)), 1);
    EXPECT_EQ(v.type(), 1);
    int32_t n[3] = {};
    v.dims(n);
    EXPECT_EQ(n[0], c.n[0]);
    EXPECT_EQ(n[1], c.n[1]);
    EXPECT_EQ(n[2], c.n[2]);
    EXPECT_EQ(v.results_uuid(), kNilUuid);
    // The version check is for results files: a mesh that loads well still gives -1.
    EXPECT_EQ(check_version(v, corpus(c.file)), -1);
  }
}

TEST(WInput2, EightBitPathsWhenSetting106IsOff) {
  Viewer v;
  ASSERT_TRUE(v.loaded());
  // With the setting off, LoadFlowField takes its argument as 8-bit text, which is why the path is
  // passed without widening.
  v.set_int(106, 0);
  const std::string path = corpus("refined_results.fld");
  EXPECT_EQ(v.fn<PFN_LoadFlowField>("LoadFlowField")(path.c_str()), 1);
  EXPECT_EQ(v.type(), 2);
  // The reload takes no path, so it depends on the one kept from the load just before.
  EXPECT_EQ(v.fn<PFN_reLoadFlowField>("reLoadFlowField")(), 1);
}

TEST(WInput2, BadFilesAreRefusedAndLeaveNothingLoaded) {
  const std::vector<char> whole = file_bytes(corpus("refined_results.fld"));
  // The cases below cut the file in half and overwrite its first bytes, so it must be long enough
  // for that.
  ASSERT_GT(whole.size(), 200u);
  std::vector<char> swapped_garbage = whole;
  // The format code is a 16-bit number with its low byte first here, so 9 and 0 give code 9.
  swapped_garbage[0] = 9;  // format code 9: not of this format
  swapped_garbage[1] = 0;
  std::vector<char> generation0 = whole;
  generation0[0] = 2;
  generation0[1] = 0;
  // A load gives 1 when the file is held, 0 when it is refused and 2 when its version is too old.
  // Versions 229, 230, 302 and 303 sit on both sides of the two limits, and 230 and 302 themselves
  // are accepted.
  struct Case {
    const char* id;
    std::vector<char> bytes;
    int32_t load, check;
  } cases[] = {
      {"truncated", std::vector<char>(whole.begin(), whole.begin() + whole.size() / 2), 0, -1},
      {"two bytes", std::vector<char>(whole.begin(), whole.begin() + 2), 0, -1},
      {"empty", {}, 0, -1},
      {"code 9", swapped_garbage, 0, -1},
      {"generation 0", generation0, 0, -1},
      {"version 229", with_version(229.0), 2, 1},
      {"version 230", with_version(230.0), 1, 0},
      {"version 302", with_version(302.0), 1, 0},
      {"version 303", with_version(303.0), 0, -1},
  };
  Viewer v;
  ASSERT_TRUE(v.loaded());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // A good file is loaded before each case, so type -1 and the nil identity afterwards show that
    // a refused load also drops the earlier field.
    ASSERT_EQ(v.load(corpus("refined_results.fld")), 1);
    ScratchFile file(c.bytes);
    EXPECT_EQ(v.load(file.path), c.load);
    // Only a load result of 1 leaves a field: result 2 is not zero, yet nothing is held after it,
    // so callers must not treat it as success.
    EXPECT_EQ(v.type(), c.load == 1 ? 2 : -1);
    if (c.load != 1) {
      EXPECT_EQ(v.mesh_uuid(), kNilUuid);
    }
    EXPECT_EQ(check_version(v, file.path), c.check);
  }
}

TEST(WInput2, MissingPathsAndNoEarlierLoad) {
  Viewer v;
  ASSERT_TRUE(v.loaded());
  // Nothing has been loaded in this instance yet, so there is no path to reload. This call has to
  // stay ahead of the loads below.
  EXPECT_EQ(v.fn<PFN_reLoadFlowField>("reLoadFlowField")(), 0);
  EXPECT_EQ(v.fn<PFN_LoadFlowField>("LoadFlowField")(nullptr), 0);
  EXPECT_EQ(v.load(""), 0);
  EXPECT_EQ(v.load("/nonexistent/field.fld"), 0);
  EXPECT_EQ(v.type(), -1);
  EXPECT_EQ(check_version(v, "/nonexistent/field.fld"), -1);
  EXPECT_EQ(v.fn<PFN_CheckFLDversion>("CheckFLDversion")(nullptr), -1);
  const std::string too_long(600, 'a');
  EXPECT_EQ(v.load(too_long), 0);
}

}  // namespace
