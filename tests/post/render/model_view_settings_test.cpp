// The document's default view settings sized to the model: arrow length,
// isosurface value, profile height and decoration sizes from the model's
// display scales, and the display-while-dynamic switches from the user's
// "DisplayWhileDynamic" value.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "post/plots/plot_fixture.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/render/ModelView.h"

namespace {

class ViewSettingsDefaults : public qvtest::PlotTest {
 protected:
  void SetUp() override {
    PlotTest::SetUp();
    doc_ = MakeDoc();
    // A domain of 0.2 x 0.3 around (0.1, -0.05), a diagonal of 0.37 and a
    // default vector length of 0.0347.
    const double box[6] = {0.0, 0.2, -0.2, 0.1, 0.0, 0.0};
    std::copy(box, box + 6, doc_->m_domainBox);
    doc_->m_boxDiagonal = 0.37f;
    doc_->m_defaultVectorLength = 0.0347f;
  }
  void TearDown() override {
    view_.reset();
    PlotTest::TearDown();
  }
  // The settings a new view takes from the document.
  const CQVPostViewSettings& Taken() {
    view_ = std::make_unique<CModelView>(doc_, nullptr);
    EXPECT_EQ(view_->TakeDefaultViewSettings(), 1);
    return view_->Settings();
  }

  std::unique_ptr<CModelView> view_;
};

TEST_F(ViewSettingsDefaults, LengthsFollowTheModelsDisplayScalesToOneDigit) {
  const CQVPostViewSettings& s = Taken();
  EXPECT_NEAR(s.vectorsSize, 0.03, 1e-9);       // the vector length to one digit
  EXPECT_NEAR(s.clipValue, 0.06, 1e-9);         // twice that length
  EXPECT_NEAR(s.profile3DScale, 0.007, 1e-9);   // 0.02 of the diagonal, 0.0074
  for (int i = 0; i < 6; ++i) EXPECT_EQ(s.clipBox[i], doc_->m_domainBox[i]) << i;
  EXPECT_EQ(s.name, L"Default");
}

TEST_F(ViewSettingsDefaults, DecorationsAndGridTakeARoundStepOfTheDiagonal) {
  // 0.6 x 0.37 = 0.222 lies below 4 x 0.1, so the step is 0.01.
  const CQVPostViewSettings& s = Taken();
  constexpr float v = 0.01f, d = 0.37f;
  EXPECT_EQ(s.displayOptions.words[2], 0xFF0000u);
  EXPECT_FLOAT_EQ(s.displayOptions.GetFloat(3), 0.9f);
  EXPECT_EQ(s.firstFont.words[0], 0x339980u);
  EXPECT_FLOAT_EQ(s.firstFont.GetFloat(1), 0.3f);
  EXPECT_FLOAT_EQ(s.firstFont.GetFloat(4), 0.5f);
  EXPECT_FLOAT_EQ(s.firstFont.GetFloat(5), 0.5f * v);
  EXPECT_FLOAT_EQ(s.secondFont.GetFloat(2), 1.0f);
  EXPECT_FLOAT_EQ(s.secondFont.GetFloat(3), 0.8f * v);
  for (size_t axis = 0; axis < 3; ++axis) EXPECT_FLOAT_EQ(s.displayBlock.GetFloat(8 + axis), v) << axis;
  // The planar grid: the domain's centre in x and y, widened by the diagonal.
  const float rect[4] = {0.1f - d, 0.1f + d, -0.05f - d, -0.05f + d};
  for (size_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(s.optionBlock.GetFloat(31 + i), rect[i]) << i;
  EXPECT_FLOAT_EQ(s.optionBlock.GetFloat(35), v);
  EXPECT_FLOAT_EQ(s.displayBlock.GetFloat(0), v);
  EXPECT_FLOAT_EQ(s.displayBlock.GetFloat(7), 0.5f * v);
  EXPECT_EQ(s.optionBlock.words[36], 1u);
}

TEST_F(ViewSettingsDefaults, AModelWithoutScalesGivesZeroLengthsNotALoop) {
  doc_->m_boxDiagonal = 0.0f;
  doc_->m_defaultVectorLength = 0.0f;
  const CQVPostViewSettings& s = Taken();
  EXPECT_EQ(s.vectorsSize, 0.0);
  EXPECT_EQ(s.profile3DScale, 0.0);
  EXPECT_FLOAT_EQ(s.displayBlock.GetFloat(8), 0.0f);
}

TEST_F(ViewSettingsDefaults, TheThirtyWhileDynamicSwitchesFollowTheUsersValue) {
  struct Case {
    std::optional<int32_t> stored;
    uint32_t expected;
  };
  const Case cases[] = {{std::nullopt, 1}, {1, 1}, {-1, 1}, {0, 0}, {7, 0}};
  for (const Case& c : cases) {
    if (c.stored) PutResultsSetting(L"DisplayWhileDynamic", *c.stored);
    doc_->ViewSettingsMap().RemoveAll();
    const CQVPostViewSettings& s = Taken();
    for (size_t i = 0; i < 30; ++i)
      ASSERT_EQ(s.optionBlock.words[i], c.expected) << "stored " << c.stored.value_or(-99) << ", switch " << i;
    // The planar grid's switch after them is not one of them.
    EXPECT_EQ(s.optionBlock.words[30], 0u);
  }
}

}  // namespace
