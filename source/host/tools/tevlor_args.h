// The command line of `tevlor`: the verbs, their usage texts, the exit
// codes every verb shares, and the parsing of a verb's arguments into its
// operands and options, with the reason when they are wrong.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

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

}  // namespace tevlor
