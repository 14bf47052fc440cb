// Results to mesh: the converted file loads as a mesh of a new identity,
// a mesh source is copied, and no failure leaves a half-written destination
// or touches the source.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "viewer_fixture.h"

namespace {

using viewertest::corpus;
using viewertest::kNilUuid;
using viewertest::read_all;
using viewertest::Viewer;
namespace fs = std::filesystem;

using PFN_ConvertFld_2_Cpt = int32_t (*)(const char16_t*, const char16_t*);

// Widens byte by byte, one UTF-16 unit per char, so it is right only for ASCII paths. The corpus
// and temporary folder names used here must stay ASCII.
std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

class WFld2CptConvert : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(v.loaded());
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/viewerconvXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
  }
  void TearDown() override { fs::remove_all(folder); }
  // The two widened strings are temporaries that live until the end of the full expression, so the
  // pointers stay valid for the whole call.
  int32_t convert(const std::string& from, const std::string& to) const {
    return v.fn<PFN_ConvertFld_2_Cpt>("ConvertFld_2_Cpt")(wide(from).c_str(), wide(to).c_str());
  }
  Viewer v;
  std::string folder;
};

TEST_F(WFld2CptConvert, ResultsBecomeMeshFilesOfNewIdentities) {
  // Setting 106 is put to 0 here so that the check after the conversion can tell that it was left
  // as the caller had it.
  v.set_int(106, 0);
  const std::string first = folder + "/a.cpt", second = folder + "/b.cpt";
  const std::string source = corpus("refined_results.fld");
  ASSERT_EQ(convert(source, first), 0);
  EXPECT_EQ(v.type(), -1);
  EXPECT_EQ(v.get_int(106), 0);
  EXPECT_EQ(v.get_int(118), 0);
  // The same source is converted a second time so that the two mesh identities can be compared at
  // the end of the test.
  ASSERT_EQ(convert(source, second), 0);

  ASSERT_EQ(v.load(source), 1);
  const std::u16string source_mesh = v.mesh_uuid();
  std::u16string meshes[2];
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(v.load(i == 0 ? first : second), 1);
    EXPECT_EQ(v.type(), 1);
    int32_t n[3] = {};
    v.dims(n);
    EXPECT_EQ(n[0], 2);
    EXPECT_EQ(n[1], 1);
    EXPECT_EQ(n[2], 1);
    EXPECT_EQ(v.results_uuid(), kNilUuid);
    meshes[i] = v.mesh_uuid();
    EXPECT_NE(meshes[i], kNilUuid);
    // The converted mesh must not pass for the mesh of its source, so its identity differs from
    // the one the results file carries.
    EXPECT_NE(meshes[i], source_mesh);
  }
  EXPECT_NE(meshes[0], meshes[1]);
}

TEST_F(WFld2CptConvert, MeshSourceIsCopiedWithItsIdentity) {
  const std::string to = folder + "/copy.cpt";
  ASSERT_EQ(convert(corpus("refined_mesh.cpt"), to), 0);
  // The comparison covers the whole file byte by byte, so the identity stored in the mesh is
  // covered too.
  EXPECT_EQ(read_all(to), read_all(corpus("refined_mesh.cpt")));
}

TEST_F(WFld2CptConvert, FailuresLeaveSourceAndDestinationAlone) {
  const std::string copy = folder + "/field.fld";
  fs::copy_file(corpus("refined_results.fld"), copy);
  const std::string before = read_all(copy);
  const std::string kept = folder + "/kept.cpt";
  std::ofstream(kept) << "old mesh";
  // A mesh is held before the failing calls. Type 1 after each case shows that a failed conversion
  // does not drop what was loaded.
  ASSERT_EQ(v.load(corpus("refined_mesh.cpt")), 1);
  // Result 1 goes with a source that is absent or not a field file, result 3 with a destination
  // that is the source itself or lies in a missing folder. The missing-source case writes to the
  // existing kept.cpt, so an early truncation of the destination would show in the content check
  // below.
  struct Case {
    const char* id;
    std::string from, to;
    int32_t result;
    int32_t type_after;
  } cases[] = {
      {"source is destination", copy, copy, 3, 1},
      {"no source", folder + "/none.fld", kept, 1, 1},
      {"no destination folder", copy, folder + "/missing/x.cpt", 3, 1},
      {"not a field file", kept, folder + "/x.cpt", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(convert(c.from, c.to), c.result);
    EXPECT_EQ(v.type(), c.type_after);
  }
  EXPECT_EQ(read_all(copy), before);
  EXPECT_EQ(read_all(kept), "old mesh");
  // The case with an unreadable source names x.cpt as its destination, so a file of that name
  // would be a leftover of the failure.
  EXPECT_FALSE(fs::exists(folder + "/x.cpt"));
  EXPECT_EQ(v.fn<PFN_ConvertFld_2_Cpt>("ConvertFld_2_Cpt")(nullptr, u"x"), 1);
}

}  // namespace
