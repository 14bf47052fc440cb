// The integrate command of `tevlor` (see integrate.h).
//
// The table goes to a file of a private temporary folder, which the
// library writes and the command prints and removes. What the library
// reports on its standard output while it works goes to standard error, so
// that standard output holds the table alone. Without --box the view
// covers the whole domain.
#include "host/tools/integrate.h"

#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/tools/results_client.h"
#include "platform/win/wtext.h"
#include "viewer/fieldviewer_api.h"

namespace {

namespace fs = std::filesystem;

using PFN_set_FILE_Name = const char16_t* (*)(int32_t, const char16_t*);

// v_flt_arr positions of the view box, in the order of a box.
constexpr int32_t kViewBox[6] = {10, 11, 12, 13, 15, 16};

// What the --table text asks of the library. Integrate sends action to position 0 of v_int_arr and
// loads to position 75, and it uses the parameter for action 8 alone.
struct STable {
  int32_t action = 0;
  int32_t loads = 0;         // v_int_arr[75] of action 9
  std::u16string parameter;  // action 8: the parameter made current
};

// Expects a freshly made STable, because a branch writes just the fields its table needs:
// "integrals" sets the action and leaves loads at 0. On false the reason is in error, and
// Integrate shows it as a usage error.
bool ParseTable(const std::string& text, STable* out, std::string* error) {
  if (text == "integrals") {
    out->action = 4;
  } else if (text == "wall-loads" || text == "ssm") {
    out->action = 9;
    out->loads = text == "ssm" ? 1 : 0;
  } else if (text.rfind("wall=", 0) == 0) {
    // The 5 is the length of "wall=", so "wall=Pressure" looks up "Pressure".
    const SFparDesc* row = tevlor::FindParameter(text.substr(5));
    if (row == nullptr) {
      *error = "unknown parameter \"" + text.substr(5) + "\"";
      return false;
    }
    out->action = 8;
    out->parameter = qv::to_utf16(std::wstring(row->guid));
  } else {
    *error = "--table takes integrals, wall-loads, ssm or wall=NAME, not \"" + text + "\"";
    return false;
  }
  return true;
}

// Reads six numbers parted by commas, such as "0,1,0,1,0,2". A failure can leave the box partly
// overwritten, so the caller must not use it after false.
bool ParseBox(const std::string& text, std::array<double, 6>* box) {
  const char* at = text.c_str();
  for (int i = 0; i < 6; ++i) {
    char* end = nullptr;
    (*box)[size_t(i)] = std::strtod(at, &end);
    // strtod leaves end at the start when it finds no number, and it accepts "inf" and "nan",
    // hence the first two tests. The third wants a comma after the first five numbers and the end
    // of the text after the sixth: "1,2,3" fails at i = 2, where the text ends instead.
    if (end == at || !std::isfinite((*box)[size_t(i)]) || *end != (i < 5 ? ',' : '\0')) return false;
    at = end + 1;
  }
  return true;
}

// The newest results file of the folder, or empty.
std::string NewestResults(const fs::path& folder) {
  std::error_code error;
  fs::path best;
  fs::file_time_type newest{};
  // With the error code a folder that cannot be opened gives an empty loop rather than an
  // exception, and the result is then the empty string.
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (!entry.is_regular_file(error) || entry.path().extension() != ".fld") continue;
    const auto time = entry.last_write_time(error);
    // The first file is taken whatever its time, as newest holds no real time yet. With equal
    // times the file met first stays.
    if (best.empty() || time > newest) best = entry.path(), newest = time;
  }
  return best.string();
}

// Runs the action with the library's standard output on standard error.
int32_t QuietMakeImage(PFN_MakeImage make) {
  // Text already buffered belongs to the real standard output, so it must leave before descriptor
  // 1 is switched.
  std::fflush(stdout);
  const int saved = dup(1);
  dup2(2, 1);
  const int32_t result = make();
  // What the action left in the stdout buffer has to go out while descriptor 1 still points at
  // standard error; flushed later, it would mix with the table.
  std::fflush(stdout);
  if (saved >= 0) {
    dup2(saved, 1);
    // dup2 gave descriptor 1 its own copy, so the saved one would otherwise leak.
    close(saved);
  }
  return result;
}

}  // namespace

// Checks the arguments, then the folder and results file, then the library and its exports, so
// that a wrong call ends before anything is loaded. Settings go in by array position before the
// action runs, and the table comes back through a file.
int Integrate(const tevlor::SVerb& verb, const tevlor::SArgs& args) {
  if (!args.Has("--table")) {
    std::fputs("tevlor integrate: the surface and volume parameters are not available in this build; "
               "--table gives the tables\n", stderr);
    return tevlor::kExitFailed;
  }
  STable table;
  std::string reason;
  if (!ParseTable(args.Value("--table"), &table, &reason)) return tevlor::UsageError(verb, reason);
  // These bounds stand for the whole domain when --box is absent. ParseBox replaces all six on
  // success.
  std::array<double, 6> box = {-1e30, 1e30, -1e30, 1e30, -1e30, 1e30};
  if (args.Has("--box") && !ParseBox(args.Value("--box"), &box))
    return tevlor::UsageError(verb, "--box takes XMIN,XMAX,YMIN,YMAX,ZMIN,ZMAX");
  std::error_code error;
  const fs::path folder = fs::absolute(args.operand, error);
  if (error || !fs::is_directory(folder, error)) {
    std::fprintf(stderr, "tevlor: no project folder %s\n", args.operand.c_str());
    return tevlor::kExitUsage;
  }
  // A relative --results path is taken from the working directory, not from the project folder.
  const std::string results = args.Has("--results") ? fs::absolute(args.Value("--results"), error).string()
                                                    : NewestResults(folder);
  if (results.empty() || !fs::is_regular_file(results, error)) {
    std::fprintf(stderr, "tevlor: no results file in %s\n", args.operand.c_str());
    return tevlor::kExitUsage;
  }
  tevlor::CResultsLibrary library;
  if (!tevlor::LibraryBound(library.Bind())) return tevlor::kExitFailed;
  if (!library.Load(results)) {
    std::fprintf(stderr, "tevlor: cannot load %s\n", results.c_str());
    return tevlor::kExitUsage;
  }
  auto set_int = library.Find<PFN_set_v_int_arr>("set_v_int_arr");
  auto set_flt = library.Find<PFN_set_v_flt_arr>("set_v_flt_arr");
  auto set_name = library.Find<PFN_set_FILE_Name>("set_FILE_Name");
  auto make = library.Find<PFN_MakeImage>("MakeImage");
  auto set_current = library.Find<PFN_SetCurPar>("SetCurPar");
  // All five exports are checked before the first is called, even SetCurPar, which action 8 alone
  // uses.
  if (!set_int || !set_flt || !set_name || !make || !set_current) {
    std::fputs("tevlor: the results library lacks the table exports\n", stderr);
    return tevlor::kExitFailed;
  }
  std::string pattern = (fs::temp_directory_path() / "tvitXXXXXX").string();
  // mkdtemp writes the final name over the X letters in place, so pattern names the real folder
  // only after this call.
  if (mkdtemp(pattern.data()) == nullptr) {
    std::fputs("tevlor: no temporary folder for the table\n", stderr);
    return tevlor::kExitFailed;
  }
  const fs::path scratch = pattern;
  const std::string path = (scratch / "table.txt").string();
  const std::u16string wide = qv::to_utf16(qv::from_utf8(path));
  set_int(106, 1);
  set_name(1, wide.c_str());
  set_int(0, table.action);
  set_int(14, 1);
  set_int(75, table.loads);
  // Box entry i goes to position kViewBox[i]: YMAX is box[3] and goes to 13, ZMIN is box[4] and
  // goes to 15, as 14 is not part of the box.
  for (int i = 0; i < 6; ++i) set_flt(kViewBox[i], box[size_t(i)]);
  // The action is tested first, so SetCurPar is called for wall=NAME alone. A result other than 1
  // ends the command, and the temporary folder is removed before the return.
  if (table.action == 8 && set_current(table.parameter.c_str(), 0, 0.0, 0.0) != 1) {
    std::fprintf(stderr, "tevlor: the results hold no %s\n", args.Value("--table").c_str());
    fs::remove_all(scratch, error);
    return tevlor::kExitFailed;
  }
  QuietMakeImage(make);
  std::ifstream file(path);
  // Taken right after opening, this tells whether the file exists and can be read. A table file
  // that is empty still counts as written.
  const bool written = file.good();
  // The whole text is held in memory because the folder is deleted before the table is printed.
  const std::string text{std::istreambuf_iterator<char>(file), {}};
  fs::remove_all(scratch, error);
  if (!written) {
    std::fputs("tevlor: the results library wrote no table\n", stderr);
    return tevlor::kExitFailed;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  return tevlor::kExitDone;
}
