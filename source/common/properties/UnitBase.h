// Values in the project's units. The solver does not link the unit
// library: CUnitBase loads "unitconv" from the bin folder at run time and
// keeps its functions; CUnitSettings holds the project's unit choice for
// each of 100 quantity slots, including user-defined units given by a pair
// of conversion formulas in the formula language, whose argument is
// "{SI}" (conversion from SI) or "{Unit}" (conversion to SI).
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/wintypes.h"

struct IQVProject;
struct STok;

// Quantity slots of the unit settings.
inline constexpr int32_t UNIT_SLOTS = 100;
// The unit code of a user-defined unit.
inline constexpr int32_t UNIT_USER_DEFINED = 9999;

// Error codes of the binding.
enum : int32_t {
  UNITBASE_OK = 0,
  UNITBASE_NO_SI2UNIT = 2,
  UNITBASE_NO_UNIT2SI = 3,
  UNITBASE_NO_RATIO = 5,
  UNITBASE_NO_NAME = 6,
};

class CUnitBase {
 public:
  CUnitBase();
  virtual ~CUnitBase();
  CUnitBase(const CUnitBase&) = delete;
  CUnitBase& operator=(const CUnitBase&) = delete;

  void ReportError(const char* file, int line) const;

  uint8_t loaded = 0;
  int32_t errorCode = UNITBASE_OK;
  HMODULE library = nullptr;
  std::string path;
  double (*si2unit)(double, int32_t) = nullptr;
  double (*si2unitRatio)(double, int32_t) = nullptr;
  double (*unit2si)(double, int32_t) = nullptr;
  std::wstring (*unit_name2)(int32_t) = nullptr;
  int (*stadvscanf)(const WCHAR*, int32_t, double*) = nullptr;
  std::wstring (*print_sc)(double, int32_t, int32_t) = nullptr;
  std::wstring (*print_sc3)(double, int32_t, int32_t, int32_t) = nullptr;

 private:
  bool Bind();
};

class CUnitSettings {
 public:
  CUnitSettings();
  virtual ~CUnitSettings();
  CUnitSettings(const CUnitSettings&) = delete;
  CUnitSettings& operator=(const CUnitSettings&) = delete;

  int32_t LoadFromProject(IQVProject* project);
  int32_t SiToUnit(int32_t slot, double* value);
  int32_t UnitToSi(int32_t slot, double* value);
  int32_t FormatValue(int32_t slot, double siValue, std::wstring* out);
  int32_t FormatUnitValue(int32_t slot, double value, std::wstring* out);

  int32_t code[UNIT_SLOTS] = {};
  int32_t digits[UNIT_SLOTS] = {};
  STok* siToUnitFormula[UNIT_SLOTS] = {};
  STok* unitToSiFormula[UNIT_SLOTS] = {};
  int32_t compiled[UNIT_SLOTS] = {};
  std::wstring unitName[UNIT_SLOTS];
  std::wstring siToUnitText[UNIT_SLOTS];
  std::wstring unitToSiText[UNIT_SLOTS];
  CUnitBase* binding = nullptr;

 private:
  void Compile(int32_t slot);
  int32_t Convert(int32_t slot, double* value, bool toUnit);
  void ReleaseFormulas();
};

// The run's unit settings, through which the solver converts values between
// SI and the user's units; set by the model intake, null before.
extern CUnitSettings* SolverUnitSettings;

// A process without a run's unit settings (the results library) converts
// through its own rule: the value of unit kind `kind` converted in place
// from SI to the user's unit (toUnit) or back; false when the kind has no
// conversion. Null until the process sets one.
using UnitKindConversion = bool (*)(int32_t kind, double* value, bool toUnit);
extern UnitKindConversion ProcessUnitConversion;

// The SI value in the user's unit of a unit kind (0..99), and back, through
// the run's unit settings, or where there are none the process's own
// conversion. On failure (no settings, a kind out of range, a unit the base
// refuses) they return the value as it was; SiToUnit also logs "ERROR
// Can't SiToUnit %g %d".
double SiToUnit(double value, int32_t kind);
double UnitToSi(double value, int32_t kind);
