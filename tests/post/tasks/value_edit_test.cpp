// The value edit control: bounds, step, arrows, the exchange of text and
// value with and without the document's units, the parent's
// notifications, and the focus rules of Enter and of leaving the field.
#include "post/tasks/CValueEdit.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "platform/win/window.h"
#include "platform/win/wtext.h"
#include "post/document/doc_fixture.h"

namespace {

// The parent window: records every notification and answers 1235 with
// `accept`.
struct SParent {
  // Each notification adds one entry to both lists, so equal indexes belong together; they must be
  // cleared together.
  std::vector<UINT> codes;
  std::vector<double> values;
  int32_t accept = 0;
  HWND window = nullptr;

  SParent() { window = CreateMessageWindow(&SParent::Procedure, this); }
  ~SParent() { DestroyWindow(window); }
  // The window holds this object's address as its user data and the destructor destroys the
  // window, so a copy would destroy the same window twice and never receive a message.
  SParent(const SParent&) = delete;
  SParent& operator=(const SParent&) = delete;

  static LRESULT Procedure(HWND window, UINT message, WPARAM, LPARAM lparam) {
    // The pointer is null for a message that comes while the window has no user data; such a
    // message is ignored.
    auto* self = static_cast<SParent*>(GetWindowUserData(window));
    if (self == nullptr || message != WM_NOTIFY) return 0;
    auto* record = reinterpret_cast<NMVALUEEDIT*>(lparam);
    self->codes.push_back(record->hdr.code);
    self->values.push_back(record->value);
    // The answer travels back in the record and not in the return value, so the sender has to read
    // `accept` after its call returns.
    if (record->hdr.code == VEN_INVALIDVALUE) record->accept = self->accept;
    return 0;
  }
  size_t Count(UINT code) const {
    size_t n = 0;
    for (UINT c : codes) n += c == code ? 1 : 0;
    return n;
  }
};

constexpr RECT kPlace{0, 0, 80, 20};

class ValueEditTest : public ::testing::Test {
 protected:
  // A control subclassed onto a dialog's field, then given plain numbers.
  void Plain(double value = 3.0) {
    edit_.PreSubclassWindow(parent_.window);
    // A null document selects plain numbers. The units come before the value because a control
    // without units prints nothing; the value may notify the parent and mark the text as modified,
    // so the lists and the flag are cleared last.
    ASSERT_TRUE(edit_.SetUnits(nullptr, 42));
    edit_.SetValue(value);
    parent_.codes.clear();
    parent_.values.clear();
    edit_.SetModify(FALSE);
  }
  // The user types and leaves the field for another control.
  BOOL TypeAndLeave(const std::wstring& text) {
    edit_.TypeText(text);
    // TRUE means that the field may be left, FALSE that the text was refused.
    return edit_.Validate();
  }

  SParent parent_;
  // Declared after the parent, so it is destroyed first, while the parent's window still exists.
  CValueEdit edit_{1001, kPlace};
};

TEST_F(ValueEditTest, AControlNeverGivenUnitsShowsNothingIgnoresTheArrowsAndPassesValidation) {
  edit_.PreSubclassWindow(parent_.window);
  edit_.SetStep(1.0);
  edit_.OnVScroll(SB_LINEUP);
  EXPECT_EQ(edit_.GetValue(), 0.0);
  EXPECT_EQ(edit_.GetText(), L"");
  EXPECT_FALSE(edit_.IsEnabled());
  EXPECT_TRUE(edit_.IsReadOnly());
  EXPECT_EQ(edit_.GetArrows(), ESpinArrows::kNone);
  // A control that cannot be edited must not hold the user in the dialog.
  EXPECT_TRUE(edit_.Validate());
  EXPECT_NE(edit_.GetStyle() & ES_WANTRETURN, 0u);
  EXPECT_TRUE(parent_.codes.empty());
}

TEST_F(ValueEditTest, PlainNumbersAcceptedAndRefused) {
  // Text without a digit counts as 0. A leading number may be followed by text without digits, so
  // `12 mm` gives 12. A digit outside that number refuses the text: `1 2`, `5abc7` and `abc5`
  // leave the 3.0 held before.
  const struct {
    const wchar_t* text;
    bool accepted;
    double value;
  } rows[] = {
      {L"", true, 0.0},           {L"abc", true, 0.0},     {L"12 mm", true, 12.0}, {L"1.5e3", true, 1500.0},
      {L"  -4", true, -4.0},      {L"1 2", false, 3.0},    {L"5abc7", false, 3.0}, {L"7x", true, 7.0},
      {L"abc5", false, 3.0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(qv::to_utf8(row.text)));
    // One control serves all rows; this puts back the value 3 and empties the lists, so the count
    // below is the row's own.
    Plain(3.0);
    EXPECT_EQ(TypeAndLeave(row.text), row.accepted ? TRUE : FALSE);
    EXPECT_EQ(edit_.GetValue(), row.value);
    EXPECT_EQ(parent_.Count(VEN_INVALIDVALUE), row.accepted ? 0u : 1u);
    if (!row.accepted) {
      EXPECT_EQ(edit_.SelectionStart(), 0);  // the whole text selected, the focus kept
      // In an edit control a selection from 0 to -1 reaches to the end of the text.
      EXPECT_EQ(edit_.SelectionEnd(), -1);
      EXPECT_TRUE(edit_.HasFocus());
      EXPECT_EQ(edit_.GetText(), row.text);
    }
  }
}

TEST_F(ValueEditTest, TypedValuesOutsideTheBoundsAreClampedWithoutAMessage) {
  Plain(3.0);
  edit_.SetMax(10.0);
  edit_.SetMin(-2.0);
  EXPECT_TRUE(TypeAndLeave(L"250"));
  EXPECT_EQ(edit_.GetValue(), 10.0);
  EXPECT_EQ(edit_.GetText(), L"10");
  EXPECT_TRUE(TypeAndLeave(L"-7"));
  EXPECT_EQ(edit_.GetValue(), -2.0);
  EXPECT_EQ(parent_.Count(VEN_INVALIDVALUE), 0u);
  // The value goes from 3 to 10 and from 10 to -2. Each clamped entry is reported once as a change
  // and not as an error.
  EXPECT_EQ(parent_.Count(VEN_VALUECHANGED), 2u);
}

TEST_F(ValueEditTest, TheSameValueInAnotherFormIsReprintedWithoutANotification) {
  Plain(3.0);
  // The text parses to the value already held, so only its form is put right.
  EXPECT_TRUE(TypeAndLeave(L"3.000"));
  EXPECT_EQ(edit_.GetText(), L"3");
  EXPECT_TRUE(parent_.codes.empty());
}

TEST_F(ValueEditTest, SetValueNotifiesAndMarksTheTextModifiedUnlessTheValueStaysWithinEpsilon) {
  Plain(3.0);
  edit_.SetValue(4.5);
  ASSERT_EQ(parent_.codes, std::vector<UINT>{VEN_VALUECHANGED});
  EXPECT_EQ(parent_.values.back(), 4.5);
  EXPECT_TRUE(edit_.IsModified());
  EXPECT_EQ(edit_.GetText(), L"4.5");
  edit_.SetModify(FALSE);
  edit_.SetValue(4.5);
  Plain(0.0);
  edit_.SetValue(1e-16);  // within DBL_EPSILON of the value held
  // The difference of 1e-16 is below DBL_EPSILON, about 2.2e-16, so the held value stays exactly 0
  // and does not take the new one.
  EXPECT_EQ(edit_.GetValue(), 0.0);
  EXPECT_TRUE(parent_.codes.empty());
  EXPECT_FALSE(edit_.IsModified());
}

TEST_F(ValueEditTest, BoundsSwapWhenCrossedAndTheStepIsCappedByTheRange) {
  Plain(0.0);
  edit_.SetMax(3.0);
  // A minimum of 5 above the maximum of 3 exchanges the two, which gives the range 3 to 5.
  edit_.SetMin(5.0);
  EXPECT_EQ(edit_.GetMin(), 3.0);
  EXPECT_EQ(edit_.GetMax(), 5.0);
  EXPECT_EQ(edit_.GetValue(), 3.0);  // pulled up to the new minimum, and told
  EXPECT_EQ(parent_.Count(VEN_VALUECHANGED), 1u);
  // The range is now 0 to 10, so a step of 1000 is cut to its width, 10.
  edit_.SetMin(0.0);
  edit_.SetMax(10.0);
  edit_.SetStep(1000.0);
  EXPECT_EQ(edit_.GetStep(), 10.0);
  edit_.SetStep(0.25);
  EXPECT_EQ(edit_.GetStep(), 0.25);
}

TEST_F(ValueEditTest, TheArrowsStepClampAndAreDisabledAtTheBounds) {
  Plain(1.0);
  edit_.SetMin(0.0);
  edit_.SetMax(2.0);
  edit_.SetStep(1.5);
  // 1.0 + 1.5 gives 2.5, which is clamped to 2.0; from there only the way down is open.
  edit_.OnVScroll(SB_LINEUP);
  EXPECT_EQ(edit_.GetValue(), 2.0);
  EXPECT_EQ(edit_.GetArrows(), ESpinArrows::kDownOnly);
  edit_.OnVScroll(SB_LINEDOWN);
  // The first step down goes from 2.0 to 0.5, the second would reach -1.0 and is clamped to 0.
  edit_.OnVScroll(SB_LINEDOWN);
  EXPECT_EQ(edit_.GetValue(), 0.0);
  EXPECT_EQ(edit_.GetArrows(), ESpinArrows::kUpOnly);
  edit_.OnVScroll(5);  // another scroll code: nothing
  EXPECT_EQ(edit_.GetValue(), 0.0);
  edit_.SetValue(1.0);
  EXPECT_EQ(edit_.GetArrows(), ESpinArrows::kBoth);
  edit_.SetReadOnly(TRUE);
  EXPECT_EQ(edit_.GetArrows(), ESpinArrows::kNone);
  EXPECT_TRUE(edit_.Validate());  // a read-only control passes as it is
}

TEST_F(ValueEditTest, SteppingDownFromPointThreeByPointOneThreeTimesEndsAtExactlyZero) {
  Plain(0.3);
  edit_.SetStep(0.1);
  // In binary arithmetic 0.3 less 0.1 three times leaves about -2.8e-17. The control must answer
  // exactly 0, or the field would show that remainder.
  for (int i = 0; i < 3; ++i) edit_.OnVScroll(SB_LINEDOWN);
  EXPECT_EQ(edit_.GetValue(), 0.0);
  EXPECT_EQ(edit_.GetText(), L"0");
  // An arrow commits the typed text first; refused text stops the step.
  edit_.TypeText(L"1 1");
  edit_.OnVScroll(SB_LINEUP);
  EXPECT_EQ(edit_.GetValue(), 0.0);
  EXPECT_EQ(parent_.Count(VEN_INVALIDVALUE), 1u);
}

TEST_F(ValueEditTest, LeavingForCancelCommitsNothingWhileLeavingForAnotherControlDoes) {
  Plain(3.0);
  edit_.TypeText(L"1 2");
  // The second argument is the id of the control that gets the focus. Cancel must work even with
  // invalid text in the field, so nothing is parsed or reported.
  edit_.Send(WM_KILLFOCUS, kCancelControlId);
  EXPECT_TRUE(parent_.codes.empty());
  edit_.Send(WM_KILLFOCUS, 1002);
  EXPECT_EQ(parent_.codes, std::vector<UINT>{VEN_INVALIDVALUE});
  // Refused once, the unchanged text is not reported again.
  edit_.Send(WM_KILLFOCUS, 1002);
  EXPECT_EQ(parent_.codes.size(), 1u);
}

TEST_F(ValueEditTest, EnterKeepsTheFocusInAnInvalidFieldAndMovesItOnFromAValidOne) {
  qv::ui::CControl next(1002, qv::ui::ControlKind::kEdit, kPlace);
  Plain(3.0);
  edit_.Send(WM_SETFOCUS);
  edit_.TypeText(L"2 2");
  // TRUE means that the key was consumed: the refused text holds the focus and the key goes no
  // further.
  EXPECT_TRUE(edit_.PreTranslateMessage(WM_KEYDOWN, VK_RETURN, &next));
  EXPECT_TRUE(edit_.HasFocus());
  EXPECT_FALSE(next.HasFocus());
  edit_.TypeText(L"8");
  // The value is committed and the focus moves on, yet the answer is FALSE, as for a key that the
  // control does not handle.
  EXPECT_FALSE(edit_.PreTranslateMessage(WM_KEYDOWN, VK_RETURN, &next));
  EXPECT_EQ(edit_.GetValue(), 8.0);
  EXPECT_FALSE(edit_.HasFocus());
  EXPECT_TRUE(next.HasFocus());
  EXPECT_FALSE(edit_.PreTranslateMessage(WM_KEYDOWN, 0x41, &next));  // other keys pass
}

TEST_F(ValueEditTest, AParentThatAcceptsTheRefusalGetsTheValueBackInTheText) {
  Plain(3.0);
  parent_.accept = 1;
  // The parent is still asked once. Its acceptance turns the refusal into a pass, the typed text
  // is dropped and the held 3 is printed again.
  EXPECT_TRUE(TypeAndLeave(L"4 4"));
  EXPECT_EQ(edit_.GetText(), L"3");
  EXPECT_EQ(edit_.GetValue(), 3.0);
  EXPECT_EQ(parent_.Count(VEN_INVALIDVALUE), 1u);
}

TEST_F(ValueEditTest, CommitIfModifiedCommitsOnlyEditedTextAndClearsTheFlag) {
  Plain(3.0);
  // Text that was not edited passes without being committed, so the parent hears nothing.
  EXPECT_TRUE(edit_.CommitIfModified());
  EXPECT_TRUE(parent_.codes.empty());
  edit_.TypeText(L"6");
  EXPECT_TRUE(edit_.CommitIfModified());
  EXPECT_EQ(edit_.GetValue(), 6.0);
  EXPECT_FALSE(edit_.IsModified());
  edit_.TypeText(L"6 6");
  EXPECT_FALSE(edit_.CommitIfModified());
}

TEST_F(ValueEditTest, DigitsOnlyModeTakesOnlyDigits) {
  Plain(0.0);
  edit_.SetDigitsOnly(TRUE);
  EXPECT_NE(edit_.GetStyle() & ES_NUMBER, 0u);
  // The letter and the decimal point are dropped and the remaining digits close up, so the result
  // is 125 and not 12.5.
  edit_.TypeText(L"1a2.5");
  EXPECT_EQ(edit_.GetText(), L"125");
  EXPECT_TRUE(edit_.Validate());
  EXPECT_EQ(edit_.GetValue(), 125.0);
  edit_.SetDigitsOnly(FALSE);
  EXPECT_EQ(edit_.GetStyle() & ES_NUMBER, 0u);
}

// With the document's units: lengths in millimetres (the fixture's
// project), values held in metres.
class ValueEditUnitsTest : public qvtest::DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    doc_ = MakeDoc();
    doc_->SetProject(MakeProject());
    edit_.PreSubclassWindow(parent_.window);
  }
  // The control receives a plain IUnknown and has to find the document's interface by itself.
  IUnknown* Unknown() { return static_cast<IPostDoc*>(doc_); }

  SParent parent_;
  CValueEdit edit_{1001, kPlace};
};

TEST_F(ValueEditUnitsTest, ValuesArePrintedAndParsedInTheProjectsUnitAndStepByItsLastDecimal) {
  edit_.SetValue(0.005);  // before the units: nothing printed, nobody told
  EXPECT_EQ(edit_.GetText(), L"");
  ASSERT_TRUE(edit_.SetUnits(Unknown(), 10));
  EXPECT_TRUE(edit_.IsEnabled());
  // The 0.005 m set before the units was kept and is printed now, as 5 mm.
  EXPECT_EQ(edit_.GetText(), L"5");
  EXPECT_DOUBLE_EQ(edit_.GetStep(), 1e-5);  // 0.01 mm
  edit_.TypeText(L"7");
  EXPECT_TRUE(edit_.Validate());
  EXPECT_DOUBLE_EQ(edit_.GetValue(), 0.007);
  // With a null document `12 mm` is accepted; here the text goes to the project's parser, which
  // takes no unit after the number.
  edit_.TypeText(L"7 mm");
  EXPECT_FALSE(edit_.Validate());  // the project's parser refuses it
  EXPECT_DOUBLE_EQ(edit_.GetValue(), 0.007);
  ASSERT_EQ(parent_.codes, (std::vector<UINT>{VEN_VALUECHANGED, VEN_INVALIDVALUE}));
}

TEST_F(ValueEditUnitsTest, CountsStepByOneMillionth) {
  ASSERT_TRUE(edit_.SetUnits(Unknown(), 42));
  EXPECT_EQ(edit_.GetStep(), 1e-6);
}

TEST_F(ValueEditUnitsTest, AnObjectWithoutThePostDocumentInterfaceLeavesTheControlUnusable) {
  qvtest::FakeConfiguration notADocument;
  EXPECT_FALSE(edit_.SetUnits(static_cast<IUnknown*>(&notADocument), 10));
  EXPECT_FALSE(edit_.IsEnabled());
  // Without a document neither direction of the exchange between text and value can work.
  EXPECT_FALSE(edit_.SyncText(FALSE));
  edit_.TypeText(L"5");
  EXPECT_FALSE(edit_.SyncText(TRUE));
  EXPECT_TRUE(edit_.Validate());  // disabled: passes as it is
  // The refused object must be left with the one reference it started with.
  EXPECT_EQ(notADocument.refs, 1u);
}

TEST_F(ValueEditUnitsTest, TheControlHoldsOneReferenceOfTheDocumentAndReleasesIt) {
  // AddRef returns the raised count, so one less is the count before the call; the Release that
  // follows each such reading restores it.
  const ULONG before = doc_->AddRef() - 1;
  doc_->Release();
  {
    CValueEdit edit(1003, kPlace);
    edit.PreSubclassWindow(parent_.window);
    ASSERT_TRUE(edit.SetUnits(Unknown(), 10));
    EXPECT_EQ(doc_->AddRef() - 1, before + 1);
    doc_->Release();
    ASSERT_TRUE(edit.SetUnits(nullptr, 42));  // replaced: released
    EXPECT_EQ(doc_->AddRef() - 1, before);
    doc_->Release();
    // A reference is taken again so that the end of the block tests the release by the destructor.
    ASSERT_TRUE(edit.SetUnits(Unknown(), 10));
  }
  EXPECT_EQ(doc_->AddRef() - 1, before);
  doc_->Release();
}

}  // namespace
