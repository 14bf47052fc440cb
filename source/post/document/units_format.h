// Units and number formats of the post document. Values inside the
// post-processor are SI; they are shown and typed in the unit the project
// uses for the value's category (a quantity slot of the project, 10 being
// length). The unit functions ask the project (IQVProject); the post
// document's unit slots call them with its project.
//
// The step functions pick simple numbers for scales, rulers and default
// sizes. They are defined for values above 0; here 0 gives 0, a negative
// value gives the negated answer for its magnitude, and a value that is not
// finite comes back unchanged, so that no input loops forever.
#pragma once

#include <cstdint>
#include <string>

struct IQVProject;

// Category of lengths, and the category whose step is fixed at 1e-6.
inline constexpr int32_t kUnitCategoryLength = 10;
inline constexpr int32_t kUnitCategoryFixedStep = 42;

// v truncated to its first significant digit (0.0347 gives 0.03, 4980
// gives 4000, 10 gives 10).
double RoundToLeadingDigit(double v);
// A power of ten that divides v into between 4 and 40 steps.
double ChooseTickStep(double v);
// A step of 1, 2 or 5 times a power of ten that divides v into about k
// parts (k below 1 counts as 1).
double ChooseStep(double v, int32_t k);
// The bin (0 to n) of `value` when [minimum, maximum] is cut into n equal
// bins: n at or above the maximum, 0 at or below the minimum and for a
// range of (nearly) zero width. A value that is not a number gives 0.
int32_t BinIndex(double minimum, double maximum, double value, int32_t n);

// The project's value of an SI value, and back (project slots 171, 174).
// Without a project, or when the project refuses, the value is unchanged.
double UnitFromSI(IQVProject* project, double value, int32_t category);
double UnitToSI(IQVProject* project, double value, int32_t category);
// The number of decimals the project shows for the category (slot 175);
// 0 when the project gives none.
int32_t UnitPrecision(IQVProject* project, int32_t category);
// The unit's name (slot 178); empty when the project gives none.
std::wstring UnitName(IQVProject* project, int32_t category);

// The text of an SI value: the project's own text (slot 172) when
// byProject is set, else the value in the project's unit with "%lg" (six
// significant digits, trailing zeros dropped).
std::wstring FormatUnitValue(IQVProject* project, double siValue, int32_t category, bool byProject);
// The text of a difference of values: the offset between the units
// cancels (10 K is 10 in degrees Celsius), nine significant digits, and
// with withUnit one blank and the unit's name.
std::wstring FormatUnitDifference(IQVProject* project, double siValue, int32_t category, bool withUnit);
// The SI value of a typed text (slot 170); false when the project cannot
// parse it (or there is no project), *siValue then untouched.
bool ParseUnitValue(IQVProject* project, const std::wstring& text, int32_t category, double* siValue);

// The SI size of one unit in the last displayed decimal, measured from
// the unit's zero; 1e-6 for category 42 whatever the project says.
double UnitStep(IQVProject* project, int32_t category);
// A step of 1, 2 or 5 times a power of ten in the project's length unit
// that divides the SI length v into about k parts, in SI.
double ChooseLengthStep(IQVProject* project, double v, int32_t k);
