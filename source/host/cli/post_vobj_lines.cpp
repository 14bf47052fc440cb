// The visualization objects in `tevlor post` (see post_vobj_lines.h).
#include "host/cli/post_vobj_lines.h"

#include <cstdio>
#include <vector>

#include "host/cad/host_document.h"
#include "host/cad/host_view.h"
#include "host/cli/tevlor_args.h"
#include "platform/com/bstr.h"
#include "platform/win/wtext.h"
#include "post/document/IPostDoc.h"
#include "post/render/IVisualizationObject.h"

namespace tevlor::post {

namespace {

// Carries one parsed line to a named scene object over COM, and lists the active view's objects
// for the report. RunVobjLine fetches the object, sets its kind, has Place position it, then
// hides, deletes or shows it. A single HRESULT runs through these steps, so the first failure
// skips the rest and is the code that the report and the reason give. CollectVobjReport works
// apart from this, through the module's listing export.
std::string Hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

// A coordinate triad takes the model's axes at its point; the other kinds
// the point and, when given, the direction.
HRESULT Place(IVisualizationObject* object, const SVobjArgs& a) {
  float point[3], direction[3];
  for (int i = 0; i < 3; ++i) {
    point[i] = static_cast<float>(a.at[i]);
    direction[i] = static_cast<float>(a.dir[i]);
  }
  const float scale = static_cast<float>(a.scale);
  if (a.kind == 19 || a.kind == 20) {
    // The point comes first, then the x, y and z axes as unit vectors: at=1,2,3 gives 1,2,3,
    // 1,0,0, 0,1,0, 0,0,1. A direction is not used for these kinds.
    float frame[12] = {point[0], point[1], point[2], 1, 0, 0, 0, 1, 0, 0, 0, 1};
    return object->SetFrame(frame, a.hasScale ? scale : 1.0f);
  }
  return object->SetGeometry(1, point, a.hasDir ? direction : nullptr, nullptr, scale);
}

}  // namespace

int RunVobjLine(IPostDoc* postDoc, const SLine& line, SLineReport* report, std::string* reason) {
  const std::string at = "line \"" + line.text + "\": ";
  SVobjArgs args;
  // Parsing comes before the document check, so a malformed line is a usage error even when no
  // document is active.
  if (!ParseVobj(line, &args, reason)) return kExitUsage;
  if (postDoc == nullptr) {
    *reason = at + "no post document is active";
    return kExitFailed;
  }
  qv::Bstr name(qv::from_utf8(args.name));
  IVisualizationObject* object = nullptr;
  if (postDoc->GetSceneObject(name.get(), &object) != S_OK || object == nullptr) {
    *reason = at + "the post document has no model view to place the object in (give --view)";
    return kExitFailed;
  }
  HRESULT hr = object->put_Kind(args.kind);
  // The direction and scale reach the object only along with a point, since Place runs only then.
  if (SUCCEEDED(hr) && args.hasAt) hr = Place(object, args);
  if (SUCCEEDED(hr)) {
    if (args.action == "hide") hr = object->Hide();
    else if (args.action == "delete") hr = object->Delete();
    else hr = object->Show();
  }
  VARIANT_BOOL hidden = 0;
  object->get_Hidden(&hidden);
  object->Release();
  // The report is filled before the failure check, so a failed action still shows its code, as a
  // negative number: 0x80004005 becomes -2147467259.
  report->result = static_cast<int64_t>(hr);
  report->out["kind"] = args.kind;
  report->out["hidden"] = hidden != 0 ? 1 : 0;
  if (FAILED(hr)) {
    *reason = at + args.action + " of object \"" + args.name + "\" failed with " + Hex(hr);
    return kExitFailed;
  }
  return kExitDone;
}

void CollectVobjReport(qv::host::HostDocument* doc, VobjAtFn objectAt, SPostReport* report) {
  qv::host::HostView* view = doc != nullptr ? doc->active_view() : nullptr;
  if (view == nullptr || objectAt == nullptr) return;
  std::vector<SVobjReport> objects;
  int32_t values[4] = {};
  char16_t name[256];
  // The export is asked for index 0, 1, 2 and so on until it returns 0. The buffers are reused, so
  // each entry is copied out before the next call.
  for (int32_t i = 0; objectAt(view, i, values, name, 256) != 0; ++i)
    objects.push_back(SVobjReport{qv::to_utf8(qv::from_utf16(name)), values[1], values[2], values[3]});
  report->vobjs = std::move(objects);
}

}  // namespace tevlor::post
