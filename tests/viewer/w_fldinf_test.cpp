// The work list of a folder's results files and the header of one file.
#include <string>
#include <vector>

#include "viewer_fixture.h"

namespace {

using viewertest::corpus;
using viewertest::file_bytes;
using viewertest::payload_offset;
using viewertest::Viewer;
using viewertest::with_double;
namespace fs = std::filesystem;

// One UTF-16 unit per byte: correct for ASCII paths only.
std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Takes the text after the last separator of either kind. For "/tmp/x/EARLY.FLD" the last slash is
// at 6, so the copy starts at 7. With no separator find_last_of gives npos, and npos + 1 wraps to
// 0, which keeps the whole string.
std::string name_of(const char16_t* path) {
  const std::u16string p(path);
  return std::string(p.begin() + static_cast<std::ptrdiff_t>(p.find_last_of(u"\\/") + 1), p.end());
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and the file
// is complete before the library reads it.
void write_file(const std::string& path, const std::vector<char>& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class WFldinf : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(v.loaded());
    char pattern[] = "/tmp/viewerlistXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    const std::string results = corpus("refined_results.fld");
    // Double 251 of block 102 is what the list reports as the iteration. Two files share 40 to
    // exercise the unique option, and the 7 is written after them so that creation order differs
    // from the expected order.
    write_file(folder + "/late.fld", with_double(results, 102, 251, 40.0));
    write_file(folder + "/same.fld", with_double(results, 102, 251, 40.0));
    write_file(folder + "/EARLY.FLD", with_double(results, 102, 251, 7.0));
    // The next three files must stay off the list: one has another extension, one is a mesh under
    // a results extension, and one has no block 102.
    write_file(folder + "/backup.fld.bak", file_bytes(results));
    fs::copy_file(corpus("refined_mesh.cpt"), folder + "/mesh.fld");
    std::vector<char> no_settings = file_bytes(results);
    const int32_t other_id = 9999;
    // A block head is two 4-byte integers, id then payload size, so the id lies 8 bytes before the
    // payload. Only the id changes; the size stays, so the chain can still be walked past this
    // block.
    std::memcpy(no_settings.data() + payload_offset(results, 102) - 8, &other_id, 4);
    write_file(folder + "/nosettings.fld", no_settings);
  }
  void TearDown() override { fs::remove_all(folder); }

  // Names and iterations are copied out before the list is released, because the entries belong to
  // the library. A count still at -1 would make the loop run zero times.
  std::vector<std::pair<std::string, int32_t>> list(int32_t unique) const {
    int32_t count = -1;
    FLD_WORK_LIST* entries = v.fn<PFN_get_FLD_WorkList2>("get_FLD_WorkList2")(wide(folder).c_str(), &count, unique);
    std::vector<std::pair<std::string, int32_t>> out;
    for (int32_t i = 0; i < count; ++i) out.emplace_back(name_of(entries[i].path), entries[i].iteration);
    v.fn<PFN_free_FLD_WorkList2>("free_FLD_WorkList2")(count, entries);
    return out;
  }
  Viewer v;
  std::string folder;
};

TEST_F(WFldinf, ListsResultsFilesByIteration) {
  const auto all = list(0);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0], std::make_pair(std::string("EARLY.FLD"), 7));
  // The two files of iteration 40 are checked by number only, so the test does not fix their
  // order.
  EXPECT_EQ(all[1].second, 40);
  EXPECT_EQ(all[2].second, 40);
  const auto unique = list(1);
  // Unique keeps one entry per iteration: 7, 40, 40 becomes 7, 40.
  ASSERT_EQ(unique.size(), 2u);
  EXPECT_EQ(unique[0].second, 7);
  EXPECT_EQ(unique[1].second, 40);
  EXPECT_EQ(v.type(), -1);  // the loaded field is not touched
}

TEST_F(WFldinf, FolderWithoutResultsGivesNothing) {
  int32_t count = -1;
  auto get = v.fn<PFN_get_FLD_WorkList2>("get_FLD_WorkList2");
  EXPECT_EQ(get(u"/nonexistent/folder", &count, 0), nullptr);
  EXPECT_EQ(count, 0);
  fs::remove(folder + "/late.fld");
  fs::remove(folder + "/same.fld");
  fs::remove(folder + "/EARLY.FLD");
  // The folder still holds the backup, the mesh and the file without block 102, so this covers a
  // folder with files but no results to list.
  EXPECT_EQ(get(wide(folder).c_str(), &count, 0), nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(get(nullptr, &count, 0), nullptr);
}

TEST_F(WFldinf, DescribesOneFile) {
  const std::u16string path = wide(folder + "/EARLY.FLD");
  FLD_WORK_LIST4 record{};
  // The record only borrows this pointer, so the string must outlive the calls that use the
  // record.
  record.path = path.c_str();
  auto get = v.fn<PFN_get_FLD_WorkList4>("get_FLD_WorkList4");
  ASSERT_EQ(get(&record), 1);
  EXPECT_EQ(record.kind, 1);
  EXPECT_EQ(record.iteration, 7);
  EXPECT_EQ(record.flags[9], 0);  // version 302 is not above 302
  v.fn<PFN_free_FLD_WorkList4>("free_FLD_WorkList4")(&record);
  // The release also clears the name pointers, which lets the same record be filled again below.
  for (char16_t* name : record.names) EXPECT_EQ(name, nullptr);

  const std::u16string mesh = wide(corpus("refined_mesh.cpt"));
  record.path = mesh.c_str();
  ASSERT_EQ(get(&record), 1);
  EXPECT_EQ(record.kind, 0);
  const std::u16string missing = wide(folder + "/none.fld");
  record.path = missing.c_str();
  EXPECT_EQ(get(&record), 0);
  EXPECT_EQ(get(nullptr), 0);
}

}  // namespace
