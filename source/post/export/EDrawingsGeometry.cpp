/*
 * Walks the host's model and writes its tessellated bodies through one shared export record. An
 * assembly is traversed twice: the first pass counts bodies for the progress bar, the second
 * writes sub-assemblies and parts, switching the record's current assembly and part as it
 * descends. A part model has no tree to follow and goes straight to its bodies. Both ways meet in
 * ExportHostBody, which tessellates a placed body and passes its faces to AddFaceShell. A body
 * joins whichever part is current, so the part has to be set before its bodies are written.
 */
#include "post/export/EDrawingsGeometry.h"

#include <string>
#include <vector>

#include "hostapi/IHostAppearance.h"
#include "hostapi/IHostBody.h"
#include "hostapi/IHostComponent.h"
#include "hostapi/IHostConfiguration.h"
#include "hostapi/IHostModelDoc.h"
#include "hostapi/IHostModelTree.h"
#include "hostapi/IHostModeler.h"
#include "hostapi/IQVProject.h"
#include "platform/com/bstr.h"
#include "platform/com/comobj.h"
#include "post/document/cdoc.h"
#include "post/export/EDrawingsExport.h"
#include "post/geometry/CFaceDisplayRecord.h"
#include "post/render/HostTraversal.h"

namespace {

using qv::ComPtr;

constexpr LONG kPartDocument = 1;
constexpr LONG kAssemblyDocument = 2;
constexpr LONG kSolidBodies = 0;
constexpr LONG kAllBodies = 1;
constexpr const char* kMasterName = "Master";

// The toolkit's names are single-byte: the high byte of each character
// dropped, at most 1023 characters.
std::string Narrow(const std::wstring& text) {
  // Characters above 0xFF can collide: 0x4E2D becomes 0x2D, a hyphen, so two host names may come
  // out alike.
  std::string narrow;
  for (size_t i = 0; i < text.size() && i < 1023; ++i) narrow.push_back(static_cast<char>(text[i] & 0xFF));
  return narrow;
}

// The nine material values of a host entity; false when it has none.
bool MaterialOf(IUnknown* entity, double values[9]) {
  ComPtr<IHostAppearance> look;
  // The null test lets callers list optional sources, such as a missing model document.
  if (entity == nullptr ||
      entity->QueryInterface(IID_IHostAppearance, reinterpret_cast<void**>(look.out())) != S_OK || !look)
    return false;
  return look->GetAppearance(values) == S_OK;
}

// The appearance of the first of `sources` whose material can be read,
// else the default one.
eDAppearance AppearanceOf(std::initializer_list<IUnknown*> sources) {
  for (IUnknown* source : sources) {
    double values[9] = {};
    if (MaterialOf(source, values)) return MaterialAppearance(values);
  }
  return eDAppearance{};
}

// With no document, no project or a failing call the answer is false, so a name that cannot be
// checked is still exported.
bool IsExcluded(CDoc* doc, const std::wstring& name) {
  IQVProject* project = doc != nullptr ? doc->GetProjectInterface() : nullptr;
  if (project == nullptr) return false;
  qv::Bstr text(name);
  int16_t excluded = 0;
  return SUCCEEDED(project->IsExcluded(text.get(), &excluded)) && excluded != 0;
}

std::wstring BodyName(IUnknown* body) {
  std::wstring name;
  ComPtr<IHostBody> named;
  if (body != nullptr && body->QueryInterface(IID_IHostBody, reinterpret_cast<void**>(named.out())) == S_OK && named)
    named->GetName(&name);
  return name;
}

std::wstring ComponentName(IHostComponent* component) {
  BSTR name = nullptr;
  // Nothing needs freeing on this path; below, the string belongs to this function and is freed
  // once it is copied.
  if (FAILED(component->GetName(&name)) || name == nullptr) return {};
  std::wstring text = qv::bstr_to_wstring(name);
  SysFreeString(name);
  return text;
}

// A body is shown unless its feature state says it is left out.
bool IsShown(IUnknown* body) {
  // A body without the feature interface counts as shown, while one whose state cannot be read
  // counts as hidden.
  ComPtr<IHostFeature> feature;
  if (body->QueryInterface(IID_IHostFeature, reinterpret_cast<void**>(feature.out())) != S_OK || !feature) return true;
  VARIANT_BOOL hidden = VARIANT_FALSE;
  return SUCCEEDED(feature->GetSuppressed(&hidden)) && hidden == VARIANT_FALSE;
}

// Every body of an enumeration, one reference each for `visit`, released
// after it.
template <class Visit>
void ForEachBody(IEnumHostBodies* bodies, Visit visit) {
  for (;;) {
    IUnknown* body = nullptr;
    ULONG fetched = 0;
    // At the end a COM enumerator returns S_FALSE, which FAILED does not catch, so it is the
    // fetched count that ends the loop.
    if (FAILED(bodies->Next(1, &body, &fetched)) || fetched == 0 || body == nullptr) return;
    visit(body);
    body->Release();
  }
}

ComPtr<IEnumHostBodies> ComponentBodies(IHostComponent* component) {
  ComPtr<IEnumHostBodies> bodies;
  if (FAILED(component->EnumBodies(kSolidBodies, bodies.out()))) return {};
  return bodies;
}

// The component is written only when it is shown and not left out.
bool Written(IHostComponent* component) {
  // Both start at the refusing value, so a call that succeeds without filling its output leaves
  // the component out.
  VARIANT_BOOL visible = VARIANT_FALSE, suppressed = VARIANT_TRUE;
  return SUCCEEDED(component->GetVisible(&visible)) && visible != VARIANT_FALSE &&
         SUCCEEDED(component->GetSuppressed(&suppressed)) && suppressed == VARIANT_FALSE;
}

void ShowProgress(EDrawingsExport& record, int32_t written, int32_t total) {
  // The total guards the division. The percentage is cut, not rounded: 3 of 8 bodies show as 37.
  if (record.document != nullptr && total > 0)
    record.document->CComponent::SetProgressPos(static_cast<int32_t>(100.0 * written / total));
}

void ExportPartComponent(SComponentWalk& walk, IHostComponent* component, IHostModelDoc* model,
                         const std::string& name) {
  EDrawingsExport& record = *walk.record;
  ComPtr<IEnumHostBodies> bodies = ComponentBodies(component);
  if (!bodies || record.assembly == nullptr) return;
  // The order is the precedence: the component's own material, then its model's, then that of the
  // exported document.
  const eDAppearance look =
      AppearanceOf({component, model, record.document != nullptr ? record.document->GetModelDoc() : nullptr});
  // Cleared first so that a failed CreatePart is seen as null below. The part stays current only
  // while its bodies are written, because ExportHostBody adds to it.
  record.part = nullptr;
  record.assembly->CreatePart(name.c_str(), look, &record.part);
  if (record.part != nullptr) {
    ForEachBody(bodies.get(), [&](IUnknown* body) {
      if (!IsShown(body)) return;
      ExportHostBody(record, body, component);
      // Counts bodies that ExportHostBody turned down as well, so the bar still moves past them.
      ShowProgress(record, ++walk.written, walk.total);
    });
  }
  record.part = nullptr;
}

void ExportSubAssembly(SComponentWalk& walk, IHostComponent* component, const std::string& name) {
  EDrawingsExport& record = *walk.record;
  eDAssembly* parent = record.assembly;
  eDAssembly* sub = nullptr;
  if (parent != nullptr) parent->CreateSubAssembly(name.c_str(), eDAppearance{}, &sub);
  if (sub == nullptr) return;
  // The record's assembly works as a stack through the recursion: children attach to `sub`, and
  // the parent is put back afterwards for the next sibling.
  record.assembly = sub;
  // The result is not passed up; after a cancel the outer traversal meets the test at the top of
  // ExportComponent again.
  VisitChildComponents(component, &ExportComponent, &walk);
  record.assembly = parent;
}

}  // namespace

// Only v[0] to v[2], v[3], v[5] and v[7] are used. With red v[0] = 0.8 and v[3] = 0.5 the first
// colour's red is 0.4.
eDAppearance MaterialAppearance(const double v[9]) {
  eDAppearance a;
  for (int k = 0; k < 3; ++k) {
    const double factor = v[3 + 2 * k];  // the fourth, sixth and eighth value
    a.colors[k] = eDColorRGB{static_cast<float>(v[0] * factor), static_cast<float>(v[1] * factor),
                             static_cast<float>(v[2] * factor)};
  }
  return a;
}

// Applies none of the writing pass's visibility, exclusion or feature tests, so the progress can
// end below 100.
int CountComponentBodies(IHostComponent* component, void* context) {
  auto* walk = static_cast<SComponentWalk*>(context);
  if (ComPtr<IEnumHostBodies> bodies = ComponentBodies(component))
    ForEachBody(bodies.get(), [&](IUnknown*) { ++walk->total; });
  return 0;
}

int ExportComponent(IHostComponent* component, void* context) {
  auto& walk = *static_cast<SComponentWalk*>(context);
  CDoc* doc = walk.record->document;
  if (doc != nullptr && doc->IsCancelled() != 0) return 1;
  // A component refused here takes its whole branch with it, as children are reached only through
  // ExportSubAssembly.
  if (!Written(component)) return 0;
  ComPtr<IHostModelDoc> model;
  if (FAILED(component->GetModelDoc(model.out())) || !model) return 0;
  const std::wstring full = ComponentName(component);
  if (IsExcluded(doc, full)) return 0;
  // Exclusion was tested on the full name; the document gets only what follows the last slash, so
  // "a/b-1" becomes "b-1".
  const size_t slash = full.rfind(L'/');
  const std::string name = Narrow(slash == std::wstring::npos ? full : full.substr(slash + 1));
  LONG type = 0;
  if (FAILED(model->GetType(&type))) return 0;
  // Any other document type is passed over, and the traversal goes on.
  if (type == kPartDocument) ExportPartComponent(walk, component, model.get(), name);
  else if (type == kAssemblyDocument) ExportSubAssembly(walk, component, name);
  return 0;
}

int32_t ExportHostBody(EDrawingsExport& record, IUnknown* body, IHostComponent* component) {
  CDoc* doc = record.document;
  ComPtr<IHostModelerBody> modeler;
  if (body == nullptr || doc == nullptr || record.scene == nullptr ||
      body->QueryInterface(IID_IHostModelerBody, reinterpret_cast<void**>(modeler.out())) != S_OK || !modeler)
    return 0;
  CFaceDisplayRecordList opaque, transparent;
  doc->CreateFaceDisplayRecords(modeler.get(), component, &opaque, &transparent, 0);
  if (opaque.GetCount() + transparent.GetCount() == 0) return 0;
  // The placement is applied to a copy, which leaves the host's own body where it is.
  ComPtr<IHostModelerBody> placed = modeler;
  if (component != nullptr) {
    double placement[16] = {};
    ComPtr<IHostModelerBody> copy;
    int16_t moved = 0;
    // Any failing step, or a zero `moved`, drops the body instead of writing it unplaced.
    if (FAILED(component->GetTransform(placement)) || FAILED(modeler->Copy(copy.out())) || !copy ||
        FAILED(copy->ApplyTransform(placement, &moved)) || moved == 0)
      return 0;
    placed = copy;
  }
  // A size of 0.0 is taken as not yet worked out and is filled in before tessellating.
  if (doc->m_modelSize == 0.0) doc->UpdateModelSize();
  doc->TessellateIndexedFaces(placed.get(), &opaque);
  doc->TessellateIndexedFaces(placed.get(), &transparent);
  // One face with triangles is enough. Without this test a body with no facets would be created in
  // the scene.
  bool tessellated = false;
  for (const CFaceDisplayRecordList* list : {&opaque, &transparent})
    for (int32_t i = 0; i < list->GetCount(); ++i) tessellated = tessellated || list->GetAt(i)->triangles.nL > 0;
  if (!tessellated) return 0;
  eDBody* made = nullptr;
  record.scene->CreateBody(AppearanceOf({body}), &made);
  if (made == nullptr) return 0;
  for (const CFaceDisplayRecordList* list : {&opaque, &transparent})
    for (int32_t i = 0; i < list->GetCount(); ++i) AddFaceShell(record, made, list->GetAt(i));
  if (record.part != nullptr) record.part->AddBody(made);
  return 1;
}

void AddFaceShell(EDrawingsExport& record, eDBody* body, const CFaceDisplayRecord* face) {
  if (body == nullptr || face == nullptr) return;
  const CTessData& t = face->triangles;
  if (t.nX <= 0 || t.nL <= 0 || t.X == nullptr || t.groupLengths == nullptr) return;
  eDAppearance look;
  if (face->faceOwnAppearance != 0) {
    double values[9];
    for (int k = 0; k < 9; ++k) values[k] = face->appearance[k];
    look = MaterialAppearance(values);
  }
  eDShellList* list = nullptr;
  body->CreateShellList(look, &list);
  // Stored even when null, so the record does not keep the previous face's list.
  record.shellList = list;
  if (list == nullptr) return;
  std::vector<int32_t> indices;
  indices.reserve(static_cast<size_t>(t.nL) + t.nL / 3);
  for (int32_t j = 0; j < t.nL; ++j) {
    // Each triangle is preceded by its vertex count. `groupLengths` holds vertex indices here:
    // 0,1,2,2,1,3 becomes 3,0,1,2,3,2,1,3, which is the 6 + 2 entries reserved.
    if (j % 3 == 0) indices.push_back(3);
    indices.push_back(t.groupLengths[j]);
  }
  std::vector<eDPt3d> points, normals;
  points.reserve(static_cast<size_t>(t.nX));
  normals.reserve(static_cast<size_t>(t.nX));
  for (int32_t p = 0; p < t.nX; ++p) {
    points.push_back(eDPt3d{t.X[3 * p], t.X[3 * p + 1], t.X[3 * p + 2]});
    if (t.N != nullptr) normals.push_back(eDPt3d{t.N[3 * p], t.N[3 * p + 1], t.N[3 * p + 2]});
  }
  // Holds only pointers into the three vectors, which must stay alive and unchanged until
  // InsertFacets returns.
  eDFacets facets;
  facets.pointCount = t.nX;
  facets.points = points.data();
  facets.indexCount = static_cast<int32_t>(indices.size());
  facets.indices = indices.data();
  // Normals are all or nothing: the pointer is set only when there is one for each point.
  facets.normals = normals.size() == points.size() ? normals.data() : nullptr;
  list->InsertFacets(facets);
}

int32_t ExportCADGeometryToEDrawings(EDrawingsExport& record) {
  CDoc* doc = record.document;
  if (doc == nullptr || record.configuration == nullptr) return 0;
  doc->CComponent::SetProgressText(L"CAD geometry", 0);
  ComPtr<IHostComponent> root;
  // Without a configuration or a root component the model is treated as a part below.
  if (IHostConfiguration* configuration = doc->GetConfiguration())
    if (configuration->GetRootComponent(root.out()) != S_OK) root.reset();
  if (root) {
    record.configuration->CreateAssembly(kMasterName, eDAppearance{}, &record.assembly);
    if (record.assembly == nullptr) return 1;
    record.isPart = 0;
    SComponentWalk walk;
    walk.record = &record;
    // Has to finish before the writing pass, which divides by the total.
    TraverseComponents(root.get(), &CountComponentBodies, &walk);
    VisitChildComponents(root.get(), &ExportComponent, &walk);
    return 1;
  }
  record.EnsureMasterPart();
  ComPtr<IHostPartDoc> part;
  IHostModelDoc* model = doc->GetModelDoc();
  ComPtr<IEnumHostBodies> bodies;
  if (model == nullptr || model->QueryInterface(IID_IHostPartDoc, reinterpret_cast<void**>(part.out())) != S_OK ||
      !part || FAILED(part->EnumBodies(kSolidBodies, kAllBodies, bodies.out())) || !bodies)
    return 0;
  // Exclusion goes by each body's own name here, not by a component's, and the null component
  // means no transform is applied.
  ForEachBody(bodies.get(), [&](IUnknown* body) {
    if (!IsExcluded(doc, BodyName(body))) ExportHostBody(record, body, nullptr);
  });
  return 1;
}
