// Walks and small services over the host model (see HostTraversal.h).
#include "post/render/HostTraversal.h"

#include <cmath>
#include <vector>

#include "hostapi/IHostApp.h"
#include "hostapi/IHostAttributeDef.h"
#include "hostapi/IHostComponent.h"
#include "hostapi/IHostEntity.h"
#include "hostapi/IHostModelDoc.h"
#include "hostapi/IHostModelTree.h"
#include "hostapi/IHostModeler.h"
#include "platform/com/bstr.h"
#include "platform/com/connection_point.h"
#include "platform/com/stream.h"
#include "post/geometry/VectorMath.h"
#include "post/core/HostCalls.h"

namespace {

using qv::post::host::Query;
using qv::post::host::ReleaseIf;

constexpr LONG kPartDocument = 1;
constexpr DISPID kModelChangeEvent = 5;

// The children of a component (one reference each); empty when the host
// gives none.
std::vector<IHostComponent*> ChildrenOf(IHostComponent* component) {
  LONG count = 0;
  if (component == nullptr || FAILED(component->GetChildCount(&count)) || count < 1) return {};
  std::vector<IHostComponent*> children(static_cast<size_t>(count), nullptr);
  if (FAILED(component->GetChildren(count, children.data()))) {
    for (IHostComponent*& child : children) ReleaseIf(child);
    return {};
  }
  return children;
}

// Depth first, each child before its own children; the component passed in is not visited itself.
// The first non-zero answer from the visitor becomes the result at every level of the recursion.
int WalkComponents(IHostComponent* component, ComponentVisitor visitor, void* context, bool descend) {
  std::vector<IHostComponent*> children = ChildrenOf(component);
  int result = 0;
  for (IHostComponent*& child : children) {
    if (result == 0 && child != nullptr) {
      result = visitor(child, context);
      if (result == 0 && descend) result = WalkComponents(child, visitor, context, true);
    }
    // Runs for skipped children too: after a non-zero result the loop goes on only to give back
    // the references from ChildrenOf, so leaving it early would leak them.
    ReleaseIf(child);
  }
  return result;
}

// Takes over the caller's reference to `bodies` and releases it at the end. A failed Next ends the
// walk just as running out of bodies does, with 0 as the answer.
int WalkBodies(IEnumHostBodies* bodies, IHostComponent* owner, BodyVisitor visitor, void* context) {
  int result = 0;
  while (result == 0) {
    IUnknown* body = nullptr;
    ULONG fetched = 0;
    if (FAILED(bodies->Next(1, &body, &fetched)) || fetched == 0 || body == nullptr) break;
    result = visitor(owner, body, context);
    // The visitor only borrows the body; one that keeps it past the call must add its own
    // reference.
    body->Release();
  }
  bodies->Release();
  return result;
}

// Visits `first` and the features after it (`next` gives the following
// one), walking below every feature whose visit answered 0.
template <class Next>
int WalkFeatureChain(IHostComponent* owner, IHostFeature* first, FeatureVisitor visitor, void* context, Next next) {
  IHostFeature* feature = first;
  int result = 0;
  while (feature != nullptr) {
    result = visitor(owner, feature, context);
    // TraverseSubFeatures comes back into this function for the level below, so a non-zero answer
    // from any depth arrives here and stops the whole chain.
    if (result == 0) result = TraverseSubFeatures(owner, feature, visitor, context);
    if (result != 0) break;
    IHostFeature* following = nullptr;
    if (FAILED(next(feature, &following))) following = nullptr;
    // Released only now because the following feature had to be asked from this one.
    feature->Release();
    feature = following;
  }
  ReleaseIf(feature);
  return result;
}

// Carries the caller's visitor and context through the single context pointer of a component walk;
// BodiesOfComponent unpacks it.
struct SBodiesOfEveryComponent {
  BodyVisitor visitor;
  void* context;
};

int BodiesOfComponent(IHostComponent* component, void* context) {
  auto* walk = static_cast<SBodiesOfEveryComponent*>(context);
  return EnumerateComponentBodies(component, walk->visitor, walk->context);
}

struct SFeaturesOfEveryComponent {
  FeatureVisitor visitor;
  void* context;
};

int FeaturesOfComponent(IHostComponent* component, void* context) {
  auto* walk = static_cast<SFeaturesOfEveryComponent*>(context);
  IHostModelDoc* document = nullptr;
  // Answering 0 here passes over a component without a document and lets the component walk carry
  // on.
  if (FAILED(component->GetModelDoc(&document)) || document == nullptr) return 0;
  const int result = TraverseDocumentFeatures(component, document, walk->visitor, walk->context);
  document->Release();
  return result;
}

// Takes ownership of the string and frees it, so the caller must not use `text` afterwards.
std::wstring TextOf(BSTR text) {
  std::wstring out = qv::bstr_to_wstring(text);
  SysFreeString(text);
  return out;
}

double Dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void NormaliseIfLong(double v[3]) {
  const double length = std::sqrt(Dot(v, v));
  if (length == 0.0) return;
  for (int i = 0; i < 3; ++i) v[i] /= length;
}

}  // namespace

int TraverseComponents(IHostComponent* component, ComponentVisitor visitor, void* context) {
  return visitor == nullptr ? 0 : WalkComponents(component, visitor, context, true);
}

int VisitChildComponents(IHostComponent* component, ComponentVisitor visitor, void* context) {
  return visitor == nullptr ? 0 : WalkComponents(component, visitor, context, false);
}

int EnumerateComponentBodies(IHostComponent* component, BodyVisitor visitor, void* context) {
  IEnumHostBodies* bodies = nullptr;
  if (component == nullptr || visitor == nullptr || FAILED(component->EnumBodies(0, &bodies)) || bodies == nullptr)
    return 0;
  return WalkBodies(bodies, component, visitor, context);
}

int EnumeratePartBodies(IHostPartDoc* part, int32_t selector, BodyVisitor visitor, void* context) {
  IEnumHostBodies* bodies = nullptr;
  if (part == nullptr || visitor == nullptr || FAILED(part->EnumBodies(0, selector, &bodies)) || bodies == nullptr)
    return 0;
  // No component is involved here, so the visitor gets a null owner and must cope with it.
  return WalkBodies(bodies, nullptr, visitor, context);
}

// The component walk starts at the children, so bodies held directly by `root` are not reported.
int TraverseComponentBodies(IHostComponent* root, BodyVisitor visitor, void* context) {
  SBodiesOfEveryComponent walk{visitor, context};
  return TraverseComponents(root, &BodiesOfComponent, &walk);
}

int TraverseDocumentFeatures(IHostComponent* owner, IHostModelDoc* document, FeatureVisitor visitor, void* context) {
  IUnknown* first = nullptr;
  if (document == nullptr || visitor == nullptr || FAILED(document->GetFirstFeature(&first)) || first == nullptr)
    return 0;
  IHostFeature* feature = Query<IHostFeature>(first, IID_IHostFeature);
  first->Release();
  return WalkFeatureChain(owner, feature, visitor, context,
                          [](IHostFeature* f, IHostFeature** next) { return f->GetNextFeature(next); });
}

int TraverseSubFeatures(IHostComponent* owner, IHostFeature* feature, FeatureVisitor visitor, void* context) {
  IHostFeature* first = nullptr;
  if (feature == nullptr || visitor == nullptr || FAILED(feature->GetFirstSubFeature(&first)) || first == nullptr)
    return 0;
  return WalkFeatureChain(owner, first, visitor, context,
                          [](IHostFeature* f, IHostFeature** next) { return f->GetNextSubFeature(next); });
}

int TraverseComponentFeatures(IHostComponent* root, FeatureVisitor visitor, void* context) {
  SFeaturesOfEveryComponent walk{visitor, context};
  return TraverseComponents(root, &FeaturesOfComponent, &walk);
}

int TraverseFeatures(IHostModelDoc* document, FeatureVisitor visitor, void* context) {
  return TraverseDocumentFeatures(nullptr, document, visitor, context);
}

// Qualifies each level of a slash-separated component path with its parent after an @, starting
// from the document's file name without folder and extension. With the title Top, the path
// Sub-1/Part-2 first gives Sub-1@Top/ and makes Sub the next parent; the return then adds the last
// level: Sub-1@Top/Part-2@Sub.
std::wstring GetComponentSelectionName(IHostModelDoc* document, const std::wstring& componentName) {
  if (document == nullptr) return std::wstring();
  LONG type = 0;
  if (SUCCEEDED(document->GetType(&type)) && type == kPartDocument) return componentName;
  BSTR path = nullptr;
  std::wstring title = SUCCEEDED(document->GetPathName(&path)) ? TextOf(path) : std::wstring();
  const size_t dot = title.rfind(L'.');
  if (dot != std::wstring::npos) title.erase(dot);
  const size_t slash = title.find_last_of(L"\\/");
  if (slash != std::wstring::npos) title.erase(0, slash + 1);
  std::wstring rest = componentName;
  const std::wstring top = rest.substr(0, rest.find(L'/'));
  const size_t at = top.rfind(L'@');
  // A first level that already ends in @ and this title marks a qualified name; returning it
  // unchanged keeps a second call from adding the suffixes again.
  if (at != std::wstring::npos && top.substr(at + 1) == title) return componentName;
  std::wstring result;
  for (size_t cut = rest.find(L'/'); cut != std::wstring::npos; cut = rest.find(L'/')) {
    const std::wstring level = rest.substr(0, cut);
    result += level + L"@" + title + L"/";
    // Only the text from the last dash on is dropped, so dashes within a name survive: Left-Arm-3
    // becomes Left-Arm.
    const size_t dash = level.rfind(L'-');
    title = dash == std::wstring::npos ? std::wstring() : level.substr(0, dash);
    rest.erase(0, cut + 1);
  }
  return result + rest + L"@" + title;
}

int DefineCutPlotReferenceAttribute(IHostApp* app, IHostAttributeDef** definition) {
  if (definition == nullptr) return 1;
  *definition = nullptr;
  if (app == nullptr) return 1;
  const qv::Bstr name(L"pubCutPlotRefDef");
  if (FAILED(app->DefineAttribute(name.get(), definition)) || *definition == nullptr) return 1;
  const qv::Bstr uuid(L"Uuid"), index(L"Index");
  VARIANT_BOOL added = VARIANT_FALSE, registered = VARIANT_FALSE;
  (*definition)->AddParameter(uuid.get(), kHostAttrParamText, 0.0, 0, &added);
  (*definition)->AddParameter(index.get(), kHostAttrParamNumber, 0.0, 0, &added);
  if (SUCCEEDED((*definition)->Register(&registered)) && registered == VARIANT_FALSE) return 0;
  return 1;
}

void NotifyModelEventSinks(IUnknown* document) {
  // The document names its default event interface here, and the connection point below is looked
  // up by that id. Without class information or with a null id no sink is called.
  IProvideClassInfo2* info = Query<IProvideClassInfo2>(document, IID_IProvideClassInfo2);
  GUID events{};
  const bool known = info != nullptr && SUCCEEDED(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events));
  ReleaseIf(info);
  if (!known || events == GUID_NULL) return;
  IConnectionPointContainer* container = Query<IConnectionPointContainer>(document, IID_IConnectionPointContainer);
  IConnectionPoint* point = nullptr;
  if (container == nullptr || FAILED(container->FindConnectionPoint(events, &point)) || point == nullptr) {
    ReleaseIf(container);
    return;
  }
  IEnumConnections* connections = nullptr;
  if (SUCCEEDED(point->EnumConnections(&connections)) && connections != nullptr) {
    CONNECTDATA data{};
    ULONG fetched = 0;
    // Each CONNECTDATA from Next carries a reference in pUnk that has to be released here, whether
    // or not the sink offers IDispatch.
    while (connections->Next(1, &data, &fetched) == S_OK && fetched == 1) {
      if (IDispatch* sink = Query<IDispatch>(data.pUnk, IID_IDispatch)) {
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        VARIANT result;
        VariantInit(&result);
        // The returned HRESULT is ignored, so one failing sink does not keep the rest from being
        // called.
        sink->Invoke(kModelChangeEvent, GUID_NULL, 0x400, DISPATCH_METHOD, &none, &result, nullptr, nullptr);
        VariantClear(&result);
        sink->Release();
      }
      ReleaseIf(data.pUnk);
    }
    connections->Release();
  }
  point->Release();
  container->Release();
}

// The stream holds one presence byte, which the body's data follows when it is 1. Saving a null
// *body writes just the 0 byte, and loading that gives null. A load overwrites *body without
// releasing it, so the caller must not pass a pointer that still owns a body.
void SaveOrLoadHostBody(IHostApp* app, IStream* stream, int loading, IHostModelerBody** body) {
  if (stream == nullptr || body == nullptr) return;
  if (loading == 0) {
    const uint8_t present = *body != nullptr ? 1 : 0;
    stream->Write(&present, 1, nullptr);
    stream->Commit(2);
    if (*body != nullptr) {
      IHostModeler* modeler = nullptr;
      if (SUCCEEDED(GetModeler(app, &modeler)) && modeler != nullptr) {
        modeler->SaveBody(*body, stream);
        modeler->Release();
      }
    }
    return;
  }
  *body = nullptr;
  uint8_t present = 0;
  ULONG read = 0;
  if (FAILED(stream->Read(&present, 1, &read)) || read != 1 || present == 0) return;
  IHostModeler* modeler = nullptr;
  if (FAILED(GetModeler(app, &modeler)) || modeler == nullptr) return;
  if (FAILED(modeler->RestoreBody(stream, body))) *body = nullptr;
  modeler->Release();
}

HRESULT GetFaceClosestPoint(IHostFace* face, double x, double y, double z, double result[5]) {
  if (face == nullptr || result == nullptr) return E_POINTER;
  return face->GetClosestPoint(x, y, z, result);
}

// On success the caller owns a reference and must release it, as SaveOrLoadHostBody does.
HRESULT GetModeler(IHostApp* app, IHostModeler** modeler) {
  if (modeler == nullptr) return E_POINTER;
  *modeler = nullptr;
  if (app == nullptr) return E_POINTER;
  return app->QueryInterface(IID_IHostModeler, reinterpret_cast<void**>(modeler));
}

// Builds a frame on the face: frame[0..2] is the normal n, [3..5] an axis x in the face plane,
// [6..8] an axis y perpendicular to both, and [9..11] the origin, taken from the first three mass
// values of a temporary sheet body. The normal is used as the host gives it, without being
// normalised here.
int GetFaceFrame(IHostFace* face, double frame[16], int inAssembly, int invert, const double* reference) {
  double n[3] = {0.0, 0.0, 0.0};
  if (face == nullptr || frame == nullptr || FAILED(face->GetNormal(n))) return 0;
  if (n[0] == 0.0 && n[1] == 0.0 && n[2] == 0.0) return 0;
  IHostModelerBody* sheet = nullptr;
  if (FAILED(face->CreateSheetBody(&sheet)) || sheet == nullptr) return 0;
  double mass[kHostMassPropertyCount] = {};
  const HRESULT measured = sheet->GetMassProperties(1.0, mass);
  sheet->Release();
  if (FAILED(measured)) return 0;
  double r[3] = {1.0, 0.0, 0.0};
  if (reference != nullptr) r[0] = reference[0], r[1] = reference[1], r[2] = reference[2];
  constexpr double kFloatEpsilon = 1.1920928955078125e-07;
  // A reference parallel to n would leave nothing after the projection below, so it is exchanged
  // for the y axis, and then for z if y is parallel too. With n and the reference both (0, 1, 0),
  // the first test picks y again and the second moves on to z. Comparing with 1 takes both vectors
  // as unit length.
  if (std::fabs(std::fabs(Dot(n, r)) - 1.0) < kFloatEpsilon) r[0] = 0.0, r[1] = 1.0, r[2] = 0.0;
  if (std::fabs(std::fabs(Dot(n, r)) - 1.0) < kFloatEpsilon) r[0] = 0.0, r[1] = 0.0, r[2] = 1.0;
  const double along = Dot(r, n);
  // Subtracting the part of r along n leaves its projection in the face plane: n = (0, 0, 1) and r
  // = (0.6, 0, 0.8) give (0.6, 0, 0), which is then normalised to (1, 0, 0).
  double x[3] = {r[0] - along * n[0], r[1] - along * n[1], r[2] - along * n[2]};
  NormaliseIfLong(x);
  double y[3];
  CrossProduct(n, x, y);
  NormaliseIfLong(y);
  for (int i = 0; i < 3; ++i) {
    frame[i] = n[i];
    frame[3 + i] = x[i];
    frame[6 + i] = y[i];
    frame[9 + i] = mass[i];
  }
  if (inAssembly != 0) {
    IHostEntity* entity = Query<IHostEntity>(face, IID_IHostEntity);
    if (entity == nullptr) return 0;
    IHostComponent* component = nullptr;
    double transform[16] = {};
    // When there is no component or its transform cannot be had, the frame stays as built and the
    // function still goes on to answer 1.
    if (SUCCEEDED(entity->GetComponent(&component)) && component != nullptr &&
        SUCCEEDED(component->GetTransform(transform))) {
      double moved[16];
      TransformFaceFrame(frame, transform, moved);
      std::copy(moved, moved + 16, frame);
    }
    ReleaseIf(component);
    entity->Release();
  }
  if (invert != 0) {
    const double* p = frame + 9;
    // Inverts the frame, after any component transform, by transposing the axes and measuring the
    // negated origin along each of them: with unit axes, the origin (1, 2, 3) becomes (-1, -2,
    // -3). This holds only for perpendicular unit axes. The rows are copied because `frame` is
    // both source and target, and the new origin must be computed while p still sees the old one.
    const double rows[3][3] = {{frame[0], frame[1], frame[2]}, {frame[3], frame[4], frame[5]},
                               {frame[6], frame[7], frame[8]}};
    const double origin[3] = {-Dot(rows[0], p), -Dot(rows[1], p), -Dot(rows[2], p)};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) frame[3 * i + j] = rows[j][i];
    for (int i = 0; i < 3; ++i) frame[9 + i] = origin[i];
  }
  return 1;
}

void TransformFaceFrame(const double frame[16], const double transform[16], double out[16]) {
  // Collecting the result locally lets `out` be the same array as `frame`. Elements 12 to 15 come
  // out as 0.
  double result[16] = {};
  const double* t = transform;
  // The axes are directions, so only t[0..8] acts on them, as row vector times matrix: the axis
  // (1, 0, 0) becomes t[0..2]. The origin is a point and goes through TransformPoint3x4 instead.
  for (int row = 0; row < 3; ++row) {
    const double* r = frame + 3 * row;
    result[3 * row + 0] = r[0] * t[0] + r[1] * t[3] + r[2] * t[6];
    result[3 * row + 1] = r[0] * t[1] + r[1] * t[4] + r[2] * t[7];
    result[3 * row + 2] = r[0] * t[2] + r[1] * t[5] + r[2] * t[8];
  }
  TransformPoint3x4(transform, frame + 9, result + 9);
  std::copy(result, result + 16, out);
}
