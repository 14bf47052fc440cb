/*
 * Maps each numbered options row onto one 32-bit settings word and converts between that word and
 * what the user sees. Row finds the table entry, and Word turns its block and index into a
 * reference, so reads and writes share one path. A typed number goes through StoreEntered:
 * whole-number conversion, PassRule, then encoding by kind. Choices and colours go through
 * StoreWord without a rule, and ShownValue does the decoding. Paired rows read their partner from
 * the same settings, so the outcome of an entry depends on what was stored before it.
 */
#include "post/dialogs/PalOptionsRows.h"

#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include "post/plots/CQVPostViewSettings.h"

namespace paloptions {

namespace {

using K = ERowKind;
using R = ERowRule;

// Stands for an absent field. Word answers it with a scratch zero, so no null test is needed for
// it.
constexpr SField kNoField{};
// These short helpers pair a block with a word index. The index must lie inside that block's
// words, because Word does not check it.
constexpr SField D(uint8_t w) { return {EBlock::kDisplayOptions, w}; }
constexpr SField F1(uint8_t w) { return {EBlock::kFirstFont, w}; }
constexpr SField F2(uint8_t w) { return {EBlock::kSecondFont, w}; }
constexpr SField O(uint8_t w) { return {EBlock::kOptionBlock, w}; }
constexpr SField B(uint8_t w) { return {EBlock::kDisplayBlock, w}; }
constexpr SField V(uint8_t w) { return {EBlock::kViewOptions, w}; }
// The lighting switch is a single member and not a word array, so its index is not used.
constexpr SField kLightingField{EBlock::kLighting, 0};

// A row without rule, partner or bounds.
constexpr SRow Plain(int16_t level, int16_t caption, SField field, ERowKind kind) {
  return {level, caption, field, kind, R::kNone, kNoField, kNoField, 0, 0};
}
constexpr SRow Ruled(int16_t level, int16_t caption, SField field, ERowKind kind, ERowRule rule, int32_t low = 0,
                     int32_t high = 0) {
  // The bounds are read by kClamp and kRange alone; rows with another rule leave them at zero.
  return {level, caption, field, kind, rule, kNoField, kNoField, low, high};
}
constexpr SRow Paired(int16_t level, int16_t caption, SField field, ERowKind kind, ERowRule rule, SField partner,
                      SField step = kNoField) {
  // The step counts only for kBelowPartner and kAbovePartner, so margin pairs leave it out. The
  // two rows of a pair name each other: row 3 edits O(31) against O(32), row 4 edits O(32) against
  // O(31), and both use the step in O(35).
  return {level, caption, field, kind, rule, partner, step, 0, 0};
}

// Rows 1 to 70 in grid order (index 0 stands for row 1).
//                          level caption field   kind             rule
constexpr std::array<SRow, kRowCount> kRows{{
    Plain(0, 325, O(30), K::kYesNo),                                       // 1 ruler
    Plain(1, 380, B(11), K::kPlacement),                                   // 2 placement
    Paired(1, 222, O(31), K::kLength, R::kBelowPartner, O(32), O(35)),     // 3 x min
    Paired(1, 223, O(32), K::kLength, R::kAbovePartner, O(31), O(35)),     // 4 x max
    Paired(1, 225, O(33), K::kLength, R::kBelowPartner, O(34), B(0)),      // 5 y min
    Paired(1, 224, O(34), K::kLength, R::kAbovePartner, O(33), B(0)),      // 6 y max
    Paired(1, 376, B(12), K::kInteger, R::kMarginX, B(13)),                // 7 margin left
    Paired(1, 377, B(13), K::kInteger, R::kMarginX, B(12)),                // 8 margin right
    Paired(1, 378, B(14), K::kInteger, R::kMarginY, B(15)),                // 9 margin bottom
    Paired(1, 379, B(15), K::kInteger, R::kMarginY, B(14)),                // 10 margin top
    Plain(1, 365, B(1), K::kColour),                                       // 11 ruler colour
    Ruled(1, 366, B(2), K::kTransparency, R::kUnitInterval),               // 12
    Ruled(1, 326, O(35), K::kLength, R::kPositive),                        // 13 x step
    Ruled(1, 364, B(0), K::kLength, R::kPositive),                         // 14 y step
    Ruled(1, 383, B(16), K::kInteger, R::kClamp, 3, 1000),                 // 15 x divisions
    Ruled(1, 384, B(17), K::kInteger, R::kClamp, 3, 1000),                 // 16 y divisions
    Plain(1, 328, O(36), K::kOnOff),                                       // 17 ruler grid
    Plain(1, 367, B(3), K::kColour),                                       // 18
    Ruled(1, 368, B(4), K::kTransparency, R::kUnitInterval),               // 19
    Plain(1, 327, O(37), K::kOnOff),                                       // 20 ruler labels
    Plain(1, 369, B(5), K::kColour),                                       // 21
    Ruled(1, 370, B(6), K::kTransparency, R::kUnitInterval),               // 22
    Ruled(1, 371, B(7), K::kNumber, R::kPositive),                         // 23 label height
    Ruled(1, 385, B(18), K::kInteger, R::kClamp, 5, 100),                  // 24 label pixels
    Plain(0, 215, D(0), K::kYesNo),                                        // 25 box
    Plain(1, 216, D(1), K::kYesNo),                                        // 26 frame
    Plain(2, 320, O(5), K::kOnOff),                                        // 27
    Plain(2, 220, D(2), K::kColour),                                       // 28
    Ruled(2, 221, D(3), K::kTransparency, R::kUnitInterval),               // 29
    Plain(1, 217, D(4), K::kYesNo),                                        // 30 grid
    Plain(2, 320, O(6), K::kOnOff),                                        // 31
    Plain(2, 295, D(5), K::kYesNo),                                        // 32 faces
    Plain(2, 296, D(6), K::kYesNo),                                        // 33
    Plain(2, 297, D(7), K::kYesNo),                                        // 34
    Plain(2, 298, D(8), K::kYesNo),                                        // 35
    Plain(2, 299, D(9), K::kYesNo),                                        // 36
    Plain(2, 300, D(10), K::kYesNo),                                       // 37
    Ruled(2, 372, B(8), K::kLength, R::kPositive),                         // 38 grid steps
    Ruled(2, 373, B(9), K::kLength, R::kPositive),                         // 39
    Ruled(2, 374, B(10), K::kLength, R::kPositive),                        // 40
    Plain(2, 220, F1(0), K::kColour),                                      // 41
    Ruled(2, 221, F1(1), K::kTransparency, R::kUnitInterval),              // 42
    Plain(1, 218, F1(2), K::kYesNo),                                       // 43 labels
    Plain(2, 320, O(7), K::kOnOff),                                        // 44
    Ruled(2, 229, F1(5), K::kNumber, R::kPositive),                        // 45
    Plain(2, 220, F1(3), K::kColour),                                      // 46
    Ruled(2, 221, F1(4), K::kTransparency, R::kUnitInterval),              // 47
    Plain(1, 219, F2(0), K::kYesNo),                                       // 48 captions
    Plain(2, 320, O(8), K::kOnOff),                                        // 49
    Ruled(2, 229, F2(3), K::kNumber, R::kPositive),                        // 50
    Plain(2, 220, F2(1), K::kColour),                                      // 51
    Ruled(2, 221, F2(2), K::kTransparency, R::kUnitInterval),              // 52
    Plain(0, 386, B(19), K::kYesNo),                                       // 53 map view
    Ruled(1, 387, B(20), K::kInteger, R::kRange, 10, 10000),               // 54
    Ruled(1, 388, B(21), K::kInteger, R::kRange, 10, 10000),               // 55
    Plain(1, 389, B(22), K::kColour),                                      // 56
    Ruled(1, 390, B(23), K::kTransparency, R::kUnitInterval),              // 57
    Plain(1, 391, B(24), K::kColour),                                      // 58
    Ruled(1, 392, B(25), K::kTransparency, R::kUnitInterval),              // 59
    Plain(1, 393, B(26), K::kColour),                                      // 60
    Ruled(1, 394, B(27), K::kTransparency, R::kUnitInterval),              // 61
    Plain(0, 320, O(0), K::kOnOff),                                        // 62 plots while moving
    Plain(0, 689, kLightingField, K::kOnOff),                              // 63 lighting
    Plain(0, 527, kNoField, K::kHeading),                                  // 64 colour bar
    Ruled(1, 702, V(5), K::kInteger, R::kClamp, 2, 15),                    // 65 font size
    Ruled(1, 376, V(3), K::kInteger, R::kScreenX),                         // 66 left
    Ruled(1, 379, V(4), K::kInteger, R::kScreenY),                         // 67 top
    Plain(1, 389, V(0), K::kColour),                                       // 68 background
    Ruled(1, 390, V(2), K::kBarTransparency, R::kUnitInterval),            // 69
    Plain(1, 369, V(1), K::kColour),                                       // 70 text
}};

// Decides how a word's bits are read and, in PassRule, how a margin's partner is read. A float
// kind left out here would have its bits taken for an integer.
bool IsFloat(ERowKind kind) {
  return kind == K::kLength || kind == K::kNumber || kind == K::kTransparency || kind == K::kBarTransparency;
}

double FieldValue(const CQVPostViewSettings& settings, SField field, bool isFloat) {
  // The bits are reinterpreted, not converted: 0x3F800000 is 1.0 in a float row but 1065353216 in
  // an integer row. Going through int32_t keeps negative integers negative, so 0xFFFFFFFF reads as
  // -1.
  const uint32_t word = Word(settings, field);
  return isFloat ? static_cast<double>(std::bit_cast<float>(word))
                 : static_cast<double>(static_cast<int32_t>(word));
}

// An entry limited to the 32-bit range, then truncated toward zero.
double ToInteger(double value) {
  constexpr double kLow = std::numeric_limits<int32_t>::min();
  constexpr double kHigh = std::numeric_limits<int32_t>::max();
  // Limiting comes first because casting a double outside the int32_t range is undefined. 3e9
  // becomes 2147483647, and -2.7 becomes -2.
  return std::trunc(value < kLow ? kLow : (value > kHigh ? kHigh : value));
}

// The row's rule on `v`; false when it refuses.
bool PassRule(const CQVPostViewSettings& s, const SRow& row, const SEditLimits& limits, double* v) {
  // The value is adjusted in place while the settings are only read, so a refusal leaves them
  // untouched. It is still in the form the user typed, which for a transparency means before the
  // change to opacity.
  const bool isFloat = IsFloat(row.kind);
  switch (row.rule) {
    case R::kNone: return true;
    // With a partner of 10 and a step of 2, an entry of 9 is lowered to 8 and an entry of 5 stays.
    // The step is read at this moment; storing a larger step later does not move the two ends.
    case R::kBelowPartner:
      *v = std::fmin(*v, FieldValue(s, row.partner, true) - FieldValue(s, row.step, true));
      return true;
    // The mirror case: a partner of 10 and a step of 2 raise an entry of 11 to 12.
    case R::kAbovePartner:
      *v = std::fmax(*v, FieldValue(s, row.partner, true) + FieldValue(s, row.step, true));
      return true;
    // A view 800 wide with an opposite margin of 50 caps the entry at 730, which keeps 20 between
    // the margins. The partner is read in this row's own number form, so both rows of a pair must
    // be of matching kinds.
    case R::kMarginX:
    case R::kMarginY: {
      const double size = row.rule == R::kMarginX ? limits.viewWidth : limits.viewHeight;
      *v = std::fmax(*v, 0.0);
      *v = std::fmin(*v, size - FieldValue(s, row.partner, isFloat) - 20.0);
      return true;
    }
    case R::kPositive: return *v > 0.0;
    case R::kUnitInterval: return *v >= 0.0 && *v <= 1.0;
    case R::kClamp: *v = std::fmin(std::fmax(*v, row.low), row.high); return true;
    // Refuses where kClamp would adjust. For 10 to 10000, an entry of 9.9 was already cut to 9 and
    // fails, while 10000.9 passes as 10000.
    case R::kRange: return *v >= row.low && *v <= row.high;
    case R::kScreenX:
    case R::kScreenY: {
      const double size = row.rule == R::kScreenX ? limits.screenWidth : limits.screenHeight;
      *v = std::fmin(std::fmax(*v, 0.0), size);
      return true;
    }
  }
  // Reached only for a rule outside the enumeration, since each case above returns.
  return false;
}

}  // namespace

// Rows count from 1 and the table from 0, so row 70 reads index 69. An invalid row gives the first
// entry and not an error, so a caller that writes must test IsValidRow itself.
const SRow& Row(int32_t row) { return kRows[static_cast<size_t>(IsValidRow(row) ? row - 1 : 0)]; }

bool IsValidRow(int32_t row) { return row >= 1 && row <= kRowCount; }

bool IsChoice(ERowKind kind) { return kind == K::kYesNo || kind == K::kOnOff || kind == K::kPlacement; }

// The kinds left over, lengths, numbers, both transparencies and integers, are the ones
// StoreEntered accepts.
bool StoresNothingOnValidate(ERowKind kind) { return IsChoice(kind) || kind == K::kColour || kind == K::kHeading; }

uint32_t Word(const CQVPostViewSettings& settings, SField field) {
  // The cast picks the non-const overload; without it this function would call itself endlessly.
  // The word is returned by value, so the caller cannot write through it.
  return Word(const_cast<CQVPostViewSettings&>(settings), field);
}

uint32_t& Word(CQVPostViewSettings& s, SField field) {
  static uint32_t none = 0;
  switch (field.block) {
    case EBlock::kDisplayOptions: return s.displayOptions.words[field.word];
    case EBlock::kFirstFont: return s.firstFont.words[field.word];
    case EBlock::kSecondFont: return s.secondFont.words[field.word];
    case EBlock::kOptionBlock: return s.optionBlock.words[field.word];
    case EBlock::kLighting: return reinterpret_cast<uint32_t&>(s.applyLighting);
    case EBlock::kDisplayBlock: return s.displayBlock.words[field.word];
    case EBlock::kViewOptions: return s.viewOptionValues.words[field.word];
    case EBlock::kNone: break;
  }
  // Cleared on each use, so a value written through an earlier kNone reference is not seen by the
  // next read.
  none = 0;
  return none;
}

double ShownValue(const CQVPostViewSettings& settings, int32_t row) {
  const SRow& r = Row(row);
  if (r.kind == K::kHeading) return 0.0;
  // Taken as unsigned, because FieldValue would make a word with its top bit set negative. A
  // double holds any 32-bit value exactly.
  if (r.kind == K::kColour) return static_cast<double>(Word(settings, r.field));
  const double value = FieldValue(settings, r.field, IsFloat(r.kind));
  // An opacity of 0.75 shows as 0.25. kBarTransparency is left as stored, although it shares the
  // unit interval rule.
  return r.kind == K::kTransparency ? 1.0 - value : value;
}

bool StoreEntered(CQVPostViewSettings& settings, int32_t row, double value, const SEditLimits& limits,
                  double* stored) {
  // Needed before Row, which would answer an invalid number with row 1 and let the write land in
  // that row's word.
  if (!IsValidRow(row)) return false;
  const SRow& r = Row(row);
  // NaN is refused here because fmin and fmax return their other operand for it, so a limiting
  // rule would turn it into a bound and store that.
  if (StoresNothingOnValidate(r.kind) || std::isnan(value)) return false;
  // Truncation precedes the rule, so the rule judges the whole number: with a clamp of 3 to 1000,
  // 2.9 becomes 2 and then 3.
  double v = r.kind == K::kInteger ? ToInteger(value) : value;
  if (!PassRule(settings, r, limits, &v)) return false;
  if (r.kind == K::kInteger) {
    // The step through int32_t matters for negative values, since converting a negative double
    // straight to an unsigned type is undefined.
    Word(settings, r.field) = static_cast<uint32_t>(static_cast<int32_t>(v));
  } else {
    // Inverted only after the rule has passed: an entry of 0.25 is stored as opacity 0.75, which
    // ShownValue turns back into 0.25.
    const double field = r.kind == K::kTransparency ? 1.0 - v : v;
    Word(settings, r.field) = std::bit_cast<uint32_t>(static_cast<float>(field));
  }
  // Decoded again from the stored word, not copied from v, so the caller sees limiting and float
  // rounding as the cell will show them. A null pointer skips this.
  if (stored != nullptr) *stored = ShownValue(settings, row);
  return true;
}

void StoreWord(CQVPostViewSettings& settings, int32_t row, uint32_t value) {
  if (!IsValidRow(row)) return;
  const SRow& r = Row(row);
  // Other kinds are ignored silently, so a raw word cannot bypass the rule of a numeric row. The
  // value itself is not checked.
  if (IsChoice(r.kind) || r.kind == K::kColour) Word(settings, r.field) = value;
}

}  // namespace paloptions
