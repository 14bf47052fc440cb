// The task lines of `tevlor post` (see post_task_lines.h).
#include "host/cli/post_task_lines.h"

#include <array>
#include <charconv>
#include <cmath>
#include <vector>

#include "host/cli/results_client.h"
#include "host/cad/host_document.h"
#include "host/cad/host_entities.h"
#include "host/cad/post_dialogs_server.h"
#include "host/cli/post_workbooks.h"
#include "host/cli/tevlor_args.h"
#include "platform/ui/clipboard.h"
#include "platform/win/wtext.h"
#include "post/document/IPostDoc.h"
#include "post/document/post_task_lines.h"

namespace tevlor::post {

namespace {

std::string At(const SLine& line) { return "line \"" + line.text + "\": "; }
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

struct STaskExport {
  const char* name;
  int32_t kind;
  const char* usage;
};

// The kind decides which words ReadTaskWord accepts, and the usage text is what ParseTaskWords
// puts in its reasons, so a new row also needs its branches there and in the request that
// RunTaskExportLine fills.
constexpr STaskExport kTaskExports[] = {
    {"OnPointValueNew", 6, "OnPointValueNew name=NAME points=X,Y,Z;X,Y,Z... or from=clipboard"},
    {"OnSurfaceParameters", 2, "OnSurfaceParameters name=NAME faces=X,Y,Z;... [params=NAME,...]"},
    {"OnVolumeParameters", 3, "OnVolumeParameters name=NAME bodies=NAME,... [params=NAME,...]"},
};

const STaskExport* TaskExportOf(const std::string& name) {
  for (const STaskExport& e : kTaskExports)
    if (name == e.name) return &e;
  return nullptr;
}

// The number has to fill the whole text: "1.5mm" stops at the "m" and fails. std::from_chars also
// reads "inf" and "nan", which is why the value is tested for being finite afterwards.
bool ReadNumber(const std::string& text, double* value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, *value);
  return error == std::errc() && at == end && std::isfinite(*value);
}

// The loop runs one step past the last character so that the end closes the last part. Empty parts
// are kept: "a,,b" gives "a", "" and "b", and an empty text gives one empty part, so the result is
// never empty.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i)
    if (i == text.size() || text[i] == separator) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  return parts;
}

// "X,Y,Z;X,Y,Z...": false for anything else.
bool ReadTriples(const std::string& text, std::vector<double>* out) {
  // A trailing ';' leaves an empty last triple, which splits into one part instead of three and
  // fails the text. Triples read before a bad one stay in `out`, so its content counts for nothing
  // after false.
  for (const std::string& triple : Split(text, ';')) {
    const std::vector<std::string> parts = Split(triple, ',');
    if (parts.size() != 3) return false;
    for (const std::string& p : parts) {
      double v = 0.0;
      if (!ReadNumber(p, &v)) return false;
      out->push_back(v);
    }
  }
  return !out->empty();
}

// The words of a task export line.
struct STaskWords {
  int32_t kind = 0;
  std::string name;
  std::vector<double> points;  // points (kind 6) or face points (kind 2)
  bool fromClipboard = false;
  std::vector<std::string> bodies;
  std::vector<std::string> params;
};

// Takes one word if it suits the kind. A field that is still empty stands for "not given yet", so
// a repeated word matches no branch and ends at the final false, as an unknown key does.
bool ReadTaskWord(const SWord& w, STaskWords* a) {
  if (!w.keyed) return false;
  if (w.key == "name" && a->name.empty() && !w.text.empty()) return a->name = w.text, true;
  // `points` and `from=clipboard` shut each other out, whichever comes first: each branch tests
  // that the other has not been taken.
  if (a->kind == 6 && w.key == "points" && a->points.empty() && !a->fromClipboard) return ReadTriples(w.text, &a->points);
  if (a->kind == 6 && w.key == "from" && w.text == "clipboard" && a->points.empty()) return a->fromClipboard = true;
  // Face points share the `points` field with kind 6, so the kind has to be consulted before that
  // field is read.
  if (a->kind == 2 && w.key == "faces" && a->points.empty()) return ReadTriples(w.text, &a->points);
  if (a->kind == 3 && w.key == "bodies" && a->bodies.empty()) {
    a->bodies = Split(w.text, ',');
    for (const std::string& b : a->bodies)
      if (b.empty()) return false;
    return true;
  }
  if (a->kind != 6 && w.key == "params" && a->params.empty()) {
    a->params = Split(w.text, ',');
    // Names are looked up here so that an unknown parameter is a usage error before anything is
    // selected or run.
    for (const std::string& p : a->params)
      if (tevlor::FindParameter(p) == nullptr) return false;
    return true;
  }
  return false;
}

bool ParseTaskWords(const SLine& line, const STaskExport& form, STaskWords* out, std::string* reason) {
  // The kind must be set before the first word is read, since ReadTaskWord chooses its branches by
  // it.
  out->kind = form.kind;
  for (const SWord& w : line.args)
    if (!ReadTaskWord(w, out)) {
      *reason = At(line) + "the line's form is " + form.usage + ", not " + Quoted(w.keyed ? w.key + "=" + w.text : w.text);
      return false;
    }
  // One source of places is enough, because ReadTaskWord has already refused those that do not
  // belong to the kind.
  const bool placed = !out->points.empty() || out->fromClipboard || !out->bodies.empty();
  if (out->name.empty() || !placed) {
    *reason = At(line) + "the line's form is " + form.usage;
    return false;
  }
  return true;
}

// The model's faces through the points and the named bodies selected in
// the host document, as the user selects them for the editor.
bool SelectPlaces(qv::host::HostDocument* host, const STaskWords& words, std::string* reason) {
  if (host == nullptr || !host->entities().model()) {
    *reason = "the host document has no model";
    return false;
  }
  qv::host::HostEntities& entities = host->entities();
  // Stays false for the first entity and is true for each later one, so several faces or bodies
  // add up to one selection.
  bool append = false;
  // The kind test sits in the loop condition, so for bodies the loop ends at once. Six numbers
  // give two rounds, at i = 0 and i = 3.
  for (size_t i = 0; words.kind == 2 && i + 2 < words.points.size(); i += 3) {
    double distance = 0.0;
    IDispatch* face = entities.face(entities.model()->NearestFace(&words.points[i], -1, &distance));
    if (face == nullptr || !entities.select(face, append)) {
      *reason = "the model has no face near the point";
      return false;
    }
    append = true;
  }
  for (const std::string& name : words.bodies) {
    IDispatch* body = entities.body(entities.model()->BodyIndexOfName(qv::from_utf8(name)));
    if (body == nullptr || !entities.select(body, append)) {
      *reason = "the model has no body " + Quoted(name);
      return false;
    }
    append = true;
  }
  return true;
}

// Turns \t and \n into a tab and a line break, and any other escaped character into itself, so a
// doubled backslash gives one. A lone backslash at the end is kept. Working on bytes is fine here,
// as no byte of a multi-byte UTF-8 character equals a backslash.
std::wstring Unescaped(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char c = text[++i];
      out += c == 't' ? '\t' : c == 'n' ? '\n' : c;
    } else {
      out += text[i];
    }
  }
  return qv::from_utf8(out);
}

// What the values export hands over, gathered for `out.values`.
struct SValues {
  Json params = Json::array();
  Json sets = Json::array();
  Json points = Json::array();
};

// JSON has no NaN or infinity, so such a value becomes null and keeps its place in the row.
Json Number(double v) { return std::isfinite(v) ? Json(v) : Json(); }

// A template with no context: users copy it and point `context` at their own SValues, which must
// outlive the export call. The callbacks capture nothing, so they convert to plain function
// pointers and reach their data through `c`.
const SPostValuesSink kValuesSink{
    nullptr,
    [](void* c, const wchar_t* name, int32_t) { static_cast<SValues*>(c)->params.push_back(qv::to_utf8(name)); },
    [](void* c, const wchar_t* file, int32_t iteration, double time) {
      static_cast<SValues*>(c)->sets.push_back(
          {{"file", qv::to_utf8(file)}, {"iteration", iteration}, {"time", time}, {"rows", Json::array()}});
    },
    [](void* c, const double* values, int32_t count) {
      Json row = Json::array();
      for (int32_t k = 0; k < count; ++k) row.push_back(Number(values[k]));
      Json& sets = static_cast<SValues*>(c)->sets;
      // A row belongs to the set announced last, so a set has to come before its rows; a row with
      // no set yet is dropped.
      if (!sets.empty()) sets.back()["rows"].push_back(std::move(row));
    },
    [](void* c, const double xyz[3], int32_t type) {
      static_cast<SValues*>(c)->points.push_back({{"xyz", {xyz[0], xyz[1], xyz[2]}}, {"type", type}});
    },
};

// Expects the line to have its first argument already; the number of arguments is not tested here.
bool ReadKind(const SLine& line, int32_t* kind, std::string* reason) {
  if (FindFeatureKind(line.args[0].text, kind)) return true;
  *reason = At(line) + Quoted(line.args[0].text) + " is no feature kind (0 to 15 or a name such as pointparams)";
  return false;
}

// The rows of the asked parameters (by catalogue name, in the line's
// order) as `out.values`; a parameter the feature has no row of is left out.
void ReportParams(IPostDoc* doc, const STaskCalls& calls, const STaskWords& words, const std::wstring& key,
                  SLineReport* report) {
  SValues all;
  SPostValuesSink sink = kValuesSink;
  sink.context = &all;
  // With no values to be had, the report simply gets no `values` entry; the caller still ends the
  // line as done.
  if (calls.values == nullptr || calls.values(doc, words.kind, key.c_str(), &sink) == 0) return;
  SValues asked;
  std::vector<size_t> columns;
  for (const std::string& name : words.params) {
    const SFparDesc* row = tevlor::FindParameter(name);
    // Finds the column whose name is either the row's own name or the name as asked, and stops at
    // the first match. With columns A, B, C and the words C,A, `columns` becomes {2, 0}.
    for (size_t k = 0; row != nullptr && k < all.params.size(); ++k)
      if (all.params[k] == qv::to_utf8(row->name) || all.params[k] == name) {
        asked.params.push_back(all.params[k]);
        columns.push_back(k);
        break;
      }
  }
  for (const Json& set : all.sets) {
    Json rows = Json::array();
    // The same indices pick the rows, so the rows of each set follow the order of the asked names.
    // The size test covers a set that received fewer rows than there are parameters.
    for (size_t k : columns)
      if (k < set["rows"].size()) rows.push_back(set["rows"][k]);
    asked.sets.push_back({{"file", set["file"]}, {"iteration", set["iteration"]}, {"time", set["time"]}, {"rows", rows}});
  }
  report->out["values"] = {{"params", asked.params}, {"sets", asked.sets}, {"points", Json::array()}};
}

}  // namespace

bool IsTaskExport(const std::string& exportName) { return TaskExportOf(exportName) != nullptr; }

// Gives -1 for a name that is no task export, a value no kind in the table has.
int32_t TaskExportKind(const std::string& exportName) {
  const STaskExport* form = TaskExportOf(exportName);
  return form != nullptr ? form->kind : -1;
}

// Runs in a fixed order: read the words, select the places, register the editor's answer, call the
// command, then take the outcome. The command has no parameters, so the selection and the
// registered answer are how the words reach it.
int RunTaskExportLine(IPostDoc* doc, const STaskCalls& calls, const SLine& line, SLineReport* report,
                      std::string* reason) {
  const STaskExport* form = TaskExportOf(line.name);
  STaskWords words;
  if (form == nullptr || !ParseTaskWords(line, *form, &words, reason)) return kExitUsage;
  if (doc == nullptr || calls.fill == nullptr || calls.command == nullptr) {
    *reason = At(line) + "no post document is active";
    return kExitFailed;
  }
  if (words.kind != 6 && !SelectPlaces(calls.host, words, reason)) {
    *reason = At(line) + *reason;
    return kExitFailed;
  }
  // The request holds bare pointers into `name`, `bodies`, `bodyNames` and `words`, so these must
  // stay alive and unchanged until the command has returned.
  const std::wstring name = qv::from_utf8(words.name);
  std::vector<std::wstring> bodies;
  for (const std::string& b : words.bodies) bodies.push_back(qv::from_utf8(b));
  // The pointers are gathered in a second pass, once `bodies` is complete. Taken while it still
  // grew, they could dangle, because a reallocation moves the strings and short ones keep their
  // characters inside the object.
  std::vector<const wchar_t*> bodyNames;
  for (const std::wstring& b : bodies) bodyNames.push_back(b.c_str());
  SPostTaskRequest request{};
  request.kind = words.kind;
  request.name = name.c_str();
  request.points = words.kind == 6 ? words.points.data() : nullptr;
  // The numbers lie flat, three to a point, so six doubles make a count of 2.
  request.pointCount = words.kind == 6 ? static_cast<int32_t>(words.points.size() / 3) : 0;
  request.fromClipboard = words.fromClipboard ? 1 : 0;
  request.facePoints = words.kind == 2 ? words.points.data() : nullptr;
  request.faceCount = words.kind == 2 ? static_cast<int32_t>(words.points.size() / 3) : 0;
  request.bodies = bodyNames.data();
  request.bodyCount = static_cast<int32_t>(bodyNames.size());
  SPostTaskAnswer answer{};
  // Has to come before the command. The callback holds `request` and `answer` by reference, so it
  // may run only while this function does. A zero from `fill` means success; otherwise the
  // answer's message becomes the reason.
  qv::host::set_post_dialogs_editor_answers(
      {words.kind, [&](IPostDoc* d, IUnknown* feature, std::string* why) {
         if (calls.fill(d, feature, &request, &answer) == 0) return true;
         *why = qv::to_utf8(answer.message);
         return false;
       }});
  calls.command();
  const qv::host::SFeatureEditorOutcome outcome = qv::host::take_post_dialogs_editor_outcome();
  if (!outcome.opened) {
    *reason = At(line) + line.name + " opened no editor for the words";
    return kExitFailed;
  }
  // Reported before the commit is tested, so a failed line still shows which feature the editor
  // was opened on and, for points, how many were added.
  report->out["key"] = outcome.identifier;
  report->out["feature"] = words.name;
  if (words.kind == 6) report->out["added"] = answer.added;
  if (!outcome.committed) {
    *reason = At(line) + outcome.reason;
    return kExitFailed;
  }
  report->result = static_cast<int32_t>(outcome.result);
  // Compared with S_OK itself, so other success codes such as S_FALSE also count as not evaluated.
  if (outcome.result != S_OK) {
    *reason = At(line) + "the document did not evaluate " + Quoted(words.name) + " (its journal says why)";
    return kExitFailed;
  }
  if (!words.params.empty()) ReportParams(doc, calls, words, qv::from_utf8(outcome.identifier), report);
  return kExitDone;
}

// Reports the text after the escapes are resolved, which is what was handed to the clipboard.
int RunClipboardLine(const SLine& line, SLineReport* report, std::string*) {
  const std::wstring text = Unescaped(line.args[0].text);
  qv::ui::set_clipboard_text(text);
  report->out["clipboard"] = qv::to_utf8(text);
  return kExitDone;
}

int RunValuesLine(IPostDoc* doc, const STaskCalls& calls, const SLine& line, SLineReport* report,
                  std::string* reason) {
  int32_t kind = 0;
  if (!ReadKind(line, &kind, reason)) return kExitUsage;
  if (doc == nullptr || calls.values == nullptr) {
    *reason = At(line) + "no post document is active";
    return kExitFailed;
  }
  SValues values;
  SPostValuesSink sink = kValuesSink;
  sink.context = &values;
  // A zero means the feature was not found or has no values. That counts as bad usage, since the
  // line named it.
  if (calls.values(doc, kind, qv::from_utf8(line.args[1].text).c_str(), &sink) == 0) {
    *reason = At(line) + "the document has no feature " + Quoted(line.args[1].text) + " of kind " +
              std::to_string(kind) + " with values";
    return kExitUsage;
  }
  report->out["values"] = {{"params", values.params}, {"sets", values.sets}, {"points", values.points}};
  return kExitDone;
}

int RunTableLine(IPostDoc* doc, const STaskCalls& calls, const SLine& line, SLineReport* report,
                 std::string* reason) {
  int32_t kind = 0;
  if (!ReadKind(line, &kind, reason)) return kExitUsage;
  if (doc == nullptr || calls.table == nullptr) {
    *reason = At(line) + "no post document is active";
    return kExitFailed;
  }
  // Counted before the task runs, so that SaveNewWorkbook has the earlier number to compare with;
  // counting afterwards would include the new workbook.
  const int32_t books = CWorkbookList().Count();
  const int32_t code = calls.table(doc, kind, qv::from_utf8(line.args[1].text).c_str());
  // Code 2 stands for an unknown feature and is a usage error; it returns before `result` is set.
  // Other non-zero codes are reported as the result and fail the line.
  if (code == 2) {
    *reason = At(line) + "the document has no feature " + Quoted(line.args[1].text) + " of kind " + std::to_string(kind);
    return kExitUsage;
  }
  report->result = code;
  if (code != 0) {
    *reason = At(line) + "the table task of " + Quoted(line.args[1].text) + " wrote no table";
    return kExitFailed;
  }
  const int saved = SaveNewWorkbook(books, Absolute(calls.projectFolder, line.args[2].text), At(line), reason);
  // The report repeats the path as written in the line, while the saving uses the one resolved
  // against the project folder.
  if (saved == kExitDone) report->out["file"] = line.args[2].text;
  return saved;
}

}  // namespace tevlor::post
