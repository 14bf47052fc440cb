// The flow trajectories in `tevlor post` (see post_flowpath_lines.h).
#include "host/cli/post_flowpath_lines.h"

#include <cmath>
#include <filesystem>
#include <fstream>

#include "host/cli/face_seeds.h"
#include "host/cli/post_workbooks.h"
#include "host/cli/results_client.h"
#include "host/cli/tevlor_args.h"
#include "platform/win/wtext.h"
#include "post/document/IPostDoc.h"

namespace tevlor::post {

namespace {

// The largest N that count= takes; a larger one is bad usage.
constexpr int64_t kMaxStarts = 1000000;
constexpr const char* kUsage =
    "OnFlowPathNew name=NAME from=X,Y,Z;... | face=X,Y,Z count=N [style=0..5] "
    "[direction=both|forward|backward] [output=table|text|sheet] [file=FILE] [params=NAME,...]";
// The table's header line, as the drawing writes it.
constexpr const char* kTableHeader =
    "#\tStart Coordinate\t\t\tStoppingReason\tReflectionCount\tLength\tTime\t\tPointCount\tTstep";

std::string At(const SLine& line) { return "line \"" + line.text + "\": "; }

// Splits at the semicolons. For "1,2,3;4,5,6" the pieces start at 0 and 6, and the last end, 11,
// moves start to 12, past the size, which stops the loop. The points are appended, so a second
// from= word adds to the first.
bool ReadPoints(const std::string& text, std::vector<std::array<double, 3>>* points) {
  for (size_t start = 0; start <= text.size();) {
    const size_t end = std::min(text.find(';', start), text.size());
    std::array<double, 3> p{};
    if (!ParsePoint(text.substr(start, end - start), &p)) return false;
    points->push_back(p);
    start = end + 1;
  }
  return !points->empty();
}

bool ReadDirection(const std::string& text, int32_t* direction) {
  // The position is the value handed to the module: both 0, forward 1, backward 2. The default of
  // 1 in SFlowPathArgs relies on this order.
  static const char* const kNames[] = {"both", "forward", "backward"};
  for (int32_t d = 0; d < 3; ++d)
    if (text == kNames[d]) return *direction = d, true;
  return false;
}

// True when the word was known and its value accepted. A known key with a bad value falls through
// to the final false, so it is reported just like an unknown key. `seen` records that count= was
// given, which ParseFlowPathArgs checks against face=.
bool ReadWord(const SWord& w, SFlowPathArgs* a, bool* seen) {
  int64_t value = 0;
  if (!w.keyed) return false;
  if (w.key == "name" && !w.text.empty()) return a->name = w.text, true;
  if (w.key == "from") return ReadPoints(w.text, &a->from);
  if (w.key == "face") return a->fromFace = ParsePoint(w.text, &a->face);
  if (w.key == "count" && ParseWhole(w.text, 1, kMaxStarts, &value)) return a->count = int32_t(value), *seen = true;
  if (w.key == "style" && ParseWhole(w.text, 0, 5, &value)) return a->style = int32_t(value), true;
  if (w.key == "direction") return ReadDirection(w.text, &a->direction);
  if (w.key == "output" && (w.text == "table" || w.text == "text" || w.text == "sheet")) return a->output = w.text, true;
  if (w.key == "file" && !w.text.empty()) return a->file = w.text, true;
  if (w.key == "params" && !w.text.empty()) {
    // The same splitting as in ReadPoints, at commas; an empty piece is kept as an empty name and
    // left for ParameterRows to judge.
    for (size_t start = 0; start <= w.text.size();) {
      const size_t end = std::min(w.text.find(',', start), w.text.size());
      a->params.push_back(w.text.substr(start, end - start));
      start = end + 1;
    }
    return true;
  }
  return false;
}

// The starts of the line: its points, or the face's seeds moved into the
// fluid of the loaded results.
bool Starts(IPostDoc* doc, const SFlowPathCalls& calls, const SFlowPathArgs& a, std::vector<double>* starts,
            std::string* reason, int* code) {
  std::vector<std::array<double, 3>> points = a.from;
  if (a.fromFace) {
    std::vector<SFaceSeed> seeds;
    // The only failure here that counts as bad usage; the others leave `code` at the kExitFailed
    // the caller set.
    if (FaceSeeds(calls.projectFolder, a.face, a.count, &seeds, reason) != EFaceSeeds::kDone) {
      *code = kExitUsage;
      return false;
    }
    double box[6] = {};
    if (calls.domain == nullptr || calls.locate == nullptr || calls.domain(doc, box) == 0) {
      *reason = "no results are loaded to place the face's starts in";
      return false;
    }
    // The box holds a low and a high value per axis. Sides of 3, 4 and 12 sum to 169 here, so the
    // diagonal passed on below is 13.
    double diagonal = 0;
    for (int k = 0; k < 3; ++k) diagonal += (box[2 * k + 1] - box[2 * k]) * (box[2 * k + 1] - box[2 * k]);
    const PointLocator where = [&](const double* point, double* cell) { return calls.locate(doc, point, cell); };
    points = SeedsInFluid(seeds, where, std::sqrt(diagonal));
    if (points.empty()) {
      *reason = "no seed of the face lies in the fluid";
      return false;
    }
  }
  // Flattened to x, y, z in a row, which is why the request's count is the size divided by 3.
  for (const auto& p : points) starts->insert(starts->end(), p.begin(), p.end());
  return true;
}

// Binary mode keeps the carriage return and getline drops only the line feed, so the header has to
// end in both. Only this first line is compared, not the rows after it.
bool TableWritten(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string header;
  return in && std::getline(in, header) && header == std::string(kTableHeader) + "\r";
}

}  // namespace

bool ParseFlowPathArgs(const SLine& line, SFlowPathArgs* out, std::string* reason) {
  SFlowPathArgs a;
  bool countSeen = false;
  for (const SWord& w : line.args) {
    if (ReadWord(w, &a, &countSeen)) continue;
    *reason = At(line) + "the line's form is " + kUsage + ", not \"" + (w.keyed ? w.key + "=" + w.text : w.text) +
              "\"";
    return false;
  }
  // The first unmet need is the one reported. The from/face test is true when both are given or
  // neither is: with no points and no face it compares true with true, with both it compares false
  // with false. The count test refuses face= without count= and count= without face=.
  std::string missing;
  if (a.name.empty()) missing = "name=NAME";
  else if (a.from.empty() == !a.fromFace) missing = "from=X,Y,Z;... or face=X,Y,Z (one of them)";
  else if (a.fromFace != countSeen) missing = "count=N with face=, and only with it";
  else if (a.output != "table" && a.file.empty()) missing = "file=FILE for output=" + a.output;
  if (!missing.empty()) {
    *reason = At(line) + "the line needs " + missing + " (" + kUsage + ")";
    return false;
  }
  *out = a;
  return true;
}

int RunFlowPathLine(IPostDoc* doc, const SFlowPathCalls& calls, const FlowPathEditor& editor, const SLine& line,
                    SLineReport* report, std::string* reason) {
  const std::string at = At(line);
  SFlowPathArgs a;
  if (!ParseFlowPathArgs(line, &a, reason)) return kExitUsage;
  // Checked after the words, so bad usage is reported as such even when no document is open.
  if (doc == nullptr || calls.fill == nullptr || calls.output == nullptr) {
    *reason = at + "no active post document";
    return kExitFailed;
  }
  std::vector<std::u16string> guids;
  std::vector<const SFparDesc*> rows;
  if (!ParameterRows(a.params, &rows, &guids, reason)) {
    *reason = at + *reason;
    return kExitUsage;
  }
  std::vector<std::wstring> ids;
  for (const std::u16string& g : guids) ids.emplace_back(g.begin(), g.end());
  // The pointers are taken only once `ids` is complete, because a growing vector could move its
  // strings and leave them dangling.
  std::vector<const wchar_t*> idTexts;
  for (const std::wstring& id : ids) idTexts.push_back(id.c_str());
  std::vector<double> starts;
  int code = kExitFailed;
  if (!Starts(doc, calls, a, &starts, reason, &code)) {
    *reason = at + *reason;
    return code;
  }
  const std::wstring name = qv::from_utf8(a.name);
  // The request only points into name, starts, idTexts and ids, so these must stay alive and
  // unchanged until the editor has returned.
  const SPostFlowPathRequest request{name.c_str(),
                                     static_cast<int32_t>(starts.size() / 3),
                                     starts.data(),
                                     a.style,
                                     a.direction,
                                     static_cast<int32_t>(idTexts.size()),
                                     idTexts.empty() ? nullptr : idTexts.data()};
  // The editor calls this back with its document and feature. The lambda holds references to
  // locals of this function, so it must not be kept beyond the call. For `fill`, 0 means success;
  // otherwise its message becomes the reason.
  const SFlowPathEditorResult made = editor([&](IPostDoc* d, IUnknown* feature, std::string* why) {
    wchar_t message[256] = {};
    if (calls.fill(d, feature, &request, message, 256) == 0) return true;
    *why = qv::to_utf8(message);
    return false;
  });
  // Filled in before the checks, so a failed line still shows how far the editor got.
  report->out["feature"] = made.feature;
  report->out["key"] = made.key;
  report->out["starts"] = request.count;
  report->out["committed"] = made.committed;
  report->out["built"] = made.built;
  if (!made.opened || !made.committed || !made.built) {
    // Picks the earliest step that failed, as a plot that was not committed cannot be blamed on
    // the build.
    const char* what = !made.opened      ? "the trajectories command opened no editor for the answers"
                       : !made.committed ? "the editor did not commit the trajectories"
                                         : "the trajectories were not built (the journal says why)";
    *reason = at + what + (made.reason.empty() ? "" : ": " + made.reason);
    return kExitFailed;
  }
  // The table is checked for every output, since showing the plot writes it whatever output= says.
  const std::string table = Absolute(calls.projectFolder, a.name + ".txt");
  report->out["table"] = table;
  if (!TableWritten(table)) {
    *reason = at + "Can't write " + table;
    return kExitFailed;
  }
  if (a.output == "table") return kExitDone;
  const std::string file = Absolute(calls.projectFolder, a.file);
  report->out["file"] = file;
  const std::wstring key = qv::from_utf8(made.key);
  if (a.output == "text") {
    // Unlike `fill`, `output` answers 1 for success. The 3 asks for the text file, the 2 further
    // down for the workbook.
    if (calls.output(doc, key.c_str(), 3, qv::from_utf8(file).c_str()) == 1) return kExitDone;
    *reason = at + "Can't write " + file;
    return kExitFailed;
  }
  // Counted before the output call adds a workbook, so that SaveNewWorkbook has the earlier number
  // to go by.
  const int32_t books = CWorkbookList().Count();
  // No file name is passed in this mode; the workbook is saved to `file` by SaveNewWorkbook, whose
  // exit code becomes the line's.
  if (calls.output(doc, key.c_str(), 2, L"") != 1) {
    *reason = at + "the trajectories' workbook was not written";
    return kExitFailed;
  }
  return SaveNewWorkbook(books, file, at, reason);
}

}  // namespace tevlor::post
