// Feature export: the state of the export command, the dialog's options
// made once, ExportFeature's one release of each argument on every path,
// and the 3-D viewer branch that writes nothing without its toolkit.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/win/prompt.h"
#include "post/document/feature_command_fixture.h"
#include "post/plots/CQVExportOptions.h"
#include "post/plots/CQVPostCutPlot.h"
#include "post/render/CPlotRanges.h"

namespace {

using qvtest::FeatureCommandTest;

// An object that answers no feature interface and counts its references.
class Stranger : public IUnknown {
 public:
  // The count starts at 1 for the test's own hold. Release only counts down and deletes nothing,
  // so an object on the stack can be handed out and one release too many shows as a wrong number.
  ULONG refs = 1;
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
};

// Reads the reference count without changing it: an object with 1 reference goes to 2, and Release
// then returns 1.
ULONG Count(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

class ExportFeature : public FeatureCommandTest {
 protected:
  void SetUp() override {
    FeatureCommandTest::SetUp();
    options_ = CQVExportOptions::Create();
    qv::prompt_clear_log();
  }
  // The options are released before the base TearDown, which compares the number of live post
  // objects with the number taken before the options were made.
  void TearDown() override {
    EXPECT_EQ(Count(options_), 1u) << "the caller's own reference is all that is left";
    options_->Release();
    FeatureCommandTest::TearDown();
  }
  // ExportFeature with one reference of the options handed over.
  HRESULT Export(LONG kind, IUnknown* feature) {
    // This reference is the one ExportFeature consumes. The fixture keeps its own, so the count
    // must be back at 1 after the call, whatever the result.
    options_->AddRef();
    return doc_->ExportFeature(kind, feature, options_);
  }

  CQVExportOptions* options_ = nullptr;
};

struct StateCase {
  int32_t kind;
  bool results, limited, busy, blocking;
  LONG state;
};

TEST_F(ExportFeature, TheCommandsStateFollowsKindResultsAndBlocking) {
  // Kinds 0 and 1 are offered with limited results too, while 7 and 9 need full ones: {9, limited}
  // expects 0 and {9, not limited} expects 1. Missing results, a busy document, a blocking host
  // and the kinds 5, -1 and 16 give 0.
  const StateCase cases[] = {
      {0, true, false, false, false, 1}, {1, true, true, false, false, 1},  {9, true, false, false, false, 1},
      {9, true, true, false, false, 0},  {7, true, true, false, false, 0},  {7, true, false, false, false, 1},
      {0, false, false, false, false, 0}, {0, true, false, true, false, 0}, {1, true, false, false, true, 0},
      {5, true, false, false, false, 0}, {-1, true, false, false, false, 0}, {16, true, false, false, false, 0},
  };
  for (const StateCase& c : cases) {
    doc_->m_resultsLoaded = c.results ? 1 : 0;
    doc_->m_resultsKind = c.limited ? 1 : 2;
    doc_->m_busy = c.busy ? 1 : 0;
    qvtest::g_addIn.blocking = c.blocking ? 1 : 0;
    // 7 is no possible answer, so a call that returns S_OK without writing the state fails the
    // comparison.
    LONG state = 7;
    EXPECT_EQ(doc_->GetExportFeatureState(c.kind, Key(L"any"), &state), S_OK) << c.kind;
    EXPECT_EQ(state, c.state) << "kind " << c.kind << " results " << c.results << " limited " << c.limited
                              << " busy " << c.busy << " blocking " << c.blocking;
  }
  EXPECT_EQ(doc_->GetExportFeatureState(0, nullptr, nullptr), E_POINTER);
}

TEST_F(ExportFeature, EveryFailingPathReleasesBothArgumentsOnce) {
  Stranger stranger;
  CQVPostCutPlot* cut = CreatePostFeature<CQVPostCutPlot>();
  const size_t blocking = doc_->GetBlockingStates().GetCount();
  struct Case {
    LONG kind;
    IUnknown* feature;
  };
  // The features are null, an object without a feature interface, and a cut plot offered as kind
  // 9, which is a feature but not of that kind.
  const Case cases[] = {{0, nullptr}, {0, &stranger}, {1, &stranger}, {5, &stranger}, {9, cut->GetMainUnknown()},
                        {7, nullptr}, {-3, nullptr}};
  for (const Case& c : cases) {
    // The reference to be consumed is taken before the count is read. For the stranger, refs goes
    // from 1 to 2, `before` is 2, and 1 must be left.
    if (c.feature != nullptr) c.feature->AddRef();
    const ULONG before = c.feature != nullptr ? Count(c.feature) : 0;
    EXPECT_EQ(Export(c.kind, c.feature), S_FALSE) << c.kind;
    if (c.feature != nullptr) {
      EXPECT_EQ(Count(c.feature), before - 1) << "kind " << c.kind;
    }
    EXPECT_EQ(Count(options_), 1u) << "kind " << c.kind;
    EXPECT_EQ(doc_->GetBlockingStates().GetCount(), blocking) << "the host state is restored";
  }
  EXPECT_EQ(doc_->m_capturingImage, 0);
  EXPECT_EQ(stranger.refs, 1u);
  // Null options are no reference to release.
  EXPECT_EQ(doc_->ExportFeature(0, nullptr, nullptr), S_FALSE);
  cut->Release();
}

TEST_F(ExportFeature, TheDialogMakesTheOptionsOnceAndPreparesThemOnce) {
  LoadResults();
  CQVPostCutPlot* cut = CreatePostFeature<CQVPostCutPlot>();
  cut->identifier = L"{cut}";
  // The map takes over the reference from CreatePostFeature, so this test does not release the cut
  // plot itself.
  doc_->MapOfKind(0)->SetAt(L"{cut}", cut);
  doc_->ShowExportDialog(0, Key(L"{cut}"), nullptr);
  ASSERT_NE(cut->exportOptions, nullptr);
  CQVExportOptions* made = cut->exportOptions;
  ASSERT_NE(made->imageSettings, nullptr);
  EXPECT_EQ(made->imageSettings->flag, 1) << "a cut plot looks along its plane";
  // Overwriting the prepared value makes a second preparation visible: it would set the flag back
  // to 1.
  made->imageSettings->flag = 0;
  doc_->ShowExportDialog(0, Key(L"{cut}"), nullptr);
  EXPECT_EQ(cut->exportOptions, made) << "made once";
  EXPECT_EQ(made->imageSettings->flag, 0) << "prepared only when made";
}

TEST_F(ExportFeature, TheDialogRefusesOtherKindsAndUnknownNames) {
  EXPECT_EQ(doc_->ShowExportDialog(5, Key(L"{xy}"), nullptr), S_FALSE);
  EXPECT_EQ(doc_->ShowExportDialog(0, Key(L"{no such plot}"), nullptr), S_FALSE);
  Stranger stranger;
  // No reference is added for this call, unlike with ExportFeature. A release by the dialog would
  // take refs from 1 to 0.
  EXPECT_EQ(doc_->ShowExportDialog(1, Key(L"x"), &stranger), S_FALSE);
  EXPECT_EQ(stranger.refs, 1u) << "the dialog's feature is not released";
}

TEST_F(ExportFeature, WithoutTheViewerToolkitNothingIsWrittenAndTheUserIsTold) {
  const std::string target = folder_ + "/a.eprt";
  options_->exportType = 3;
  options_->SetFileName(qv::Bstr(qv::to_stored_path(target)).get(), nullptr);
  CQVPostCutPlot* cut = CreatePostFeature<CQVPostCutPlot>();
  CPlotRanges ranges;
  EXPECT_EQ(doc_->ExportPlot(options_, 0, cut, &ranges), 0);
  EXPECT_FALSE(std::filesystem::exists(target));
  bool told = false;
  // The whole log is searched, so other prompts around the expected one do not matter. SetUp
  // emptied it, so the text must come from this test.
  for (const qv::Prompt& p : qv::prompt_log())
    told = told || p.text == L"The 3-D viewer toolkit is not installed: nothing was written";
  EXPECT_TRUE(told);
  EXPECT_EQ(doc_->ExportPlot(nullptr, 0, cut, &ranges), 0);
  EXPECT_EQ(doc_->ExportPlot(options_, 0, cut, nullptr), 0);
  EXPECT_EQ(doc_->ExportPlot(options_, 0, nullptr, &ranges), 0) << "kinds but 7 need their plot";
  cut->Release();
}

}  // namespace
