// The XY-plot line of `tevlor post` (see post_xy_lines.h).
#include "host/cli/post_xy_lines.h"

#include <cstdlib>

#include "host/cad/post_dialogs_server.h"
#include "host/cli/results_client.h"
#include "host/cli/tevlor_args.h"
#include "platform/win/wtext.h"

namespace tevlor::post {

namespace {

// Turns one line into a new XY plot by answering the plot editor in the user's place.
// ParseXYPlotLine checks the keys and resolves the parameter names; RunXYPlotLine packs them into
// a request, registers a callback that fills the plot, runs the command and then reads the
// outcome. The answers must be registered before the command runs, as it is the command that opens
// the editor.
constexpr int32_t kXYPlotKind = 5;

std::string At(const SLine& line) { return "line \"" + line.text + "\": "; }

std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> parts;
  for (size_t start = 0;;) {
    const size_t comma = text.find(',', start);
    // Without a further comma the count is far too large and substr stops at the end of the text.
    // Empty parts are kept: "a,,b" gives a, an empty part and b.
    parts.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return parts;
}

}  // namespace

bool ParseXYPlotLine(const SLine& line, SXYPlotArgs* args, std::string* reason) {
  const std::string at = At(line);
  const std::string form = "OnXYPlotNew name=NAME sketch=NAME params=NAME,... [resolution=R]";
  // Results gather in a local copy, so `args` is left untouched on failure. A repeated key
  // overwrites the earlier value.
  SXYPlotArgs out;
  for (const SWord& w : line.args) {
    if (w.keyed && w.key == "name" && !w.text.empty()) {
      out.name = w.text;
    } else if (w.keyed && w.key == "sketch" && !w.text.empty()) {
      out.sketch = w.text;
    } else if (w.keyed && w.key == "params" && !w.text.empty()) {
      out.params = SplitCommas(w.text);
    } else if (w.keyed && w.key == "resolution") {
      char* end = nullptr;
      out.resolution = std::strtod(w.text.c_str(), &end);
      // The whole text must be read: "0.5x" stops at the x and is refused. Empty text needs its
      // own test because *end is then already the terminator, and the negated range check also
      // refuses NaN.
      if (w.text.empty() || *end != '\0' || !(out.resolution >= 0.0 && out.resolution <= 1.0)) {
        *reason = at + "resolution= takes a number from 0 to 1, not \"" + w.text + "\"";
        return false;
      }
    } else {
      *reason = at + "the line's form is " + form + ", not \"" + (w.keyed ? w.key + "=" + w.text : w.text) + "\"";
      return false;
    }
  }
  // Only the sketch and the parameters are required; an omitted resolution stays at -1.
  if (out.sketch.empty() || out.params.empty()) {
    *reason = at + "the line's form is " + form;
    return false;
  }
  for (const std::string& name : out.params) {
    std::u16string guid;
    std::string unknown;
    if (!ParameterGuid(name, &guid, &unknown)) {
      *reason = at + unknown;
      return false;
    }
    // Identifiers keep the order of the parameter names.
    out.identifiers.push_back(qv::from_utf16(guid));
  }
  *args = std::move(out);
  return true;
}

int RunXYPlotLine(const SLine& line, void (*command)(), decltype(&PostXYPlotFill) fill, SLineReport* report,
                  std::string* reason) {
  const std::string at = At(line);
  SXYPlotArgs args;
  if (!ParseXYPlotLine(line, &args, reason)) return kExitUsage;
  if (command == nullptr || fill == nullptr) {
    *reason = at + "the module does not export OnXYPlotNew and PostXYPlotFill";
    return kExitFailed;
  }
  // The request holds bare pointers into these strings and into args.identifiers, so all of them
  // must outlive command().
  const std::wstring name = qv::from_utf8(args.name), sketch = qv::from_utf8(args.sketch);
  std::vector<const wchar_t*> params;
  for (const std::wstring& id : args.identifiers) params.push_back(id.c_str());
  const SPostXYRequest request{args.name.empty() ? nullptr : name.c_str(), sketch.c_str(), params.data(),
                               static_cast<int32_t>(params.size()), args.resolution};
  // The callback captures this function's locals by reference, so it is valid only until the
  // function returns.
  qv::host::set_post_dialogs_editor_answers(
      {kXYPlotKind, [&](IPostDoc* doc, IUnknown* feature, std::string* why) {
         wchar_t message[256] = {};
         if (fill(doc, feature, &request, message) == 0) return true;
         *why = qv::to_utf8(message);
         return false;
       }});
  command();
  const qv::host::SFeatureEditorOutcome outcome = qv::host::take_post_dialogs_editor_outcome();
  if (!outcome.opened) {
    *reason = at + line.name + " opened no editor for the answers";
    return kExitFailed;
  }
  // Without a name= key, the feature name comes from the editor's outcome. These fields are set
  // before the commit check, so a refused plot is reported too.
  report->out["feature"] = args.name.empty() ? outcome.feature : args.name;
  report->out["key"] = outcome.identifier;
  report->out["committed"] = outcome.committed;
  if (!outcome.committed) {
    *reason = at + "the editor did not commit the XY plot: " + outcome.reason;
    return kExitFailed;
  }
  report->result = static_cast<int32_t>(outcome.result);
  // A committed plot can still fail here: anything but S_OK counts, even a success code such as
  // S_FALSE.
  if (outcome.result != S_OK) {
    *reason = at + "the document did not make the XY plot's values (its journal says why)";
    return kExitFailed;
  }
  return kExitDone;
}

}  // namespace tevlor::post
