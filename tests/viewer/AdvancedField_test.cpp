// The field's depository: made by the first load in the project's folder,
// where it keeps the stored results of the project's own meshes and
// results and removes those of identities no file carries any more.
#include <cstring>
#include <string>

#include "common/results/c_depository.h"
#include "viewer_fixture.h"

namespace {

using viewertest::corpus;
using viewertest::file_bytes;
using viewertest::payload_offset;
using viewertest::FolderProject;
using viewertest::Viewer;
namespace fs = std::filesystem;

// A stored result of kind 8 under `identifier`.
void plant(const std::string& path, const uint8_t identifier[16]) {
  CFldFile f;
  ASSERT_EQ(f.Open(path.c_str(), "wb"), 1);
  SDepositHeader header;
  header.kind = 8;
  std::memcpy(header.identifier, identifier, 16);
  const int16_t version = 1;
  EXPECT_TRUE(WriteDepositHeader(&f, header));
  EXPECT_EQ(f.shrt_write(&version, 1), 1);
  f.Close();
}

TEST(AdvancedField, FirstLoadCleansTheDepositoryOfUnknownIdentities) {
  unsetenv("QV_TEST_DEPOSITORY");
  char pattern[] = "/tmp/viewerdepXXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  const std::string field = folder + "/field.fld";
  fs::copy_file(corpus("refined_results.fld"), field);
  fs::create_directory(folder + "/$results_tmp");
  const std::vector<char> bytes = file_bytes(field);
  uint8_t mesh[16], unknown[16];
  std::memcpy(mesh, bytes.data() + payload_offset(field, 123) + 16, 16);
  std::memset(unknown, 0x5a, 16);
  const std::string kept = folder + "/$results_tmp/00001.nb_bricks";
  const std::string stale = folder + "/$results_tmp/00002.nb_bricks";
  plant(kept, mesh);
  plant(stale, unknown);

  Viewer v;
  ASSERT_TRUE(v.loaded());
  auto* project = new FolderProject(folder);
  EXPECT_EQ(v.fn<PFN_SetProjectData>("SetProjectData")(project), 1);
  ASSERT_EQ(v.load(field), 1);
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_FALSE(fs::exists(stale));
  v.free_memory();
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_EQ(v.fn<PFN_SetProjectData>("SetProjectData")(nullptr), 0);
  project->Release();
  fs::remove_all(folder);
}

}  // namespace
