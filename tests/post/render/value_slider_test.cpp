// The multi-value slider on the control model: markers added, dragged,
// removed and edited through mouse messages, what the owner hears, the
// ticks, and the picture with its bands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/timers.h"
#include "post/render/CValueSlider.h"

namespace {

using namespace qv::ui;

// Formats "v" or "name v unit", snaps to whole values and logs each call.
class CRecordingOwner : public IValueSliderOwner {
 public:
  // Keeps the notices in the order they came, so a test can compare the whole sequence and not
  // just whether a call was made.
  std::vector<std::string> calls;
  int32_t nextIndex = 0;

  std::wstring FormatText(CValueSlider*, double value, int withName, int withUnit, int32_t) override {
    const std::wstring v = std::to_wstring(static_cast<int>(value));
    return (withName != 0 ? L"T " : L"") + v + (withUnit != 0 ? L" K" : L"");
  }
  // The bounds 0 and 50 are in the units of the dialog, not of the slider: with ToDisplay dividing
  // by 10 they stand for the slider values 0 to 500.
  double GetEditBound2(CValueSlider*) override { return 50.0; }
  double GetEditBound1(CValueSlider*) override { return 0.0; }
  double ToDisplay(CValueSlider*, double value) override { return value / 10.0; }
  double FromDisplay(CValueSlider*, double value) override { return value * 10.0; }
  void MarkerRemoved(CValueSlider*, int32_t position, int32_t ownerIndex) override {
    calls.push_back("removed " + std::to_string(position) + " " + std::to_string(ownerIndex));
  }
  void MarkerSet(CValueSlider*, double value, int32_t* ownerIndex) override {
    // A negative index marks a marker the owner has not seen yet, which gets the next free number
    // through the pointer. A marker with a number keeps it.
    if (*ownerIndex < 0) *ownerIndex = nextIndex++;
    calls.push_back("set " + std::to_string(static_cast<int>(value)) + " " + std::to_string(*ownerIndex));
  }
  void Changed() override { calls.push_back("changed"); }
  double Snap(double value) override { return std::round(value); }
  void ActionEnded(CValueSlider*) override { calls.push_back("ended"); }
};

class ValueSliderTest : public ::testing::Test {
 protected:
  static constexpr int kWidth = 260;
  static constexpr int kHeight = 44;

  void SetUp() override {
    // Messages left in the queue by an earlier test must not reach the new slider.
    clear_queue();
    slider_ = std::make_unique<CValueSlider>(1, RECT{0, 0, kWidth, kHeight});
    slider_->owner = &owner_;
    slider_->maximumMarkers = 16;
    slider_->SetRange(0.0, 1000.0);
    slider_->Send(TBM_SETTICFREQ, 10);
    // The layout follows the range and the tick frequency, and the tests then take their mouse
    // positions from the channel and the track it leaves.
    slider_->Layout();
  }
  void TearDown() override {
    // The slider goes before the queue is cleared, so anything it posts while closing is removed
    // as well. Dialog answers a test did not use are dropped so that the next one does not receive
    // them.
    slider_.reset();
    clear_queue();
    ClearDialogScript();
  }
  // A mouse message through the pump, as the window would get it.
  void Mouse(UINT message, int x, int y) {
    ASSERT_TRUE(PostMessageW(slider_->Window(), message, 0, PointParam(x, y)));
    pump();
  }
  int Row() const { return (slider_->Channel().top + slider_->Channel().bottom) / 2; }
  // Gives the markers the indices 0, 1, 2 and so on, moves the owner's next number past them and
  // empties the log. What a test finds in the log later comes from its own actions.
  void Add(std::initializer_list<double> values) {
    int32_t index = 0;
    for (double v : values) ASSERT_TRUE(slider_->AddMarker(v, index++));
    owner_.nextIndex = index;
    owner_.calls.clear();
  }
  std::vector<double> Values() const {
    std::vector<double> values;
    slider_->GetValues(&values);
    return values;
  }
  // Lists the owner's numbers in the order of the markers along the slider, which need not be the
  // order of the numbers.
  std::vector<int32_t> Indices() const {
    std::vector<int32_t> indices;
    for (const CValueMarker* m : slider_->Markers()) indices.push_back(m->ownerIndex);
    return indices;
  }

  CRecordingOwner owner_;
  std::unique_ptr<CValueSlider> slider_;
};

TEST_F(ValueSliderTest, AddMarkerTakesValuesWithinTheRangeAndItsSlack) {
  struct Case {
    double value;
    bool taken;
  } cases[] = {{0.0, true}, {1000.0, true}, {1000.0 + 1e-7, true}, {-1e-7, true}, {1000.0 + 2e-7, false},
               {-2e-7, false}, {1001.0, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(slider_->AddMarker(c.value, 0), c.taken) << c.value;
    slider_->RemoveAll();
  }
}

TEST_F(ValueSliderTest, MarkersStaySortedAndTheOwnerHearsEachInsertion) {
  Add({});
  slider_->AddMarker(700.0, -1);
  slider_->AddMarker(200.0, -1);
  slider_->AddMarker(450.0, -1);
  EXPECT_EQ(Values(), (std::vector<double>{200.0, 450.0, 700.0}));
  // The owner numbers the markers as they arrive, so 700 keeps 0 although it ends up last in the
  // sorted order. Each insertion is followed by two change notices.
  EXPECT_EQ(owner_.calls, (std::vector<std::string>{"set 700 0", "changed", "changed", "set 200 1", "changed",
                                                    "changed", "set 450 2", "changed", "changed"}));
}

TEST_F(ValueSliderTest, ValuesAndPixelsMapOverTheRangeWidthPlusOne) {
  const RECT& track = slider_->Track();
  EXPECT_EQ(slider_->ValueToX(0.0), track.left);
  // max - min + 1 = 1001: the maximum falls just short of the track's end.
  const int expected = static_cast<int>(std::lround(track.left + 1000.0 / 1001.0 * (track.right - track.left)));
  EXPECT_EQ(slider_->ValueToX(1000.0), expected);
  EXPECT_EQ(slider_->XToValue(track.left), 0.0);
  const double back = slider_->XToValue(slider_->ValueToX(500.0));
  // One pixel stands for 1001 / track width in value, so going to a pixel and back may lose up to
  // that much.
  EXPECT_NEAR(back, 500.0, 1001.0 / (track.right - track.left));
  EXPECT_EQ(back, std::floor(back * 10.0 + 0.5) / 10.0);  // one decimal
}

TEST_F(ValueSliderTest, AClickOnTheTrackAddsAMarkerUnlessTheMaximumIsReached) {
  const int x = slider_->ValueToX(300.0);
  Mouse(WM_LBUTTONDOWN, x, Row());
  Mouse(WM_LBUTTONUP, x, Row());
  ASSERT_EQ(Values().size(), 1u);
  // A click can name just a pixel, and on a control 260 wide a pixel is worth at least 1001 / 260,
  // about 3.85. The exact 300 can therefore not be expected.
  EXPECT_NEAR(Values()[0], 300.0, 4.0);
  EXPECT_EQ(Values()[0], std::round(Values()[0]));  // snapped by the owner
  EXPECT_EQ(owner_.calls.back(), "ended");
  slider_->maximumMarkers = 1;
  owner_.calls.clear();
  const int empty = slider_->ValueToX(800.0);
  Mouse(WM_LBUTTONDOWN, empty, Row());
  Mouse(WM_LBUTTONUP, empty, Row());
  EXPECT_EQ(Values().size(), 1u);
  // At the maximum no marker is set and no change is reported, but releasing the button still ends
  // the action.
  EXPECT_EQ(owner_.calls, std::vector<std::string>{"ended"});
}

TEST_F(ValueSliderTest, RemovingAMarkerRenumbersTheOwnerIndicesAboveIt) {
  Add({100.0, 500.0, 900.0});
  slider_->RemoveMarker(slider_->Markers()[0]);
  // The owner keeps its entries without gaps: when 0 goes, the indices 1 and 2 move down to 0 and
  // 1. The notice gives the position and the index from before the removal.
  EXPECT_EQ(Indices(), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(Values(), (std::vector<double>{500.0, 900.0}));
  EXPECT_EQ(owner_.calls, std::vector<std::string>{"removed 0 0"});
}

TEST_F(ValueSliderTest, DraggingOffTheControlRemovesAMarkerOnlyAboveTheMinimumCount) {
  struct Case {
    int32_t minimum;
    size_t left;
  } cases[] = {{2, 2}, {1, 1}};
  for (const Case& c : cases) {
    slider_->RemoveAll();
    Add({200.0, 600.0});
    // Set after the two markers are in place: with a minimum of 2 neither may go, with 1 one of
    // them may.
    slider_->minimumMarkers = c.minimum;
    const int from = slider_->ValueToX(600.0);
    const int to = slider_->ValueToX(750.0);
    Mouse(WM_LBUTTONDOWN, from, Row());
    // This move inside the control takes the marker to 750 first, so the case where it stays shows
    // which value it keeps.
    Mouse(WM_MOUSEMOVE, to, Row());
    Mouse(WM_MOUSEMOVE, to, kHeight + 30);  // off the control
    // The delete cursor appears just when letting go would remove the marker, so it tells the user
    // the outcome beforehand.
    EXPECT_EQ(slider_->DeleteCursorShown(), c.left == 1) << c.minimum;
    Mouse(WM_LBUTTONUP, to, kHeight + 30);
    ASSERT_EQ(Values().size(), c.left) << c.minimum;
    if (c.left == 2) {
      EXPECT_NEAR(Values()[1], 750.0, 4.0);  // the value of its last move inside
    } else {
      EXPECT_EQ(Values(), std::vector<double>{200.0});
    }
  }
}

TEST_F(ValueSliderTest, AMarkerDraggedPastItsNeighbourTakesItsPlaceInTheOrder) {
  Add({200.0, 600.0});
  const int to = slider_->ValueToX(800.0);
  Mouse(WM_LBUTTONDOWN, slider_->ValueToX(200.0), Row());
  Mouse(WM_MOUSEMOVE, to, Row());
  Mouse(WM_LBUTTONUP, to, Row());
  ASSERT_EQ(Values().size(), 2u);
  EXPECT_EQ(Values()[0], 600.0);
  EXPECT_NEAR(Values()[1], 800.0, 4.0);
  // The owner's index travels with its marker: the one dragged from 200 still has index 0, though
  // it now stands second.
  EXPECT_EQ(Indices(), (std::vector<int32_t>{1, 0}));
}

TEST_F(ValueSliderTest, ARangeChangeThenARepaintRemovesTheMarkersOutsideIt) {
  Add({100.0, 500.0, 900.0});
  slider_->SetRange(0.0, 600.0);
  // The removal is checked after a paint, as the new range and the painting work together here.
  // The owner is told of the marker at 900 by position and index, both 2.
  slider_->Send(WM_PAINT);
  EXPECT_EQ(Values(), (std::vector<double>{100.0, 500.0}));
  EXPECT_EQ(owner_.calls, std::vector<std::string>{"removed 2 2"});
}

TEST_F(ValueSliderTest, TicksNeverComeCloserThanOnePixel) {
  struct Case {
    double max;
    int32_t frequency;
  } cases[] = {{1000.0, 10}, {1000.0, 1}, {1.0, 10}, {3.0, 1}};
  // The cases go from far more ticks than a control 60 wide has pixels (1000 at every 1) to a tick
  // distance larger than the whole range (1 at every 10).
  for (const Case& c : cases) {
    CValueSlider narrow(2, RECT{0, 0, 60, kHeight});
    narrow.SetRange(0.0, c.max);
    narrow.Send(TBM_SETTICFREQ, static_cast<WPARAM>(c.frequency));
    narrow.Layout();
    EXPECT_GE(narrow.TickStep(), 1);
    const std::vector<int32_t> ticks = narrow.TickPositions();
    ASSERT_FALSE(ticks.empty());
    // Looks for a tick that is not to the right of the one before it. Finding none means that the
    // positions rise strictly, so no two ticks share a pixel.
    EXPECT_TRUE(std::adjacent_find(ticks.begin(), ticks.end(), std::greater_equal<int32_t>()) == ticks.end())
        << c.max << " every " << c.frequency;
    EXPECT_EQ(ticks.front(), narrow.ValueToX(0.0));
    EXPECT_LE(ticks.back(), narrow.ValueToX(c.max));
  }
}

TEST_F(ValueSliderTest, ThePictureFillsTheBandsBetweenMarkersWithTheirColours) {
  Add({300.0, 700.0});
  slider_->bandsOn = 1;
  // Two markers part the range into three bands, so there is one colour more than there are
  // markers: below 300, between 300 and 700, and above 700.
  slider_->colours = {RGB(255, 0, 0), RGB(0, 160, 0), RGB(0, 0, 255)};
  slider_->Send(WM_PAINT);
  const int y = slider_->Channel().top + 3;
  const struct {
    double value;
    COLORREF colour;
  } samples[] = {{100.0, RGB(255, 0, 0)}, {500.0, RGB(0, 160, 0)}, {900.0, RGB(0, 0, 255)}};
  for (const auto& s : samples) EXPECT_EQ(slider_->PixelAt(slider_->ValueToX(s.value), y), s.colour) << s.value;
  // Without bands the channel is the window colour, the face around it.
  slider_->bandsOn = 0;
  slider_->Send(WM_PAINT);
  EXPECT_EQ(slider_->PixelAt(slider_->ValueToX(500.0), y), GetSysColor(COLOR_WINDOW));
  EXPECT_EQ(slider_->PixelAt(2, 2), GetSysColor(COLOR_3DFACE));
}

TEST_F(ValueSliderTest, ARightClickEditsAMarkerOrRecoloursTheBandUnderThePoint) {
  Add({300.0, 700.0});
  slider_->bandsOn = 1;
  slider_->colours = {RGB(255, 0, 0), RGB(0, 160, 0), RGB(0, 0, 255)};
  // The dialog shows value / 10; the entered 45 becomes 450; a value past
  // the edit bounds is held to them.
  ScriptValue(45.0);
  // The edit starts when the right button is released, with no press needed. The entered 45 goes
  // through FromDisplay, 45 * 10 = 450.
  Mouse(WM_RBUTTONUP, slider_->ValueToX(300.0), Row());
  EXPECT_EQ(Values()[0], 450.0);
  ScriptValue(99.0);
  Mouse(WM_RBUTTONUP, slider_->ValueToX(450.0), Row());
  // 99 is held to the upper bound of 50 before it is turned back, which gives 500. Held after the
  // conversion, the marker would have landed at 50.
  EXPECT_EQ(Values()[0], 500.0);
  // A cancelled dialog changes nothing but still reports a change.
  owner_.calls.clear();
  // Both scripted answers are used up, so the dialog counts as cancelled.
  Mouse(WM_RBUTTONUP, slider_->ValueToX(500.0), Row());
  EXPECT_EQ(Values()[0], 500.0);
  EXPECT_EQ(owner_.calls, std::vector<std::string>{"changed"});
  ScriptColor(RGB(9, 9, 9));
  // There is no marker near 900, so the click goes to the band there, the third one above 700, and
  // the neighbouring band keeps its colour.
  Mouse(WM_RBUTTONUP, slider_->ValueToX(900.0), Row());
  EXPECT_EQ(slider_->colours[2], RGB(9, 9, 9));
  EXPECT_EQ(slider_->colours[1], RGB(0, 160, 0));
}

TEST_F(ValueSliderTest, HoveringOverAMarkerForASecondShowsItsText) {
  Add({400.0});
  Mouse(WM_MOUSEMOVE, slider_->ValueToX(400.0), Row());
  // The tip waits for its timer, so the mouse move alone must not show it.
  EXPECT_FALSE(slider_->TipShown());
  run_timers(1000);
  EXPECT_TRUE(slider_->TipShown());
  // The text comes from the owner's FormatText with both the name and the unit asked for.
  EXPECT_EQ(slider_->TipText(), L"T 400 K");
}

}  // namespace
