/*
 * Turns plot lines and editor answers into requests to the post module, and its answers into the
 * JSON report. The words become SPlotArgs, the parameter's name becomes a GUID text, the plane or
 * face is selected in the host's model, and then the module's create or fill export gets one flat
 * request. The selection has to come before that call, because the plot is made on it.
 * CollectPlots reads the document's plots back through the count and entry exports.
 */
#include "host/cli/post_plot_lines.h"

#include <cstdio>

// Before the model kernel's headers, whose Handle macro would rewrite the
// library client's member of that name.
#include "host/cli/results_client.h"

#include "host/cad/host_document.h"
#include "host/cad/host_entities.h"
#include "host/cli/tevlor_args.h"
#include "platform/win/wtext.h"

namespace tevlor::post {

namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The default plane normal to each axis: the y-z plane is "Right Plane",
// x-z "Top Plane", x-y "Front Plane".
constexpr const char* kPlaneOfAxis[3] = {"Right Plane", "Top Plane", "Front Plane"};

// Selects what the plot is made on, as the user does before the editor
// takes the selection; the entity's name into `what`.
bool SelectPlace(qv::host::HostDocument* host, const SPlotArgs& args, std::string* what) {
  qv::host::HostEntities& entities = host->entities();
  // Without a model `what` stays empty, and the callers then write "place for the plot" in their
  // message.
  if (!entities.model()) return false;
  IDispatch* entity = nullptr;
  if (args.kind == 1) {
    double distance = 0.0;
    std::array<double, 3> point = args.face;
    entity = entities.face(entities.model()->NearestFace(point.data(), -1, &distance));
    *what = "a face near the point";
  } else {
    *what = kPlaneOfAxis[args.axis];
    // `what` is set before the lookup, so a model without that plane is reported by the plane's
    // name.
    entity = entities.plane(qv::host::DefaultPlaneNumber(*what));
  }
  return entity != nullptr && entities.select(entity, false);
}

// The parameters of a plot by their identifiers (GUID texts), as the
// view names them: the asked one and the velocity (which vectors show
// unless the view names another). False with the reason for an unknown
// parameter.
bool ParameterIds(const SPlotArgs& args, std::wstring* param, std::wstring* velocity, std::string* unknown) {
  std::u16string guid, velocityGuid;
  if (!ParameterGuid(args.param, &guid, unknown)) return false;
  // A missing Velocity does not fail the line: its reason is dropped, and an empty text becomes a
  // null vectorsParam in RequestOf.
  std::string ignored;
  ParameterGuid("Velocity", &velocityGuid, &ignored);
  // GUID texts are plain ASCII, so copying unit by unit from char16_t to wchar_t holds whatever
  // the width of wchar_t.
  param->assign(guid.begin(), guid.end());
  velocity->assign(velocityGuid.begin(), velocityGuid.end());
  return true;
}

SPostPlotRequest RequestOf(const SPlotArgs& args, const std::wstring& key, const std::wstring& param,
                           const std::wstring& velocity) {
  SPostPlotRequest request{};
  request.contours = args.contours ? 1 : 0;
  request.kind = args.kind;
  request.key = key.c_str();
  request.param = param.c_str();
  request.offset = args.offset;
  request.isolines = args.isolines ? 1 : 0;
  request.vectors = args.vectors ? 1 : 0;
  request.mesh = args.mesh ? 1 : 0;
  request.levels = args.levels;
  request.vectorsParam = velocity.empty() ? nullptr : velocity.c_str();
  return request;
}

}  // namespace

EPlotLineFailure RunPlotLine(const SPlotCalls& calls, qv::host::HostDocument* host, IPostDoc* doc,
                             const SLine& line, SLineReport* report, std::string* reason) {
  const std::string at = "line " + Quoted(line.text) + ": ";
  SPlotArgs args;
  // ParsePlotLine puts the line's prefix on its reason itself; the reasons below get it from `at`.
  // Words and parameter are judged before the document, so a bad line is a usage error even with
  // nothing open.
  if (!ParsePlotLine(line, &args, reason)) return EPlotLineFailure::kUsage;
  std::wstring param, velocity;
  std::string unknown;
  if (!ParameterIds(args, &param, &velocity, &unknown)) {
    *reason = at + unknown;
    return EPlotLineFailure::kUsage;
  }
  if (calls.create == nullptr || host == nullptr || doc == nullptr) {
    *reason = at + "no active post document that makes plots";
    return EPlotLineFailure::kFailed;
  }
  std::string what;
  if (!SelectPlace(host, args, &what)) {
    *reason = at + "the model has no " + (what.empty() ? std::string("place for the plot") : what);
    return EPlotLineFailure::kFailed;
  }
  // A named local, because the request holds its c_str() pointer until create has returned.
  const std::wstring key = qv::from_utf8(args.key);
  const SPostPlotRequest request = RequestOf(args, key, param, velocity);
  SPostPlotAnswer answer{};
  if (calls.create(doc, &request, &answer) != 0) {
    *reason = at + qv::to_utf8(answer.message);
    return EPlotLineFailure::kFailed;
  }
  // Filled in before answer.result is judged, so a plot the document did not build still reports
  // its result, key and kind.
  report->result = answer.result;
  report->out["key"] = args.key;
  report->out["kind"] = args.kind;
  if (args.kind != 1) {
    report->out["offset"] = answer.offset;
    report->out["moved"] = answer.moved;
    if (answer.moved != 0) {
      char note[160];
      // Indexing "xyz" turns the axis number into its letter: plane=y:5 drawn at 0.5 has axis 1
      // and reads y=5 and y=0.5.
      std::snprintf(note, sizeof note, "the plane %c=%g lies outside the domain; the plot is drawn at %c=%g",
                    "xyz"[args.axis], args.offset, "xyz"[args.axis], answer.offset);
      report->out["note"] = note;
    }
  }
  if (answer.result != 0) {
    *reason = at + "the document did not build the plot (its journal says why)";
    return EPlotLineFailure::kFailed;
  }
  return EPlotLineFailure::kNone;
}

bool IsKnownPlotParameter(const std::string& name, std::string* reason) {
  std::u16string guid;
  return ParameterGuid(name, &guid, reason);
}

// Unlike in RunPlotLine, the reasons carry no line prefix and the offset the module settled on is
// not reported.
bool FillEditorPlot(const SPlotCalls& calls, qv::host::HostDocument* host, IPostDoc* doc, IUnknown* feature,
                    const SPlotArgs& args, std::string* reason) {
  std::wstring param, velocity;
  if (!ParameterIds(args, &param, &velocity, reason)) return false;
  if (calls.fill == nullptr || host == nullptr || doc == nullptr) {
    *reason = "no active post document whose plots an editor fills";
    return false;
  }
  std::string what;
  if (!SelectPlace(host, args, &what)) {
    *reason = "the model has no " + (what.empty() ? std::string("place for the plot") : what);
    return false;
  }
  const SPostPlotRequest request = RequestOf(args, std::wstring(), param, velocity);
  SPostPlotAnswer answer{};
  if (calls.fill(doc, feature, &request, &answer) != 0) {
    *reason = qv::to_utf8(answer.message);
    return false;
  }
  return true;
}

void CollectPlots(const SPlotCalls& calls, IPostDoc* doc, SPostReport* report) {
  if (doc == nullptr || calls.count == nullptr || calls.entry == nullptr) return;
  // An empty list means a document without plots; with no document or no exports the function has
  // returned above and left `plots` alone.
  report->plots.emplace();
  for (int32_t i = 0, n = calls.count(doc); i < n; ++i) {
    SPostPlotEntry entry{};
    // An entry the module does not answer with 1 is skipped, so the list can be shorter than the
    // count.
    if (calls.entry(doc, i, &entry) != 1) continue;
    report->plots->push_back({qv::to_utf8(entry.key), entry.kind, entry.stale, entry.portions, entry.triangles,
                              entry.vectors, entry.isolineSegments, entry.longestArrow, entry.arrowLength});
  }
}

}  // namespace tevlor::post
