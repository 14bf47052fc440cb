// The options page's rows: which settings word each row shows (against the
// record's documented defaults) and the rules an entered value passes
// (clamped, refused, partner-bound, view- and screen-bound, transparency
// stored as opacity, integer entries truncated).
#include "post/dialogs/PalOptionsRows.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "post/plots/CQVPostViewSettings.h"
#include "post/plots/post_automation.h"

namespace {

using paloptions::ShownValue;
using paloptions::StoreEntered;

// Checks the options page's row table directly on a settings record, with no grid or sheet. Each
// test starts from a fresh record made in SetUp and released in TearDown. StoreEntered passes
// typed numbers through the row's rules, StoreWord writes choices and colours, and ShownValue or
// the raw words tell what the record then holds. SetFloat and SetInt bypass those rules to prepare
// partner values.
class PalOptionsRowsTest : public ::testing::Test {
 protected:
  void SetUp() override { s_ = CreatePostFeature<CQVPostViewSettings>(); }
  void TearDown() override { s_->Release(); }

  // Stores the float's bit pattern, since the row's word is a plain 32-bit integer; a numeric
  // conversion would turn 8.0f into the integer 8, which reads back as a tiny float.
  void SetFloat(int32_t row, float v) { paloptions::Word(*s_, paloptions::Row(row).field) = std::bit_cast<uint32_t>(v); }
  void SetInt(int32_t row, int32_t v) {
    paloptions::Word(*s_, paloptions::Row(row).field) = static_cast<uint32_t>(v);
  }

  CQVPostViewSettings* s_ = nullptr;
  // View width and height, then screen width and height. The four differ, so a wrong bound shows
  // up in the clamped result.
  paloptions::SEditLimits limits_{1000, 800, 1920, 1080};
};

// A fresh record as the page shows it: each row reaches the word that holds
// its documented default.
TEST_F(PalOptionsRowsTest, EachRowShowsTheDefaultOfItsSetting) {
  struct SCase {
    int32_t row;
    double shown;
  };
  const SCase cases[] = {
      {1, 0},       {2, 1},       {3, -10},     {4, 10},      {5, -10},      {6, 10},       {7, 120},
      {8, 70},      {9, 25},      {10, 50},     {11, 0xFF0000}, {12, 0.0},   {13, 1},       {14, 1},
      {15, 10},     {16, 10},     {17, 1},      {18, 0x4C3333}, {20, 0},     {21, 0},       {23, 1},
      {24, 15},     {25, 0},      {26, 1},      {28, 0x100},  {30, 1},       {32, 1},       {33, 0},
      {37, 0},      {38, 1},      {41, 0x100},  {43, 0},      {45, 10},      {48, 0},       {50, 10},
      {51, 0x100},  {53, 0},      {54, 150},    {55, 150},    {56, 0xFFFFFF}, {58, 0},      {60, 0xFF},
      {61, 0.0},    {62, 0},      {65, 11},     {66, 0},      {67, 0},       {68, 0xFF00},  {69, 1},
      {70, 0},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.row);
    EXPECT_DOUBLE_EQ(ShownValue(*s_, c.row), c.shown);
  }
  // Opacities below 1 show as transparencies.
  EXPECT_NEAR(ShownValue(*s_, 19), 0.7, 1e-6);
  // The word holds a float opacity near 0.4, so 1 - 0.4 matches 0.6 only within rounding; hence
  // the tolerance.
  EXPECT_NEAR(ShownValue(*s_, 42), 0.6, 1e-6);
  EXPECT_NEAR(ShownValue(*s_, 57), 0.2, 1e-6);
}

// Bounds often come from a partner row. X minimum 12 becomes 10 - 1 = 9, and y maximum -20 becomes
// -10 + 2 = -8. Left margin 5000 becomes 1000 - 70 - 20 = 910, and bottom margin 5000 becomes 800
// - 50 - 20 = 730. Integer rows truncate before clamping: -3.7 becomes -3, then 0.
TEST_F(PalOptionsRowsTest, EnteredValuesPassTheRowRules) {
  struct SCase {
    const char* what;
    int32_t row;
    double entered;
    bool accepted;
    double shown;  // what the cell shows afterwards
  };
  // Ruler: x range 8 .. 10 m with step 1, y range -10 .. 10 with step 2;
  // margins right 70 and top 50 in a 1000 x 800 view.
  const SCase cases[] = {
      {"x min above max - step", 3, 12.0, true, 9.0},
      {"x min inside", 3, 2.0, true, 2.0},
      {"x max below min + step", 4, 5.0, true, 9.0},
      {"y min uses the y step", 5, 20.0, true, 8.0},
      {"y max uses the y step", 6, -20.0, true, -8.0},
      {"left margin past the view", 7, 5000.0, true, 910.0},
      {"negative margin", 7, -5.0, true, 0.0},
      {"negative fraction truncated, then 0", 7, -3.7, true, 0.0},
      {"bottom margin past the view", 9, 5000.0, true, 730.0},
      {"x step 0", 13, 0.0, false, 1.0},
      {"y step negative", 14, -1.0, false, 2.0},
      {"label height 0", 23, 0.0, false, 1.0},
      {"box grid step 0", 38, 0.0, false, 1.0},
      {"box labels height negative", 45, -2.0, false, 10.0},
      {"transparency 0.25", 12, 0.25, true, 0.25},
      {"transparency 1.5", 12, 1.5, false, 0.0},
      {"transparency -0.1", 19, -0.1, false, 0.7},
      {"integer truncated", 15, 12.9, true, 12.0},
      {"divisions below", 15, 1.0, true, 3.0},
      {"divisions above", 16, 5000.0, true, 1000.0},
      {"label pixels below", 24, 2.0, true, 5.0},
      {"label pixels above", 24, 500.0, true, 100.0},
      {"font size below", 65, 1.0, true, 2.0},
      {"font size above", 65, 20.0, true, 15.0},
      {"map width 5", 54, 5.0, false, 150.0},
      {"map width 20000", 54, 20000.0, false, 150.0},
      {"map width 10", 54, 10.0, true, 10.0},
      {"map height 10000", 55, 10000.0, true, 10000.0},
      {"huge entry limited to int, then refused", 55, 1e12, false, 150.0},
      {"bar left past the screen", 66, 5000.0, true, 1920.0},
      {"huge bar left", 66, 1e12, true, 1920.0},
      {"bar top negative", 67, -3.0, true, 0.0},
      {"bar top past the screen", 67, 2000.0, true, 1080.0},
      {"bar transparency stored as entered", 69, 0.25, true, 0.25},
      {"bar transparency above 1", 69, 1.5, false, 1.0},
      {"the heading", 64, 1.0, false, 0.0},
      {"a choice takes no number", 1, 1.0, false, 0.0},
      {"a colour takes no number", 11, 255.0, false, 0xFF0000},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Renews the record for each case, so a value accepted by one case can't shift the partner
    // limits of the next. The pair keeps creation and release balanced with the framework's own
    // calls.
    TearDown();
    SetUp();
    SetFloat(3, 8.0f);
    SetFloat(4, 10.0f);
    SetFloat(14, 2.0f);
    SetInt(8, 70);
    SetInt(10, 50);
    // No accepted case expects -1, so a call that accepts but leaves the output unwritten fails
    // below.
    double shown = -1.0;
    EXPECT_EQ(StoreEntered(*s_, c.row, c.entered, limits_, &shown), c.accepted);
    // Read back for refused entries too: a refusal must leave the earlier value in the record,
    // such as 150 for map width 5.
    EXPECT_NEAR(ShownValue(*s_, c.row), c.shown, 1e-6);
    if (c.accepted) {
      EXPECT_NEAR(shown, c.shown, 1e-6);
    }
  }
}

// The transparency rows keep the opacity; the colour bar's keeps the entry.
TEST_F(PalOptionsRowsTest, TransparencyIsStoredAsOpacityExceptTheColourBars) {
  ASSERT_TRUE(StoreEntered(*s_, 12, 0.25, limits_, nullptr));
  // Entered 0.25 is kept as 1 - 0.25 = 0.75, while row 69 below keeps 0.25 itself.
  EXPECT_FLOAT_EQ(s_->displayBlock.GetFloat(2), 0.75f);
  ASSERT_TRUE(StoreEntered(*s_, 69, 0.25, limits_, nullptr));
  EXPECT_FLOAT_EQ(s_->viewOptionValues.GetFloat(2), 0.25f);
}

TEST_F(PalOptionsRowsTest, ChoicesAndColoursAreStoredWhole) {
  paloptions::StoreWord(*s_, 2, 0);
  EXPECT_EQ(s_->displayBlock.words[11], 0u);
  paloptions::StoreWord(*s_, 63, 1);
  EXPECT_EQ(s_->applyLighting, 1);
  paloptions::StoreWord(*s_, 70, 0x0000FF);
  EXPECT_EQ(s_->viewOptionValues.words[1], 0x0000FFu);
  // A number row is not set this way.
  paloptions::StoreWord(*s_, 7, 5);
  // Row 7 keeps its default 120, because a margin must go through StoreEntered to be clamped.
  EXPECT_EQ(s_->displayBlock.words[12], 120u);
}

TEST_F(PalOptionsRowsTest, RowsOutsideTheTableAreRefused) {
  EXPECT_FALSE(paloptions::IsValidRow(0));
  EXPECT_FALSE(paloptions::IsValidRow(71));
  EXPECT_FALSE(StoreEntered(*s_, 71, 1.0, limits_, nullptr));
  // NaN fails every ordered comparison, so range checks alone could let it through to the integer
  // conversion of row 15.
  EXPECT_FALSE(StoreEntered(*s_, 15, std::nan(""), limits_, nullptr));
}

}  // namespace
