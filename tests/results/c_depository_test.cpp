// The results depository: its file header, storing and reading a kind,
// the cleaning at the start of a run, the test switch and bad files.
#include "common/results/c_depository.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>

#include "blockfile/test_support.h"
#include "common/blockfile/b_IO_utils.h"
#include "common/mesh/3d_mesh.h"
#include "common/mesh/3d_sw_mgeo.h"
#include "common/mesh/c_mesh_iterators.h"
#include "common/results/b_io_2005.h"
#include "common/results/interpolator2.h"
#include "results/interp_fixture.h"
#include "platform/win/paths.h"
#include "services/fake_host.h"
#include "support/thread_count.h"

namespace {

namespace fs = std::filesystem;

// A project whose folder is a scratch folder.
class FolderProject : public fake::Project {
 public:
  explicit FolderProject(std::string folder) : fake::Project(nullptr), m_folder(std::move(folder)) {}
  HRESULT GetProjectFolder(std::wstring* path) override {
    *path = qv::to_stored_path(m_folder);
    return m_folder.empty() ? E_FAIL : S_OK;
  }

 private:
  std::string m_folder;
};

class CDepositoryTest : public testsupport::LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    unsetenv("QV_TEST_DEPOSITORY");
    // Kinds registered by code run earlier in the process (these tests' own
    // fakes among them) would answer for kinds this build does not have.
    ForgetRegisteredDepositKinds();
    mesh_reset();
    nBase[0] = nBase[1] = nBase[2] = 2;
    MaxLevel = 1;
    ASSERT_EQ(alloc_base_mesh(), 1);
    renumber_bricks();
    ASSERT_EQ(make_cell_array(), 1);
    SetMeshIdentity(1);
    project_ = new FolderProject(dir_.path());
  }
  void TearDown() override {
    project_->Release();
    unsetenv("QV_TEST_DEPOSITORY");
    ForgetRegisteredDepositKinds();  // the fake kinds point into this file's tables
    CBrickNeighbours::Free();
    mesh_reset();
    LogTest::TearDown();
  }
  // The current mesh identity, and a mesh file of the project that holds it.
  void SetMeshIdentity(uint8_t fill) {
    std::memset(mesh_identity, fill, 16);
    std::memset(solution_identity, 0x70 + fill, 16);
    std::string file("\x06\x00", 2);
    const int32_t head[2] = {123, 32};
    file.append(reinterpret_cast<const char*>(head), 8);
    file.append(reinterpret_cast<const char*>(solution_identity), 16);
    file.append(reinterpret_cast<const char*>(mesh_identity), 16);
    testsupport::write_file(dir_.file("model.CPT"), file);
  }
  std::vector<fs::path> Stored() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir_.path() + "/$results_tmp")) out.push_back(e.path());
    return out;
  }

  FolderProject* project_ = nullptr;
};

TEST_F(CDepositoryTest, StoredFileBeginsWithTheHeaderAndIsReadByTheNextRun) {
  {
    CDepository depository(project_);
    ASSERT_EQ(depository.on, 1);
    ASSERT_EQ(depository.GetResult(8, nullptr), 1);
    EXPECT_TRUE(CBrickNeighbours::Available());
  }
  auto files = Stored();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].extension(), ".nb_bricks");
  EXPECT_EQ(files[0].stem().string().size(), 5u);
  const std::string bytes = testsupport::read_file(files[0].string());
  std::string header("\x02\x00" "Deps" "\x08\x00\x00\x00", 10);
  header.append(16, '\x01');
  header.append("\x00\x01\x00", 3);  // flag 0, version 1
  ASSERT_GT(bytes.size(), header.size());
  EXPECT_EQ(bytes.substr(0, header.size()), header);
  // The next run on the same mesh reads it and stores nothing new.
  CBrickNeighbours::Free();
  CDepository next(project_);
  ASSERT_EQ(next.GetResult(8, nullptr), 1);
  EXPECT_TRUE(CBrickNeighbours::Available());
  EXPECT_EQ(Stored().size(), 1u);
  // EnsureStored finds the file, reads nothing and leaves no lists behind.
  CBrickNeighbours::Free();
  EXPECT_EQ(next.EnsureStored(8, nullptr), 1);
  EXPECT_FALSE(CBrickNeighbours::Available());
}

TEST_F(CDepositoryTest, NewMeshIdentityRemovesTheOldFilesAtTheNextStart) {
  {
    CDepository depository(project_);
    ASSERT_EQ(depository.EnsureStored(8, nullptr), 1);
  }
  ASSERT_EQ(Stored().size(), 1u);
  testsupport::write_file(dir_.path() + "/$results_tmp/junk.txt", "not a depository file");
  SetMeshIdentity(2);
  CDepository depository(project_);
  EXPECT_TRUE(Stored().empty());
  // A stored file of another mesh is skipped: the result is computed.
  EXPECT_EQ(depository.GetResult(8, nullptr), 1);
  EXPECT_EQ(Stored().size(), 1u);
}

TEST_F(CDepositoryTest, NilIdentifierIsComputedButNeverStoredOrRead) {
  {
    CDepository depository(project_);
    ASSERT_EQ(depository.EnsureStored(8, nullptr), 1);
  }
  ASSERT_EQ(Stored().size(), 1u);
  const fs::path kept = Stored()[0];
  std::memset(mesh_identity, 0, 16);
  CDepository depository(project_);
  EXPECT_EQ(depository.EnsureStored(8, nullptr), 0);
  CBrickNeighbours::Free();
  EXPECT_EQ(depository.GetResult(8, nullptr), 1);
  EXPECT_TRUE(CBrickNeighbours::Available());
  ASSERT_EQ(Stored().size(), 1u);
  EXPECT_EQ(Stored()[0], kept);
}

TEST_F(CDepositoryTest, TestSwitchReadsAndDeletesNothing) {
  {
    CDepository depository(project_);
    ASSERT_EQ(depository.EnsureStored(8, nullptr), 1);
  }
  SetMeshIdentity(3);  // the stored file is stale now
  setenv("QV_TEST_DEPOSITORY", "1", 1);
  CDepository depository(project_);
  EXPECT_EQ(depository.on, 0);
  EXPECT_EQ(Stored().size(), 1u);
  EXPECT_EQ(depository.GetResult(8, nullptr), 1);
  EXPECT_EQ(Stored().size(), 1u);  // computed, not stored
  EXPECT_EQ(depository.EnsureStored(8, nullptr), 1);
  EXPECT_EQ(Stored().size(), 2u);  // EnsureStored still writes
}

TEST_F(CDepositoryTest, WrongVersionAndDamagedDataAreDeletedAndComputed) {
  const struct { const char* id; size_t at; std::string bytes; size_t cut; } cases[] = {
      {"other version", 27, std::string("\x02\x00", 2), 0}, {"data cut short", 0, "", 40}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    fs::remove_all(dir_.path() + "/$results_tmp");
    CDepository first(project_);
    ASSERT_EQ(first.EnsureStored(8, nullptr), 1);
    const fs::path file = Stored().at(0);
    const std::string stored = testsupport::read_file(file.string());
    std::string bytes = stored;
    if (!c.bytes.empty()) bytes.replace(c.at, c.bytes.size(), c.bytes);
    if (c.cut != 0) bytes.resize(c.cut);
    testsupport::write_file(file.string(), bytes);
    CDepository depository(project_);
    ASSERT_EQ(depository.GetResult(8, nullptr), 1);
    // The bad file was deleted and the computed result stored anew.
    const auto files = Stored();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(testsupport::read_file(files[0].string()), stored);
  }
}

TEST_F(CDepositoryTest, HeadersWithBadTagsOrTextAreRefused) {
  testsupport::TempDir scratch;
  const std::string path = scratch.file("h.bin");
  SDepositHeader header;
  header.kind = 7;
  header.extension = 1;
  header.extNumber = 5;
  header.extText = "abc";
  {
    CFldFile out;
    ASSERT_EQ(out.Open(path.c_str(), "wb"), 1);
    ASSERT_TRUE(WriteDepositHeader(&out, header));
    out.Close();
  }
  const std::string good = testsupport::read_file(path);
  ASSERT_EQ(good.size(), 54u);
  const struct { const char* id; size_t at; int32_t value; size_t cut; bool ok; } cases[] = {
      {"as written", 0, 0, 54, true},       {"wrong code", 0, 3, 54, false},
      {"text too long", 47, 1 << 20, 54, false}, {"negative text", 47, -1, 54, false},
      {"cut in the text", 0, 0, 52, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    std::string bytes = good.substr(0, c.cut);
    if (c.value != 0) std::memcpy(&bytes[c.at], &c.value, c.at == 0 ? 2 : 4);
    testsupport::write_file(path, bytes);
    CFldFile in;
    ASSERT_EQ(in.Open(path.c_str(), "rb"), 1);
    SDepositHeader back;
    EXPECT_EQ(ReadDepositHeader(&in, &back), c.ok);
    in.Close();
    if (c.ok) {
      EXPECT_EQ(back.extText, "abc");
    }
  }
}

TEST_F(CDepositoryTest, FirstFetchOfTheNeighbourListsGoesThroughTheDepository) {
  {
    CDepository depository(project_);
    ASSERT_EQ(CBrickNeighbours::Get(0, nullptr, nullptr), 1);
    EXPECT_EQ(Stored().size(), 1u);
  }
  CBrickNeighbours::Free();
  ASSERT_EQ(CBrickNeighbours::Get(0, nullptr, nullptr), 1);  // no depository: built
  EXPECT_EQ(Stored().size(), 1u);
}

TEST_F(CDepositoryTest, SimpleInterpolatorBitsAreStoredAndReadBack) {
  mesh_reset();
  interptest::UniformMesh mesh(3, 1.0);
  SetMeshIdentity(4);
  {
    CDepository first(project_);
    ASSERT_EQ(first.GetResult(7, nullptr), 1);
    EXPECT_NE(log_text().find("Init simple interpolator"), std::string::npos);
  }
  FreeSimpleInterpolator();
  restart();
  CDepository second(project_);
  ASSERT_EQ(second.GetResult(7, nullptr), 1);
  EXPECT_EQ(log_text().find("Init simple interpolator"), std::string::npos);  // read, not computed
  ASSERT_NE(simple_interp_arr, nullptr);
  EXPECT_EQ(simple_interp_arr[0], 0xFF);
  FreeSimpleInterpolator();
}

TEST_F(CDepositoryTest, KindsOutsideThisBuildAreNotAnswered) {
  CDepository depository(project_);
  for (int32_t kind : {3, 6, 9, -1}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(depository.GetResult(kind, nullptr), 0);
    EXPECT_EQ(depository.EnsureStored(kind, nullptr), 0);
  }
}

TEST_F(CDepositoryTest, ProjectWithoutFolderSwitchesTheDepositoryOff) {
  auto* none = new FolderProject("");
  CDepository depository(none);
  EXPECT_EQ(depository.on, 0);
  none->Release();
}

// A kind of a library of its own whose files belong to one object: the
// object's number is the stored extension, and only its own file is read.
struct SOwnedValue {
  int32_t number;
  int32_t value = 0;
  int computed = 0;
};
int compute_owned(SDepositKey* key) {
  auto* v = static_cast<SOwnedValue*>(key->argument);
  key->extension = 1;
  key->extNumber = v->number;
  key->extText = "Owned";
  v->value = 100 + v->number;
  ++v->computed;
  return 1;
}
int write_owned(CFldFile* file, SDepositKey* key) {
  return file->int_write(&static_cast<SOwnedValue*>(key->argument)->value, 1) ? 1 : 0;
}
int read_owned(CFldFile* file, SDepositKey* key) {
  return file->raw_read(&static_cast<SOwnedValue*>(key->argument)->value, 4) == 4 ? 1 : 0;
}
void clear_owned(SDepositKey*) {}
bool accept_owned(const SDepositHeader& stored, const SDepositKey& key) {
  return stored.extension == 1 && stored.extNumber == static_cast<SOwnedValue*>(key.argument)->number &&
         stored.extText == "Owned";
}
const SDepositKind kOwnedKinds[] = {
    {90, compute_owned, write_owned, read_owned, clear_owned, accept_owned, L".owned", 0, 1},
    {-1, nullptr, nullptr, nullptr, nullptr, nullptr, L"", 0, 0}};

TEST_F(CDepositoryTest, RegisteredKindStoresItsObjectsIdentityAndReadsOnlyItsOwnFile) {
  RegisterDepositKinds(kOwnedKinds);
  RegisterDepositKinds(kOwnedKinds);  // a second registration changes nothing
  ASSERT_EQ(FindDepositKind(90), &kOwnedKinds[0]);
  SOwnedValue a{1}, b{2};
  {
    CDepository depository(project_);
    ASSERT_EQ(depository.GetResult(90, &a), 1);
    EXPECT_EQ(a.computed, 1);
  }
  ASSERT_EQ(Stored().size(), 1u);
  SDepositHeader header;
  {
    CFldFile file;
    ASSERT_EQ(file.Open(Stored()[0].string().c_str(), "rb"), 1);
    ASSERT_TRUE(ReadDepositHeader(&file, &header));
    file.Close();
  }
  EXPECT_EQ(header.extNumber, 1);
  EXPECT_EQ(header.extText, "Owned");
  CDepository depository(project_);
  SOwnedValue again{1};
  ASSERT_EQ(depository.GetResult(90, &again), 1);
  EXPECT_EQ(again.computed, 0);
  EXPECT_EQ(again.value, 101);
  ASSERT_EQ(depository.GetResult(90, &b), 1);  // another object's file is not taken
  EXPECT_EQ(b.computed, 1);
  EXPECT_EQ(Stored().size(), 2u);
}

}  // namespace

namespace {

// The wall kinds of the results library, faked: kind 3 is computed and
// cleared, kind 6 stored with the library's data object.
int g_wall_computed = 0, g_wall_cleared = 0;
void* g_wall_object = nullptr;
// The neighbour count of cell 0 that kind 6 found, as the wall points' own
// builder fetches the lists.
int32_t g_wall_neighbours = -1;
int compute_wall(SDepositKey* key) {
  ++g_wall_computed;
  if (key->kind == 6) {
    g_wall_object = key->argument;
    BRICK** list = nullptr;
    if (CBrickNeighbours::Get(0, &list, &g_wall_neighbours) != 1) g_wall_neighbours = -1;
  }
  return 1;
}
int write_wall(CFldFile*, SDepositKey*) { return 1; }
int read_wall(CFldFile*, SDepositKey*) { return 0; }
void clear_wall(SDepositKey*) { ++g_wall_cleared; }
const SDepositKind kFakeWallKinds[] = {
    {3, compute_wall, write_wall, read_wall, clear_wall, nullptr, L".wall_tr", 1, 1},
    {6, compute_wall, write_wall, read_wall, clear_wall, nullptr, L".wall_ph", 0, 1},
    {-1, nullptr, nullptr, nullptr, nullptr, nullptr, L"", 0, 0}};

int g_library_object = 0;
int32_t building_library(void** parameters) {
  *parameters = &g_library_object;
  return 1;
}
int32_t failing_library(void** parameters) {
  *parameters = nullptr;
  return 0;
}

}  // namespace

// The neighbour lists are stored beside the library's work when a second
// thread may run, else after the wall kinds: the same file either way, and
// the wall points' builder finds the lists in both.
TEST_F(CDepositoryTest, PostprocessorDataLeaveTheWallAndNeighbourFiles) {
  RegisterDepositKinds(kFakeWallKinds);
  struct {
    const char* id;
    postprocessor_data_builder builder;
    int32_t run_flag;
    bool wall_file;
    bool error;
  } const cases[] = {
      {"built", building_library, 0, true, false},
      {"library failed", failing_library, 0, false, true},
      {"library not bound", nullptr, 0, false, true},
      {"run flag set", building_library, 1, false, false},
  };
  std::string oneThreadLists;
  for (const char* threads : {"1", "4"}) {
    const testsupport::ThreadCount count_in_force(threads);
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.id << ", threads " << threads);
      restart();
      fs::remove_all(dir_.path() + "/$results_tmp");
      g_wall_computed = g_wall_cleared = 0;
      g_wall_object = nullptr;
      g_wall_neighbours = -1;
      depository_bind_postprocessor(c.builder);
      run_mode_flag = c.run_flag;
      {
        CDepository depository(project_);
        ASSERT_EQ(depository.on, 1);
        create_postprocesor_data();
      }
      run_mode_flag = 0;
      depository_bind_postprocessor(nullptr);
      CBrickNeighbours::Free();
      bool wall = false;
      std::string lists;
      for (const fs::path& p : Stored()) {
        wall = wall || p.extension() == ".wall_ph";
        if (p.extension() == ".nb_bricks") lists = testsupport::read_file(p.string());
      }
      const std::string log = log_text();
      EXPECT_EQ(wall, c.wall_file);
      EXPECT_EQ(g_wall_object, c.wall_file ? &g_library_object : nullptr);
      EXPECT_EQ(g_wall_neighbours, c.wall_file ? 7 : -1);  // the other seven cells
      EXPECT_EQ(log.find("ERROR in create_postprocesor_data\n") != std::string::npos, c.error);
      if (c.run_flag != 0) {
        EXPECT_TRUE(Stored().empty());
        EXPECT_EQ(g_wall_computed, 0);
        continue;
      }
      EXPECT_FALSE(lists.empty());
      if (oneThreadLists.empty()) oneThreadLists = lists;
      EXPECT_EQ(lists, oneThreadLists);
      EXPECT_GE(g_wall_cleared, 1);  // kind 3 is computed, then freed
      EXPECT_NE(log.find("Depository work takes "), std::string::npos);
    }
  }
}

namespace {

// A wall kind as the results library has it without a project: a stored
// file cannot be read for want of the host geometry, nor can the result be
// computed.
int g_unavailable_reads = 0;
int read_unavailable(CFldFile*, SDepositKey*) {
  ++g_unavailable_reads;
  return -1;
}
int compute_failing(SDepositKey*) { return 0; }
int compute_wall_ok(SDepositKey*) { return 1; }
const SDepositKind kWallWithoutProject[] = {
    {3, compute_failing, write_wall, read_unavailable, clear_wall, nullptr, L".wall_tr", 1, 1},
    {-1, nullptr, nullptr, nullptr, nullptr, nullptr, L"", 0, 0}};
const SDepositKind kWallWithProject[] = {
    {3, compute_wall_ok, write_wall, read_wall, clear_wall, nullptr, L".wall_tr", 1, 1},
    {-1, nullptr, nullptr, nullptr, nullptr, nullptr, L"", 0, 0}};

}  // namespace

TEST_F(CDepositoryTest, StoredWallFileSurvivesARequestThatCannotBeServed) {
  RegisterDepositKinds(kWallWithProject);
  {
    CDepository depository(project_);
    ASSERT_EQ(depository.EnsureStored(3, nullptr), 1);
  }
  ASSERT_EQ(Stored().size(), 1u);
  const fs::path stored = Stored()[0];
  const std::string bytes = testsupport::read_file(stored.string());
  ForgetRegisteredDepositKinds();
  RegisterDepositKinds(kWallWithoutProject);
  g_unavailable_reads = 0;
  {
    CDepository depository(project_);
    EXPECT_EQ(depository.GetResult(3, nullptr), 0);  // neither read nor rebuilt
    EXPECT_EQ(depository.GetResult(3, nullptr), 0);
  }
  EXPECT_EQ(g_unavailable_reads, 2);  // the file was found both times
  ASSERT_EQ(Stored().size(), 1u);
  EXPECT_EQ(Stored()[0], stored);
  EXPECT_EQ(testsupport::read_file(stored.string()), bytes);
  // Once the mesh identity differs, the file is stale and the next start removes it.
  SetMeshIdentity(2);
  CDepository depository(project_);
  EXPECT_TRUE(Stored().empty());
}
