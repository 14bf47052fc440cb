// The project's file-name set, built from the model document's path.
#include "common/services/prj_file_names.h"

#include <gtest/gtest.h>

namespace {

TEST(ProjectFileNames, EveryMemberFromTheDocumentPath) {
  const CProjectFileNames n(L"C:\\p\\model.sldprt");
  ASSERT_EQ(n.valid, 1);
  EXPECT_EQ(n.error, 0);
  EXPECT_EQ(n.document, L"C:\\p\\model.sldprt");
  EXPECT_EQ(n.folder, L"C:\\p");
  // The journal is checked apart from the table below because its name does not come from the
  // document: it is a fixed name placed in the document's folder.
  EXPECT_EQ(n.journal, L"C:\\p\\qvxJRNL.qvj");
  const std::pair<const std::wstring*, const wchar_t*> expected[] = {
      {&n.config, L"cnf"},          {&n.results, L"fld"},        {&n.mesh, L"cpt"},
      {&n.results_backup, L"fld-bak"}, {&n.surface, L"stl"},     {&n.initial_data, L"indata"},
      {&n.body_conditions, L"bodybc"}, {&n.log, L"stdout"},      {&n.residuals, L"rsq"},
      {&n.goals, L"goals"},         {&n.radiation, L"rad_par"},  {&n.fbd, L"fbd"}};
  // Each member must be the document's path with "sldprt" exchanged for its own extension, so the
  // results file becomes C:\p\model.fld.
  for (const auto& [member, extension] : expected) EXPECT_EQ(*member, std::wstring(L"C:\\p\\model.") + extension);
}

TEST(ProjectFileNames, TheLogSuffixIsTheCallersOwn) {
  EXPECT_EQ(CProjectFileNames(L"C:\\p\\m.x", kCaptureLogSuffix).log, L"C:\\p\\m.cpt.stdout");
  EXPECT_EQ(CProjectFileNames(L"C:\\p\\m.x").log, L"C:\\p\\m.stdout");
}

TEST(ProjectFileNames, OnlyTheFileNamesLastExtensionIsReplaced) {
  struct Case {
    const wchar_t* path;
    const wchar_t* results;
    const wchar_t* folder;
  };
  // The rows cover a second dot in the name, a path with no folder (which gives "."), dots in
  // folder names, and both separators mixed in one path.
  const Case cases[] = {
      {L"C:\\p\\model.part.x", L"C:\\p\\model.part.fld", L"C:\\p"},
      {L"model.x", L"model.fld", L"."},
      {L"/home/u/v1.2/pipe.step", L"/home/u/v1.2/pipe.fld", L"/home/u/v1.2"},
      {L"C:\\v1.2/sub\\pipe.step", L"C:\\v1.2/sub\\pipe.fld", L"C:\\v1.2/sub"},
  };
  for (const Case& c : cases) {
    // The trace prints the path's length, which is enough to tell the rows apart: 17, 7, 22 and 21
    // characters.
    SCOPED_TRACE(std::wstring(c.path).size());
    const CProjectFileNames n(c.path);
    ASSERT_EQ(n.valid, 1);
    EXPECT_EQ(n.results, c.results);
    EXPECT_EQ(n.folder, c.folder);
  }
  // With no folder in the path the journal still gets one, the "." from the table above plus a
  // backslash.
  EXPECT_EQ(CProjectFileNames(L"model.x").journal, L".\\qvxJRNL.qvj");
}

// A dot only in a folder name, or none at all: no names, error code 2.
TEST(ProjectFileNames, NoExtensionInTheFileNameBuildsNothing) {
  for (const wchar_t* path : {L"C:\\work\\v1.2\\part", L"/home/v1.2/part", L"part", L""}) {
    const CProjectFileNames n(path);
    EXPECT_EQ(n.valid, 0);
    EXPECT_EQ(n.error, CProjectFileNames::kNoExtension);
    EXPECT_TRUE(n.results.empty());
    EXPECT_TRUE(n.folder.empty());
  }
}

}  // namespace
