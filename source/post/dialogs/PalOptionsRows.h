// The 70 rows of the options page of the display palette sheet: for each
// row its outline level, caption string, the settings word it edits, how
// the value is shown and entered, and the rule an entered value passes
// before it is stored. The settings record keeps these values as 32-bit
// words of its display blocks (ints and floats by their bit patterns);
// this table is where the words get their names.
#pragma once

#include <cstdint>

class CQVPostViewSettings;

namespace paloptions {

inline constexpr int32_t kRowCount = 70;

// How a row shows and takes its value.
enum class ERowKind : int32_t {
  kYesNo = 0,       // strings 211 (stores 1) and 212
  kOnOff,           // strings 261 (stores 1) and 262
  kPlacement,       // strings 381 (stores 0) and 382 (stores 1)
  kColour,          // COLORREF through the colour dialog
  kLength,          // float, SI length, in the project's length unit
  kNumber,          // float, unit category 42
  kTransparency,    // float opacity; shown and entered as 1 - opacity
  kInteger,         // int, "%d"
  kBarTransparency, // float stored as entered, shown with "%g"
  kHeading,         // no value, not editable
};

// What an entered value must pass.
enum class ERowRule : int32_t {
  kNone = 0,
  kBelowPartner,  // min(v, partner - step)
  kAbovePartner,  // max(v, partner + step)
  kMarginX,       // max(v, 0), then min(v, view width - partner - 20)
  kMarginY,       // the same with the view height
  kPositive,      // v > 0, else refused
  kUnitInterval,  // 0 <= v <= 1, else refused
  kClamp,         // clamped to low .. high
  kRange,         // low <= v <= high, else refused
  kScreenX,       // max(v, 0), then min(v, screen width)
  kScreenY,       // max(v, 0), then min(v, screen height)
};

// The blocks of display words in the settings record.
enum class EBlock : uint8_t {
  kNone = 0,
  kDisplayOptions,  // box, frame, grid and its faces
  kFirstFont,       // box grid colour, box labels
  kSecondFont,      // box captions
  kOptionBlock,     // shown-while-moving flags, ruler range and switches
  kLighting,        // the lighting switch
  kDisplayBlock,    // ruler look, placement, margins, map view
  kViewOptions,     // colour bar
};

struct SField {
  EBlock block = EBlock::kNone;
  uint8_t word = 0;
};

struct SRow {
  int16_t level;
  int16_t caption;  // string resource
  SField field;
  ERowKind kind;
  ERowRule rule;
  SField partner;   // the other end of a range or margin pair
  SField step;      // the step a range end keeps from its partner
  int32_t low;
  int32_t high;
};

// The row `row` (1 .. kRowCount); the row table's first entry otherwise.
const SRow& Row(int32_t row);
bool IsValidRow(int32_t row);
bool IsChoice(ERowKind kind);
// Rows whose validation stores nothing: choices, colours, the heading.
bool StoresNothingOnValidate(ERowKind kind);

// The settings word of a field.
uint32_t& Word(CQVPostViewSettings& settings, SField field);
uint32_t Word(const CQVPostViewSettings& settings, SField field);

// The sizes the rules read: the view's viewport and the screen.
struct SEditLimits {
  int32_t viewWidth = 0;
  int32_t viewHeight = 0;
  int32_t screenWidth = 2000;
  int32_t screenHeight = 2000;
};

// The row's value as the cell shows it, as a number: a float field's
// value (1 - opacity for a transparency), an int field's, a colour's
// COLORREF; 0 for the heading.
double ShownValue(const CQVPostViewSettings& settings, int32_t row);
// An entered number through the row's rule: true when it was stored
// (`*stored` then holds what the cell shows), false when the rule refuses
// it (nothing changes). Integer rows take the entry limited to the 32-bit
// range and truncated toward zero first. Choice, colour and heading rows
// refuse: their values do not come from typed numbers.
bool StoreEntered(CQVPostViewSettings& settings, int32_t row, double value, const SEditLimits& limits,
                  double* stored);
// A choice row's value (0 or 1) or a colour row's COLORREF, stored as is.
void StoreWord(CQVPostViewSettings& settings, int32_t row, uint32_t value);

}  // namespace paloptions
