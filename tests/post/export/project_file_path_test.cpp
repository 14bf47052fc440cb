// File-name functions and project-relative paths: the edge cases of the
// name functions, the stored path relative to a moved project, absolute
// paths kept, and outputs that move into the project folder when their
// own place cannot be written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/framework/archive.h"
#include "platform/win/paths.h"
#include "post/document/doc_fixture.h"
#include "post/export/CProjectFilePath.h"
#include "post/export/FileNames.h"

namespace {

TEST(FileNames, ExtensionsAndParts) {
  struct SCase {
    const wchar_t* path;
    const wchar_t* extension;
    const wchar_t* changed;
  };
  const SCase cases[] = {
      {L"C:\\a.b\\c", L"txt", L"C:\\a.b\\c.txt"},  // the point belongs to a folder
      {L"c.dot", L"doc", L"c.doc"},
      {L"c.dot", L".bmp", L"c.bmp"},  // no second point
      {L"c.dot", L"", L"c."},         // an empty extension leaves the point
      {L"d\\x.tar.gz", L"zip", L"d\\x.tar.zip"},
  };
  for (const SCase& c : cases) {
    std::wstring path = c.path;
    ChangeFileExt(path, c.extension);
    EXPECT_EQ(path, c.changed) << c.path << " + " << c.extension;
  }
  std::wstring kept = L"C:\\a.b\\c";
  RemoveFileExt(kept);
  EXPECT_EQ(kept, L"C:\\a.b\\c");

  EXPECT_EQ(ExtractFileName(L"name.bmp"), L"name.bmp");
  EXPECT_EQ(ExtractFileDir(L"name.bmp"), L"");
  EXPECT_EQ(ExtractFileName(L"D:\\proj\\out\\a.bmp"), L"a.bmp");
  EXPECT_EQ(ExtractFileDir(L"D:\\proj\\out\\a.bmp"), L"D:\\proj\\out");
  EXPECT_EQ(ExtractFileName(L"D:\\proj\\"), L"");
}

TEST(ProjectFilePath, PathsUnderTheRootAreKeptRelative) {
  struct SCase {
    const wchar_t* root;
    const wchar_t* full;
    const wchar_t* stored;
  };
  const SCase cases[] = {
      {L"D:\\proj", L"D:\\proj\\out\\a.bmp", L"\\out\\a.bmp"},
      {L"D:\\proj", L"E:\\other\\a.bmp", L"E:\\other\\a.bmp"},  // another drive stays absolute
      {L"D:\\proj", L"d:\\proj\\a.bmp", L"d:\\proj\\a.bmp"},    // the prefix is case-sensitive
      {L"", L"D:\\proj\\a.bmp", L"D:\\proj\\a.bmp"},
  };
  for (const SCase& c : cases) {
    CProjectFilePath file;
    file.root = c.root;
    file.StripPrefix(c.full);
    EXPECT_EQ(file.path, c.stored) << c.full;
    EXPECT_EQ(file.GetFullPath(), c.full) << c.full;
  }
  // The project moves: the output moves with it.
  CProjectFilePath file;
  file.root = L"D:\\proj";
  file.StripPrefix(L"D:\\proj\\out\\a.bmp");
  file.root = L"E:\\p2";
  EXPECT_EQ(file.GetFullPath(), L"E:\\p2\\out\\a.bmp");
  // A path of one character counts as relative.
  file.path = L"x";
  EXPECT_EQ(file.GetFullPath(), L"E:\\p2x");
  file.path = L"\\out\\a.bmp";
  file.SetExt(L"jpg");
  EXPECT_EQ(file.path, L"\\out\\a.jpg");
}

TEST(ProjectFilePath, TheStoredFormIsThePathAlone) {
  CProjectFilePath file;
  file.mode = 1;
  file.root = L"D:\\proj";
  file.path = L"\\out";
  std::vector<uint8_t> bytes;
  {
    CArchive ar(bytes);
    file.Serialize(ar);
  }
  // A framework string: the wide-text mark FF FE FF, the length byte,
  // then the UTF-16 units.
  ASSERT_EQ(bytes.size(), 3u + 1u + 8u);
  CProjectFilePath loaded;
  CArchive in{std::span<const uint8_t>(bytes)};
  loaded.Load(in);
  EXPECT_EQ(loaded.path, L"\\out");
  EXPECT_EQ(loaded.root, L"");
  EXPECT_EQ(loaded.mode, 0);
}

// On this platform absolute stored paths begin with a backslash, as the
// relative ones do: a path outside the project is still found.
class ProjectFolder : public qvtest::DocTest {
 protected:
  std::wstring Stored(const std::string& name) const { return qv::to_stored_path(folder_ + "/" + name); }
  CDoc* Doc() {
    if (doc_ == nullptr) {
      doc_ = MakeDoc();
      qvtest::FakeProject* project = MakeProject();
      project->folder = Stored("proj");
      doc_->SetProject(project);
    }
    return doc_;
  }
};

TEST_F(ProjectFolder, TheRootComesFromTheDocumentsProjectFiles) {
  std::filesystem::create_directories(folder_ + "/proj/out");
  std::filesystem::create_directories(folder_ + "/elsewhere");
  CProjectFilePath file;
  EXPECT_FALSE(file.ReadRoot(nullptr, false));
  ASSERT_TRUE(file.ReadRoot(static_cast<IPostDoc*>(Doc()), false));
  EXPECT_EQ(file.root, Stored("proj"));
  file.StripPrefix(Stored("proj/out/a.bmp"));
  EXPECT_EQ(file.path, L"\\out\\a.bmp");
  EXPECT_EQ(file.GetFullPath(), Stored("proj/out/a.bmp"));
  // Outside the project, a path keeps its place.
  file.StripPrefix(Stored("elsewhere/a.bmp"));
  EXPECT_EQ(file.GetFullPath(), Stored("elsewhere/a.bmp"));
  // A known root is not read again unless forced.
  file.root = L"\\somewhere";
  EXPECT_TRUE(file.ReadRoot(static_cast<IPostDoc*>(Doc()), false));
  EXPECT_EQ(file.root, L"\\somewhere");
  EXPECT_TRUE(file.ReadRoot(static_cast<IPostDoc*>(Doc()), true));
  EXPECT_EQ(file.root, Stored("proj"));
}

TEST_F(ProjectFolder, AnUnwritablePlaceMovesTheOutputIntoTheProjectFolder) {
  std::filesystem::create_directories(folder_ + "/proj/out");
  std::ofstream(folder_ + "/blocked") << "a file, not a folder";
  struct SCase {
    const char* what;
    std::wstring full;
    std::wstring expected;
  };
  const std::vector<SCase> cases = {
      {"a writable folder", Stored("proj/out/a.bmp"), Stored("proj/out/a.bmp")},
      {"a missing folder", Stored("proj/missing/a.bmp"), Stored("proj/a.bmp")},
      {"a file in place of the folder", Stored("blocked/b.bmp"), Stored("proj/b.bmp")},
  };
  for (const SCase& c : cases) {
    CProjectFilePath file;
    file.ReadRoot(static_cast<IPostDoc*>(Doc()), false);
    file.StripPrefix(c.full);
    EXPECT_EQ(file.GetWritablePath(static_cast<IPostDoc*>(Doc())), c.expected) << c.what;
    // The object keeps that path from then on.
    EXPECT_EQ(file.GetFullPath(), c.expected) << c.what;
  }
  // The probe leaves nothing behind, and an existing probe name is left alone.
  std::ofstream(folder_ + "/proj/out/c.bmp_tmp") << "mine";
  CProjectFilePath file;
  file.ReadRoot(static_cast<IPostDoc*>(Doc()), false);
  file.StripPrefix(Stored("proj/out/c.bmp"));
  EXPECT_EQ(file.GetWritablePath(static_cast<IPostDoc*>(Doc())), Stored("proj/out/c.bmp"));
  std::ifstream probe(folder_ + "/proj/out/c.bmp_tmp");
  std::string kept;
  probe >> kept;
  EXPECT_EQ(kept, "mine");
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/proj/out/a.bmp_tmp"));
}

TEST_F(ProjectFolder, FolderOutputsNeedAnExistingFolder) {
  std::filesystem::create_directories(folder_ + "/proj/frames");
  CProjectFilePath file;
  file.mode = 1;
  file.ReadRoot(static_cast<IPostDoc*>(Doc()), false);
  file.StripPrefix(Stored("proj/frames"));
  EXPECT_EQ(file.GetWritablePath(static_cast<IPostDoc*>(Doc())), Stored("proj/frames"));
  file.StripPrefix(Stored("gone/frames"));
  EXPECT_EQ(file.GetWritablePath(static_cast<IPostDoc*>(Doc())), Stored("proj/frames"));
}

}  // namespace
