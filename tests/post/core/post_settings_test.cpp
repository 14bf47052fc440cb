// The settings the application object reads and writes, the host's busy
// query, the post-dialogs object and the exports that need no document.
#include <gtest/gtest.h>

#include "common/runtime/m_alloc.h"
#include "post/core/fake_post_dialogs.h"
#include "platform/com/class_registry.h"
#include "platform/win/tempdir.h"
#include "post/core/AddInLink.h"
#include "post/core/PostExports.h"
#include "post/core/post_app_fixture.h"

namespace post_test {
namespace {

// Puts values into the private settings store or starts the module on the recording host, then
// checks what the application object and the exports answer. The tests of settings, the busy query
// and the dialogs object use theApp without a full start; the document exports and the add-in link
// need start() with the resources installed. theApp and the registered classes outlive a test, so
// a test that makes a dialogs object or registers a class has to undo it.
TEST_F(PostAppTest, InterpolateResultsIs0OnlyWhenStoredAs0) {
  EXPECT_EQ(theApp.GetInterpolateResults(), 1);  // absent
  // 5 and -1 both read as 1: the stored number is reduced to a flag.
  for (auto [stored, expected] : {std::pair{0, 0}, {5, 1}, {-1, 1}, {1, 1}}) {
    int32_t value = stored;
    ASSERT_EQ(SetUserSetting(L"InterpolateResults", L"\\Results", &value, QV_SETTING_DWORD), 1);
    EXPECT_EQ(theApp.GetInterpolateResults(), expected) << stored;
  }
}

TEST_F(PostAppTest, ArrowStyleIs0WhenAbsentOrMinus1) {
  EXPECT_EQ(theApp.GetArrowStyle(), 0);
  // A stored -1 reads like an absent value, while 2 comes back unchanged.
  for (auto [stored, expected] : {std::pair{-1, 0}, {2, 2}, {0, 0}}) {
    int32_t value = stored;
    ASSERT_EQ(SetUserSetting(L"ArrowStyle", L"\\Results", &value, QV_SETTING_DWORD), 1);
    EXPECT_EQ(theApp.GetArrowStyle(), expected) << stored;
  }
}

TEST_F(PostAppTest, WithoutAStoredPathTheGeometryFolderIsInTheTemporaryFolderAndIsWrittenBack) {
  theApp.InitTmpGeometryPath();
  wchar_t buffer[MAX_PATH] = {};
  const DWORD length = GetTempPathW(MAX_PATH, buffer);
  ASSERT_GT(length, 0u);
  // The temporary path already ends in a backslash, so the folder name is joined on directly.
  const std::wstring expected = std::wstring(buffer, length) + L"QVTmpGeometry\\";
  EXPECT_EQ(theApp.tmpGeometryPath, expected);
  wchar_t* stored = nullptr;
  ASSERT_EQ(GetUserSetting(L"PathForTmpGeometry", L"", &stored, QV_SETTING_TEXT), 1);
  EXPECT_EQ(std::wstring(stored), expected);
  // A text setting is returned in allocated memory that the caller has to free.
  m_free(reinterpret_cast<void**>(&stored));
}

TEST_F(PostAppTest, AStoredGeometryFolderIsTakenAsItStands) {
  const std::wstring path = L"D:\\work\\geometry\\";
  ASSERT_EQ(SetUserSetting(L"PathForTmpGeometry", L"", &path, QV_SETTING_TEXT), 1);
  theApp.InitTmpGeometryPath();
  EXPECT_EQ(theApp.tmpGeometryPath, path);
}

TEST_F(PostAppTest, TheHostIsBusyAtTheFirstYesOfTheNineQueries) {
  theApp.AttachHost(host_, 7);
  EXPECT_FALSE(theApp.IsHostBusy());
  // Nine refusals are needed for a no, asked in rising order.
  EXPECT_EQ(host_->busyQueries, (std::vector<LONG>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  host_->busyQueries.clear();
  host_->busyCode = 4;
  EXPECT_TRUE(theApp.IsHostBusy());
  // The yes to query 4 ends the search, so 5 to 9 are not asked.
  EXPECT_EQ(host_->busyQueries, (std::vector<LONG>{1, 2, 3, 4}));
}

TEST_F(PostAppTest, WithoutThePostDialogsServerTheFailureIsShown) {
  theApp.UpdatePostDialogs();
  EXPECT_EQ(prompt_texts(), (std::vector<std::wstring>{L"CoCreateInstance CLSID_QVPostDialogsX FAILED"}));
  EXPECT_EQ(theApp.postDialogs, nullptr);
}

TEST_F(PostAppTest, ThePostDialogsObjectIsMadeOnceAndGetsTheActiveDocument) {
  const DWORD cookie = register_fake_post_dialogs();
  ASSERT_NE(cookie, 0u);
  theApp.UpdatePostDialogs();
  IQVPostDialogs* first = theApp.postDialogs;
  ASSERT_NE(first, nullptr);
  theApp.UpdatePostDialogs();
  EXPECT_EQ(theApp.postDialogs, first);
  EXPECT_EQ(madeObjects, 1);
  // The second update makes no new object but hands the document over again; with none active,
  // both calls pass null.
  EXPECT_EQ(handedDocs, (std::vector<IDispatch*>{nullptr, nullptr}));
  EXPECT_TRUE(prompt_texts().empty());
  // The fixture's reset leaves this pointer alone. If it stayed set, a later test would find an
  // object and never try to create one.
  theApp.postDialogs->Release();
  theApp.postDialogs = nullptr;
  EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
}

TEST_F(PostAppTest, TheDocumentQueriesAnswer0WithoutAnActiveDocument) {
  install_resources();
  ASSERT_EQ(start(3), 1);
  EXPECT_EQ(IsResultLoaded(), 0);
  EXPECT_EQ(ActiveDocHasProject(), 0);
  std::map<std::wstring, double> files{{L"kept", 1.5}};
  EXPECT_EQ(Get_FldList(L"/nowhere", &files), 0);
  // The failed call leaves the caller's map as it was, with its one entry.
  EXPECT_EQ(files.size(), 1u);
  EXPECT_EQ(get_ogl_data(host_->activeDoc, nullptr, nullptr, 0), 1);
  // This call and the next three return nothing to compare; the check is that they come back.
  SetCompDomainProp(host_->activeDoc, nullptr, CCompDomainProp{});
  UpdatePostIcons();
  UpdateViewParameters();
  PutDefaultViewSettingsToMap();
  EXPECT_EQ(SelectFirstPlane(), 0);
  EXPECT_EQ(GetClosestPoint(1, 2, 3), 0);
  EXPECT_EQ(GetFacesNumber(), 0);
}

TEST_F(PostAppTest, TheAddInLinkStateIsToldOnceALinkExists) {
  // Starting at -1 shows that the values below were really written.
  int32_t ok = -1, error = -1;
  install_resources();
  ASSERT_EQ(start(0), 1);
  ASSERT_NE(theApp.addInLink(), nullptr);
  // A null output pointer is refused with 0, even though the link exists.
  EXPECT_EQ(GetAddInLinkState(&ok, nullptr), 0);
  EXPECT_EQ(GetAddInLinkState(&ok, &error), 1);
  // The test's installation has no bin folder: the library is missing.
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(error, CAddInLink::kNoLibrary);
}

TEST_F(PostAppTest, TheTemplateFlagIsStored) {
  SetTemplateDocFlag(1);
  EXPECT_EQ(theApp.templateDoc, 1);
  SetTemplateDocFlag(0);
  EXPECT_EQ(theApp.templateDoc, 0);
}

}  // namespace
}  // namespace post_test
