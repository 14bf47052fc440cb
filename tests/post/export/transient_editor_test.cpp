// The OnTransient editor's work on a real animation: the line's span
// replaces the new animation's keys while the rows the document gave its
// shown plots come back over the new span; the plot of the line moves
// from its first value to its second (a section through the first key's
// bounds); results files are spread evenly over a results span; the
// output settings are kept.
#include "host/cli/post_anim_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "post/document/doc_fixture.h"
#include "post/export/CAnimationPlot.h"
#include "post/plots/test_feature.h"

namespace qvtest {
namespace {

using tevlor::post::BuildTransientAnimation;
using tevlor::post::STransientArgs;

class TransientEditor : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    doc_ = MakeDoc();
    for (const auto& [kind, id] : std::vector<std::pair<int, std::wstring>>{{0, L"{cut}"}, {1, L"{surface}"}}) {
      TestFeature* f = NewTestFeature(id, 1, nullptr, kind);
      doc_->MapOfKind(kind)->SetAt(id, f);
    }
    animation_ = CreatePostFeature<CAnimationPlot>();
    animation_->SetDoc(doc_);
    // As the document seeds a new animation for the plots its view shows.
    animation_->ShowPlotOverSpan(0, 10000, L"{surface}", 0, 1);
  }
  void TearDown() override {
    animation_->Release();
    DocTest::TearDown();
  }
  bool Build(const STransientArgs& args, std::string* reason) {
    auto key = [](int32_t kind, const std::string& word) {
      return kind == 0 && word == "Cut Plot 1" ? std::wstring(L"{cut}") : std::wstring();
    };
    return BuildTransientAnimation(static_cast<IAnimation*>(animation_), args, key, {L"{cut}", L"{surface}"},
                                   reason);
  }
  std::vector<int32_t> Times(const CAnimTrack* row) const {
    std::vector<int32_t> times;
    for (int i = 0; row != nullptr && i < row->GetCount(); ++i) times.push_back(row->At(i)->time);
    return times;
  }

  CAnimationPlot* animation_ = nullptr;
};

TEST_F(TransientEditor, TheSpanReplacesTheKeysAndTheShownPlotsRowsComeBack) {
  STransientArgs args;
  args.name = "A";
  args.duration = 2000;
  args.rate = 10;
  args.hasPlot = true;
  args.plotKind = 0;
  args.plotFeature = "Cut Plot 1";
  args.from = 0.01;
  args.to = 0.1;
  std::string reason;
  ASSERT_TRUE(Build(args, &reason)) << reason;
  EXPECT_EQ(animation_->name, L"A");
  EXPECT_EQ(animation_->frameRate, 10);
  EXPECT_EQ(Times(animation_->rootTrack.get()), (std::vector<int32_t>{0, 2000}));
  // The shown surface plot keeps its row, shown and not animated.
  const CAnimTrack* surface = animation_->plotTracks->Lookup(L"{surface}");
  ASSERT_EQ(Times(surface), (std::vector<int32_t>{0, 2000}));
  const auto* first = static_cast<const CAnimPlotCP*>(surface->At(0));
  EXPECT_NE(first->visible, 0);
  EXPECT_EQ(first->animated, 0);
  EXPECT_EQ(surface->At(0)->next, surface->At(1));
  // The cut plot moves from 0.01 to 0.1 over the span.
  const CAnimTrack* cut = animation_->plotTracks->Lookup(L"{cut}");
  ASSERT_EQ(Times(cut), (std::vector<int32_t>{0, 2000}));
  const auto* a = static_cast<const CAnimSectionPlotCP*>(cut->At(0));
  const auto* b = static_cast<const CAnimSectionPlotCP*>(cut->At(1));
  EXPECT_NE(a->animated, 0);
  EXPECT_EQ(a->lowerBound, 0.01);
  EXPECT_EQ(a->upperBound, 0.1);
  EXPECT_EQ(a->position, 0.01);
  EXPECT_EQ(b->position, 0.1);
  EXPECT_EQ(a->next, b);
}

TEST_F(TransientEditor, ResultsFilesFallEvenlyInAResultsSpanAndTheOutputIsKept) {
  STransientArgs args;
  args.name = "R";
  args.duration = 3000;
  args.results = {"/proj/r1.fld", "/proj/r2.fld", "/proj/r3.fld"};
  args.output = 0;
  args.folder = "/proj/frames";
  args.prefix = "anim";
  args.compress = 0;
  std::string reason;
  ASSERT_TRUE(Build(args, &reason)) << reason;
  EXPECT_EQ(static_cast<CAnimRootCP*>(animation_->rootTrack->At(0))->segmentMode, 1);
  const CAnimTrack* results = animation_->resultsTrack.get();
  ASSERT_EQ(Times(results), (std::vector<int32_t>{0, 1000, 2000, 3000}));
  const std::wstring files[] = {L"\\proj\\r1.fld", L"\\proj\\r2.fld", L"\\proj\\r3.fld", L"\\proj\\r3.fld"};
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(static_cast<const CAnimResultsCP*>(results->At(i))->resultsFile.GetFullPath(), files[i]) << i;
  EXPECT_EQ(animation_->outputKind, 0);
  EXPECT_EQ(animation_->framesFolder.GetFullPath(), L"\\proj\\frames");
  EXPECT_EQ(animation_->frameName, L"anim");
  EXPECT_EQ(animation_->compressAvi, 0);
}

TEST_F(TransientEditor, APlotTheAnimationTakesNoKeysForIsRefused) {
  STransientArgs args;
  args.name = "P";
  args.hasPlot = true;
  args.plotKind = 0;
  args.plotFeature = "Nowhere";
  std::string reason;
  EXPECT_FALSE(Build(args, &reason));
  EXPECT_NE(reason.find("Nowhere"), std::string::npos) << reason;
}

}  // namespace
}  // namespace qvtest
