// The command line of `tevlor`: the verbs, their usage texts, the exit
// codes every verb shares, and the parsing of a verb's arguments into its
// operands and options, with the reason when they are wrong.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "host/addin/closest_names.h"

namespace tevlor {

// The exit codes of every verb.
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;  // the run failed or was stopped; a point without a value
inline constexpr int kExitUsage = 2;   // bad usage or unreadable input

struct SOption {
  const char* name;      // "--json"
  bool takesValue;
  bool repeatable;
};

struct SVerb {
  const char* name;
  const char* operand;   // "PROJECT_FOLDER", "FILE"
  std::vector<SOption> options;
  const char* synopsis;  // the options part of the usage line
  const char* summary;   // one line for the command's help
  const char* details;   // the verb's own help, after its usage line
};

// The verb of that name, or null.
const SVerb* FindVerb(const std::string& name);

// The command's help: every verb's usage, the exit codes.
void PrintHelp(std::FILE* out);
void PrintVerbHelp(const SVerb& verb, std::FILE* out);
// The product's name, release and solver version.
void PrintVersion(std::FILE* out);

struct SArgs {
  std::string operand;
  std::map<std::string, std::vector<std::string>> options;
  bool help = false;  // --help or -h among the arguments
  bool Has(const std::string& option) const { return options.count(option) != 0; }
  // The option's (last) value, or empty.
  std::string Value(const std::string& option) const;
};

// Parses argv[2..] for the verb; false with the reason in `error`.
bool ParseArgs(const SVerb& verb, int argc, char** argv, SArgs* out, std::string* error);

// Prints "tevlor VERB: REASON", the verb's usage line and where to find
// more to stderr; returns kExitUsage.
int UsageError(const SVerb& verb, const std::string& reason);

// ---- values of options ----
// Numbers are read whole: the whole text is one number, finite, a count
// has no fraction and never wraps; a value beyond a limit is refused, not
// clamped.

// "X,Y,Z" with three finite numbers.
bool ParsePoint(const std::string& text, std::array<double, 3>* p);
// One finite number, the whole text.
bool ParseNumber(const std::string& text, double* out);
// Exactly n finite numbers separated by commas.
bool ParseList(const std::string& text, size_t n, double* out);
// A whole number (digits with an optional sign) from lowest to highest.
bool ParseWhole(const std::string& text, int64_t lowest, int64_t highest, int64_t* out);
// "XMIN,XMAX,YMIN,YMAX,ZMIN,ZMAX", each minimum not above its maximum.
bool ParseBox(const std::string& text, double box[6]);
// "AXIS=V" with x, y or z (0, 1, 2) and a finite V.
bool ParsePlane(const std::string& text, int* axis, double* value);

// The limits of a real option's value.
struct SRealLimits {
  double lowest = -std::numeric_limits<double>::infinity();
  double highest = std::numeric_limits<double>::infinity();
  bool aboveLowest = false;  // the lowest itself is refused
};
inline constexpr SRealLimits kAnyNumber{};
inline constexpr SRealLimits kAboveZero{0.0, std::numeric_limits<double>::infinity(), true};
inline constexpr SRealLimits kZeroOrMore{0.0, std::numeric_limits<double>::infinity(), false};

// The readers of an option's value: true when the option is not given (the
// default stays) or its value fits, else false with the reason, which
// names the option, what it takes and the text given.
bool ReadWhole(const SArgs& args, const char* option, int64_t lowest, int64_t highest, int32_t* out,
               std::string* reason);
bool ReadReal(const SArgs& args, const char* option, const SRealLimits& limits, double* out, std::string* reason);
// Every value of a (repeatable) point option, appended.
bool ReadPoints(const SArgs& args, const char* option, std::vector<std::array<double, 3>>* out, std::string* reason);
bool ReadPoint(const SArgs& args, const char* option, std::array<double, 3>* out, std::string* reason);
bool ReadBox(const SArgs& args, const char* option, double box[6], std::string* reason);
bool ReadPlane(const SArgs& args, const char* option, int* axis, double* value, std::string* reason);
// "MIN,MAX" with MIN below MAX (or not above it when `equalAllowed`).
bool ReadRange(const SArgs& args, const char* option, bool equalAllowed, double range[2], std::string* reason);
// "WxH" in pixels, each side within its limits.
struct SSizeLimits {
  int32_t minWidth, minHeight, maxWidth, maxHeight;
};
bool ReadSize(const SArgs& args, const char* option, const SSizeLimits& limits, int32_t* width, int32_t* height,
              std::string* reason);

// A kind of file a verb writes: its extension and what it is ("TIFF").
struct SFileKind {
  const char* extension;  // ".tif"
  const char* name;
};
// The path of an output option whose extension is one of `kinds`; false
// with the reason naming them ("TIFF (.tif) or BMP (.bmp)").
bool ReadOutput(const SArgs& args, const char* option, const std::vector<SFileKind>& kinds, std::string* path,
                std::string* reason);

// ---- names and ids ----

using qvhost::ClosestNames;
// "unknown parameter "NAME" (the closest names: "A", "B", "C")" from the
// parameter catalogue's full and short names.
std::string UnknownParameter(const std::string& name);

// What a results or mesh file holds that arguments name by number.
struct SFileIds {
  int32_t cells = 0;
  int32_t wallFaces = 0;
  std::vector<int32_t> modelFaces;  // the model faces its walls lie on, ascending
};
// Read with the system's reader; false when the file cannot be read.
bool ReadFileIds(const std::string& path, SFileIds* out);
// "0-3, 7, 9" for ascending ids; "none" for no id.
std::string IdRanges(const std::vector<int32_t>& ids);

}  // namespace tevlor
