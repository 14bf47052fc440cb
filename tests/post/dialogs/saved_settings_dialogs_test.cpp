// The saved view settings dialogs over the document's map of records: the
// empty-name message, the overwrite question (names differing in case are
// separate records), the protected entry, deletions that ask first and
// stay when the dialog is cancelled, and loading into the working copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/dialogs.h"
#include "platform/win/prompt.h"
#include "post/dialogs/CLoadSettingsDialog.h"
#include "post/dialogs/CSaveSettingsDialog.h"
#include "post/dialogs/post_texts.h"
#include "post/document/feature_command_fixture.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/plots/post_automation.h"

namespace {

using qv::ui::SDialogStep;

// Runs the save and load dialogs modally from lists of scripted steps and checks what they leave
// in the document's map. The map is keyed by identifier while the dialogs show each record's name,
// so the two are checked apart. Saving carries the working copy's values into a record and loading
// carries a record's values back. Steps and prompt answers must be queued before DoModal, and a
// run whose steps end with the dialog still open returns IDCANCEL.
class SavedSettings : public qvtest::FeatureCommandTest {
 protected:
  void SetUp() override {
    FeatureCommandTest::SetUp();
    qv::prompt_clear_log();
    qv::prompt_clear_script();
    working_ = static_cast<CQVPostViewSettings*>(CreatePostFeature<CQVPostViewSettings>());
    // This value marks the working copy: a record that shows 12 levels after a save has taken its
    // content from here.
    working_->contoursLevels = 12;
    // A save must not carry this identifier into the map; the stored record keeps its own key.
    working_->identifier = L"working";
    working_->modelView = view_;
    Store(L"Default", L"Default");  // the protected entry (text 73)
    Store(L"k-hot", L"Hot");
  }
  void TearDown() override {
    // The working copy is never put in the map, so the test itself gives up its reference, before
    // the base class takes the document down.
    working_->Release();
    // Steps that a dialog did not use would otherwise be waiting for the next test.
    qv::ui::ClearDialogScripts();
    qv::prompt_clear_script();
    FeatureCommandTest::TearDown();
  }
  CQVPostViewSettings* Store(const std::wstring& key, const std::wstring& name) {
    auto* record = static_cast<CQVPostViewSettings*>(CreatePostFeature<CQVPostViewSettings>());
    record->name = name;
    // Key and identifier are kept equal, the same pairing the tests expect of records the dialog
    // stores.
    record->identifier = key;
    doc_->ViewSettingsMap().SetAt(key, record);
    return record;
  }
  // The names come in the map's own order, so a caller expecting several has to sort them.
  std::vector<std::wstring> Names() const {
    std::vector<std::wstring> names;
    doc_->ViewSettingsMap().ForEach([&](const std::wstring&, CQVPostPlot* record) { names.push_back(record->name); });
    return names;
  }
  int RunSave(std::vector<SDialogStep> steps) {
    qv::ui::ScriptDialog(CSaveSettingsDialog::kTemplate, std::move(steps));
    CSaveSettingsDialog dialog(nullptr, doc_, view_, working_);
    return dialog.DoModal();
  }
  int RunLoad(std::vector<SDialogStep> steps) {
    qv::ui::ScriptDialog(CLoadSettingsDialog::kTemplate, std::move(steps));
    // The callback counts how often the dialog asks for a refresh, which tells a load that
    // happened from one that was refused.
    CLoadSettingsDialog dialog(nullptr, doc_, view_, working_, [this] { ++refreshes_; });
    return dialog.DoModal();
  }
  std::wstring LastPrompt() const {
    const auto log = qv::prompt_log();
    // With no prompt logged the result is an empty string, so a missing message shows as a failed
    // comparison and back() is not called on an empty log.
    return log.empty() ? std::wstring() : log.back().text;
  }

  posttest::CPostTexts texts_;
  CQVPostViewSettings* working_ = nullptr;
  int refreshes_ = 0;
};

TEST_F(SavedSettings, ANameOfSpacesOnlyShowsTheEmptyNameMessage) {
  // Spaces are trimmed before the check, so three of them count as no name. OK is refused, the
  // steps run out, and the run ends as cancelled.
  EXPECT_EQ(RunSave({SDialogStep::Type(CSaveSettingsDialog::kNameEdit, L"   "), SDialogStep::Ok()}), IDCANCEL);
  EXPECT_EQ(LastPrompt(), L"Enter a name for the view settings.");
  EXPECT_EQ(doc_->ViewSettingsMap().GetCount(), 2u);
}

// The overwrite question by the list's case-blind search; on Yes the
// record of exactly that name takes the working copy, else a new one.
TEST_F(SavedSettings, SavingUnderAStoredNameAsksFirst) {
  struct SCase {
    const wchar_t* name;
    int answer;
    int result;
    std::vector<std::wstring> names;
  };
  // The cases share one map and depend on their order: No leaves two records, Yes reuses the
  // record Hot, and hot then adds a third beside it.
  const SCase cases[] = {
      {L"Hot", IDNO, IDCANCEL, {L"Default", L"Hot"}},
      {L"Hot", IDYES, IDOK, {L"Default", L"Hot"}},
      {L"hot", IDYES, IDOK, {L"Default", L"Hot", L"hot"}},
  };
  for (const SCase& c : cases) {
    qv::prompt_script_answer(c.answer);
    EXPECT_EQ(RunSave({SDialogStep::Type(CSaveSettingsDialog::kNameEdit, c.name), SDialogStep::Ok()}), c.result);
    EXPECT_EQ(LastPrompt(), std::wstring(L"'") + c.name + L"' already exists. Replace it?");
    std::vector<std::wstring> names = Names();
    // Capitals sort before small letters in a plain string comparison, so the expected order is
    // Default, Hot, hot.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.names) << qv::to_utf8(c.name);
  }
  CQVPostPlot* hot = nullptr;
  ASSERT_TRUE(doc_->ViewSettingsMap().Lookup(L"k-hot", &hot));
  EXPECT_EQ(static_cast<CQVPostViewSettings*>(hot)->contoursLevels, 12);
  // The overwritten record takes the content but not the identifier "working"; otherwise it would
  // no longer match its key in the map.
  EXPECT_EQ(hot->identifier, L"k-hot");
}

TEST_F(SavedSettings, ANewNameIsStoredUnderANewUuid) {
  EXPECT_EQ(RunSave({SDialogStep::Type(CSaveSettingsDialog::kNameEdit, L"  Cold"), SDialogStep::Ok()}), IDOK);
  ASSERT_EQ(doc_->ViewSettingsMap().GetCount(), 3u);
  std::wstring key;
  // The new key is generated and cannot be known here, so it is found as the one that is neither
  // of SetUp's two.
  for (const std::wstring& each : doc_->ViewSettingsMap().Keys())
    if (each != L"Default" && each != L"k-hot") key = each;
  // A UUID written without braces has 32 hex digits and 4 hyphens, 36 characters.
  EXPECT_EQ(key.size(), 36u);
  CQVPostPlot* cold = nullptr;
  ASSERT_TRUE(doc_->ViewSettingsMap().Lookup(key, &cold));
  EXPECT_EQ(cold->name, L"Cold");
  EXPECT_EQ(cold->identifier, key);
  EXPECT_EQ(static_cast<CQVPostViewSettings*>(cold)->contoursLevels, 12);
  // The trimmed name goes to the working copy as well as to the record.
  EXPECT_EQ(working_->name, L"Cold");
}

TEST_F(SavedSettings, TheProtectedEntryIsNeverDeletedAndOthersAskFirst) {
  const int32_t list = CLoadSettingsDialog::kNameList;
  // No answer is queued, since the protected entry brings up a message and not a question.
  RunLoad({SDialogStep::SelectText(list, L"Default"), SDialogStep::Click(CLoadSettingsDialog::kDeleteButton),
           SDialogStep::Cancel()});
  EXPECT_EQ(LastPrompt(), L"'Default' cannot be deleted!");
  qv::prompt_script_answer(IDNO);
  RunLoad({SDialogStep::SelectText(list, L"Hot"), SDialogStep::Key(list, static_cast<int32_t>(qv::ui::VK_DELETE))});
  EXPECT_EQ(LastPrompt(), L"Delete 'Hot'?");
  EXPECT_EQ(doc_->ViewSettingsMap().GetCount(), 2u);
  // Neither the protected entry nor the declined deletion counts as a change; the one deletion
  // that goes through later raises this to 1.
  EXPECT_EQ(qvtest::g_addIn.saveFlags, 0);
  // Yes deletes at once; cancelling the dialog afterwards keeps it so.
  qv::prompt_script_answer(IDYES);
  EXPECT_EQ(RunLoad({SDialogStep::SelectText(list, L"Hot"), SDialogStep::Click(CLoadSettingsDialog::kDeleteButton),
                     SDialogStep::Cancel()}),
            IDCANCEL);
  EXPECT_EQ(Names(), (std::vector<std::wstring>{L"Default"}));
  EXPECT_EQ(qvtest::g_addIn.saveFlags, 1);
}

TEST_F(SavedSettings, DeletingTheLastNameLeavesAnEmptyListAndMap) {
  // Hot is now the only record. The script selects nothing before the delete button, so the dialog
  // itself must take the remaining name as the current one.
  doc_->ViewSettingsMap().RemoveKey(L"Default");
  qv::prompt_script_answer(IDYES);
  qv::ui::ScriptDialog(CSaveSettingsDialog::kTemplate,
                       {SDialogStep::Click(CSaveSettingsDialog::kDeleteButton), SDialogStep::Cancel()});
  // The list can be read only while the dialog still has its controls, so the probe counts the
  // items in OnCancel before the base class closes it. The starting 99 would remain if OnCancel
  // were not reached.
  class Probe : public CSaveSettingsDialog {
   public:
    using CSaveSettingsDialog::CSaveSettingsDialog;
    size_t itemsLeft = 99;

   protected:
    void OnCancel() override {
      itemsLeft = ControlAs<qv::ui::CListBox>(kNameList)->Items().size();
      CSaveSettingsDialog::OnCancel();
    }
  } dialog(nullptr, doc_, view_, working_);
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(dialog.itemsLeft, 0u);
  EXPECT_TRUE(doc_->ViewSettingsMap().IsEmpty());
}

TEST_F(SavedSettings, LoadingCopiesTheRecordAndKeepsTheWorkingCopysView) {
  CQVPostViewSettings* hot = nullptr;
  CQVPostPlot* found = nullptr;
  ASSERT_TRUE(doc_->ViewSettingsMap().Lookup(L"k-hot", &found));
  hot = static_cast<CQVPostViewSettings*>(found);
  hot->contoursLevels = 40;
  // The record has no view of its own. A load that copied this pointer too would leave the working
  // copy without its view.
  hot->modelView = nullptr;
  EXPECT_EQ(RunLoad({SDialogStep::SelectText(CLoadSettingsDialog::kNameList, L"Hot"), SDialogStep::Ok()}), IDOK);
  EXPECT_EQ(working_->contoursLevels, 40);
  EXPECT_EQ(working_->name, L"Hot");
  EXPECT_EQ(working_->modelView, view_);
  EXPECT_EQ(refreshes_, 1);
  // With nothing to load the dialog stays open.
  doc_->ViewSettingsMap().RemoveAll();
  // The map is empty, so OK has no record to load: the dialog stays open until the steps end, and
  // the refresh count stays at 1.
  EXPECT_EQ(RunLoad({SDialogStep::Ok()}), IDCANCEL);
  EXPECT_EQ(refreshes_, 1);
}

}  // namespace
