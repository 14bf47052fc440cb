// The construction aids, highlighting and the frame in `tevlor post` (see
// post_marker_lines.h).
#include "host/cli/post_marker_lines.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "host/cad/host_document.h"
#include "host/cad/scripted_server.h"
#include "host/cli/post_view_lines.h"
#include "host/cli/tevlor_args.h"
#include "hostapi/IQVMeshLines.h"
#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "platform/win/wtext.h"
#include "post/document/IPostDoc.h"

namespace tevlor::post {

namespace {

// Runs the script lines for plane markers, the preview plane, mesh lines, highlighting and frame
// export. RunMarkerLine checks the line, deals with a frame at once, and hands the other kinds to
// a runner that needs an active post document. Each runner parses its own arguments, calls a
// method of the document and stores the HRESULT as the line's result. Only S_OK counts as success,
// so another success code such as S_FALSE also ends in a failure. Mesh lines travel through small
// COM objects defined here, which the document calls back for the numbers.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }
std::string InLine(const SLine& line) { return "line " + Quoted(line.text) + ": "; }

std::string Hex(HRESULT hr) {
  // "0x", eight digits and the ending zero take 11 characters, so 16 are enough; E_INVALIDARG
  // prints as 0x80070057.
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

// --- the host's mesh lines: three collections of numbers ---

class CNumberList final : public qv::host::EarlyBoundObject<IQVNumberList> {
 public:
  explicit CNumberList(std::vector<double> values) : values_(std::move(values)) {}
  HRESULT Item(VARIANT* index, double* value) override {
    if (index == nullptr || value == nullptr) return E_POINTER;
    // Only a plain 32-bit integer is accepted as index; other variant types are refused and not
    // converted.
    if (index->vt != VT_I4) return E_INVALIDARG;
    // Indexes start at 1: with three values 1 to 3 are valid, while 0 and 4 give DISP_E_BADINDEX.
    // Testing for less than 1 first keeps a negative index from turning into a huge size_t.
    if (index->lVal < 1 || static_cast<size_t>(index->lVal) > values_.size()) return DISP_E_BADINDEX;
    *value = values_[static_cast<size_t>(index->lVal - 1)];
    return S_OK;
  }
  HRESULT Count(LONG* count) override {
    if (count == nullptr) return E_POINTER;
    *count = static_cast<LONG>(values_.size());
    return S_OK;
  }

 private:
  std::vector<double> values_;
};

class CMeshLineSource final : public qv::ComObject<IQVMeshLineSource> {
 public:
  // The array parameter is really a pointer to the caller's three vectors, and their contents are
  // moved out, so the caller must not use them afterwards.
  explicit CMeshLineSource(std::vector<double> lists[3]) {
    for (int i = 0; i < 3; ++i) lists_[i] = std::move(lists[i]);
  }
  HRESULT GetMeshLines(IDispatch** x, IDispatch** y, IDispatch** z, VARIANT_BOOL* valid) override {
    // All four pointers are checked before anything is created, so a refused call leaves no object
    // behind.
    if (x == nullptr || y == nullptr || z == nullptr || valid == nullptr) return E_POINTER;
    IDispatch** out[3] = {x, y, z};
    // Each call makes new lists from copies of the numbers, so the source can be asked more than
    // once. The caller receives the references and has to release them.
    for (int i = 0; i < 3; ++i) *out[i] = new CNumberList(lists_[i]);
    *valid = VARIANT_TRUE;
    return S_OK;
  }

 private:
  std::vector<double> lists_[3];
};

// --- running the lines ---

int RunMarker(IPostDoc* postDoc, const SLine& line, SLineReport* report, std::string* reason) {
  SMarkerArgs args;
  if (!ParseMarkerArgs(line, &args, reason)) return kExitUsage;
  const qv::Bstr name(qv::from_utf8(args.name));
  // Starts as true because removing a marker has no such out value; otherwise a successful removal
  // would be taken for an unknown marker below.
  VARIANT_BOOL done = 1;
  HRESULT hr = S_OK;
  if (args.action == "add") hr = postDoc->AddPlaneMarker(name.get(), args.kind, args.offset, &done);
  else if (args.action == "arrow") hr = postDoc->ShowPlaneMarkerArrow(name.get(), args.arrow, &done);
  else hr = postDoc->RemovePlaneMarker(name.get());
  report->result = static_cast<int64_t>(hr);
  if (args.action != "remove") report->out["done"] = done != 0 ? 1 : 0;
  // Success with a false flag means that the name was not found, which is a usage error; a failing
  // HRESULT is reported separately below.
  if (hr == S_OK && done == 0) {
    *reason = InLine(line) + "no marker " + Quoted(args.name);
    return kExitUsage;
  }
  if (hr != S_OK) {
    *reason = InLine(line) + "the post document refused the marker (" + Hex(hr) + ")";
    return kExitFailed;
  }
  return kExitDone;
}

// The caller owns the returned array and must free it with VariantClear, as RunPreview does.
VARIANT DoubleArray(const double* values, ULONG count) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ARRAY | VT_R8;
  v.parray = SafeArrayCreateVector(VT_R8, 0, count);
  double* data = nullptr;
  if (v.parray != nullptr && SUCCEEDED(SafeArrayAccessData(v.parray, reinterpret_cast<void**>(&data)))) {
    for (ULONG i = 0; i < count; ++i) data[i] = values[i];
    // The lock must be given back, since a locked array cannot be destroyed and VariantClear would
    // fail.
    SafeArrayUnaccessData(v.parray);
  }
  return v;
}

int RunPreview(IPostDoc* postDoc, const SLine& line, SLineReport* report, std::string* reason) {
  double frame[9], origin[3];
  if (!ParsePreviewArgs(line, frame, origin, reason)) return kExitUsage;
  VARIANT f = DoubleArray(frame, 9), o = DoubleArray(origin, 3);
  const HRESULT hr = postDoc->SetCutPlanePreview(&f, &o);
  // Both arrays are freed before the result is looked at, so success and failure need no cleanup
  // of their own.
  VariantClear(&f);
  VariantClear(&o);
  report->result = static_cast<int64_t>(hr);
  if (hr == S_OK) return kExitDone;
  *reason = InLine(line) + "the post document refused the preview plane (" + Hex(hr) + ")";
  return kExitFailed;
}

int RunMeshLines(IPostDoc* postDoc, const SLine& line, SLineReport* report, std::string* reason) {
  std::vector<double> lists[3];
  if (!ParseMeshLinesArgs(line, lists, reason)) return kExitUsage;
  auto* source = new CMeshLineSource(lists);
  const HRESULT hr = postDoc->SetMeshLines(static_cast<IQVMeshLineSource*>(source));
  // Drops this function's own reference; the source lives on only if the document took one during
  // the call.
  source->Release();
  report->result = static_cast<int64_t>(hr);
  if (hr == S_OK) return kExitDone;
  *reason = InLine(line) + "no mesh lines were taken (" + Hex(hr) + "; every list needs a coordinate)";
  return kExitFailed;
}

int RunHighlight(qv::host::HostDocument* doc, IPostDoc* postDoc, const FeatureKeyFn& featureKey, const SLine& line,
                 SLineReport* report, std::string* reason) {
  int32_t kind = 0;
  bool append = false;
  if (!ParseHighlightArgs(line, &kind, &append, reason)) return kExitUsage;
  // An empty std::function throws when called, so a missing lookup is treated like a feature that
  // was not found.
  const std::wstring key = featureKey ? featureKey(kind, line.args[1].text) : std::wstring();
  if (key.empty()) {
    *reason = InLine(line) + "no feature " + Quoted(line.args[1].text) + " of kind " + FeatureKindName(kind);
    return kExitUsage;
  }
  const qv::Bstr name(key);
  const HRESULT hr = postDoc->HighlightFeature(kind, name.get(), append ? VARIANT_TRUE : VARIANT_FALSE);
  report->result = static_cast<int64_t>(hr);
  report->out["key"] = qv::to_utf8(key);
  // Counted after the call, so it shows the selection as highlighting left it; without a host
  // document it is 0.
  report->out["selected"] = doc != nullptr ? static_cast<int64_t>(doc->selection().items().size()) : 0;
  if (hr == S_OK) return kExitDone;
  *reason = InLine(line) + "the feature cannot be highlighted (" + Hex(hr) + ")";
  return kExitFailed;
}

}  // namespace

int RunMarkerLine(qv::host::HostDocument* doc, IPostDoc* postDoc, const FeatureKeyFn& featureKey,
                  const SLine& line, SLineReport* report, std::string* reason) {
  if (!ParseMarkerLine(line, reason)) return kExitUsage;
  // A frame needs only the host document, so it is handled before the check for a post document.
  if (line.kind == ELineKind::kFrame) {
    if (ExportFrame(doc, line.args[0].text, reason, InLine(line))) return kExitDone;
    return kExitFailed;
  }
  if (postDoc == nullptr) {
    *reason = InLine(line) + "no post document is active";
    return kExitFailed;
  }
  switch (line.kind) {
    case ELineKind::kMarker: return RunMarker(postDoc, line, report, reason);
    case ELineKind::kPreview: return RunPreview(postDoc, line, report, reason);
    case ELineKind::kMeshLines: return RunMeshLines(postDoc, line, report, reason);
    default: return RunHighlight(doc, postDoc, featureKey, line, report, reason);
  }
}

}  // namespace tevlor::post
