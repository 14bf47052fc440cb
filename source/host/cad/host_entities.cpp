// The selectable entities of a stand-in document (see host_entities.h).
#include "host/cad/host_entities.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <mutex>
#include <cctype>

#include <BRepAdaptor_Surface.hxx>
#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_Copy.hxx>
#include <BRepBuilderAPI_MakeVertex.hxx>
#include <BRepExtrema_DistShapeShape.hxx>
#include <Bnd_Box.hxx>
#include <Standard_Failure.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <nlohmann/json.hpp>

#include "host/cad/host_body.h"
#include "host/cad/host_document.h"
#include "host/cad/host_modeler.h"
#include "host/cad/host_sketch.h"
#include "host/addin/qv_project.h"
#include "hostapi/IHostModelTree.h"
#include "hostapi/IHostModeler.h"
#include "platform/win/wtext.h"

namespace qv::host {

// The match is exact, case included: "Top Plane" gives 1 and "top plane" gives -1. The number is
// also the row in kPlaneNumbers, and plane() answers -1 with null, so callers pass the result on
// without checking it.
int DefaultPlaneNumber(const std::string& name) {
  for (int k = 0; k < static_cast<int>(std::size(kDefaultPlaneNames)); ++k)
    if (name == kDefaultPlaneNames[k]) return k;
  return -1;
}

// HostEntities owns this block and the objects it hands out hold it weakly. An object a client
// keeps after the document closes therefore finds either no block or a null document, and must
// test for both before using the document.
struct HostEntities::Shared {
  HostDocument* document = nullptr;  // null once the document closed
};

namespace {

// {5B7E2C91-0F3A-4D68-B4E1-9C2A7D5F3E08}: asks an entity object of this
// host for itself (no reference).
constexpr IID IID_EntityTag = {0x5B7E2C91, 0x0F3A, 0x4D68, {0xB4, 0xE1, 0x9C, 0x2A, 0x7D, 0x5F, 0x3E, 0x08}};

// The numbers of the default planes: translation 0, the in-plane axis u,
// the normal v.
constexpr double kPlaneNumbers[3][12] = {
    {0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0},  // Front: the x-y plane
    {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0},  // Top: the x-z plane
    {0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0},  // Right: the y-z plane
};

// Runs `work` under the modeler's lock and turns exceptions into E_FAIL, so that none leaves
// through a COM method. The mutex is recursive, so `work` may call code that takes the same lock
// again on this thread.
template <class F>
HRESULT Kernel(F&& work) {
  const std::lock_guard<std::recursive_mutex> hold(qvhost::ModelerLock());
  try {
    return work();
  } catch (const Standard_Failure&) {
    return E_FAIL;
  } catch (const std::exception&) {
    return E_FAIL;
  }
}

// A feature object with a name and a type name; a plane's gives its numbers
// as its specific object, an attribute item its instance.
class CNamedFeature final : public ComObject<IHostFeature> {
 public:
  // The definition may be empty, as for a body's feature; GetDefinition then gives null and
  // E_FAIL.
  CNamedFeature(std::wstring name, std::wstring type, ComPtr<IUnknown> definition)
      : m_name(std::move(name)), m_type(std::move(type)), m_definition(std::move(definition)) {}
  HRESULT GetTypeName(BSTR* type) override { return Text(m_type, type); }
  HRESULT GetName(BSTR* name) override { return Text(m_name, name); }
  HRESULT GetDefinition(IUnknown** definition) override {
    if (!definition) return E_POINTER;
    *definition = ComPtr<IUnknown>(m_definition).detach();
    return *definition ? S_OK : E_FAIL;
  }
  HRESULT GetSuppressed(VARIANT_BOOL* suppressed) override {
    if (!suppressed) return E_POINTER;
    *suppressed = VARIANT_FALSE;
    return S_OK;
  }

 private:
  static HRESULT Text(const std::wstring& text, BSTR* out) {
    if (!out) return E_POINTER;
    *out = qv::bstr_from_wstring(text);
    return S_OK;
  }
  std::wstring m_name, m_type;
  ComPtr<IUnknown> m_definition;
};

// A default plane's definition; asked for the entity interface it gives
// the plane's own entity, as the host's plane features do.
class CPlaneNumbers final : public ComObject<IHostRefPlane> {
 public:
  // `number` indexes kPlaneNumbers without a check, so it must be 0 to 2. It comes from the key of
  // a plane entity, which plane() has already held to that range.
  CPlaneNumbers(int number, std::weak_ptr<HostEntities::Shared> shared)
      : m_number(number), m_shared(std::move(shared)) {}
  // The request goes to the plane's entity in the document, so a client coming from the definition
  // reaches the same object as one that selected the plane. The reference is added by the inner
  // QueryInterface. Once the document has closed the answer is E_NOINTERFACE.
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object && iid == IID_IHostEntity) {
      *object = nullptr;
      auto held = m_shared.lock();
      IDispatch* plane = held && held->document ? held->document->entities().plane(m_number) : nullptr;
      return plane ? plane->QueryInterface(iid, object) : E_NOINTERFACE;
    }
    return ComObject::QueryInterface(iid, object);
  }
  // Slots 0 to 2 are the translation, 3 to 5 the axis u, 6 to 8 the normal, and the last three
  // stay 0. Plane 2, for example, gives u = (0, 1, 0) and the normal (1, 0, 0).
  HRESULT GetPlaneNumbers(double numbers[12]) override {
    if (!numbers) return E_POINTER;
    std::copy(std::begin(kPlaneNumbers[m_number]), std::end(kPlaneNumbers[m_number]), numbers);
    return S_OK;
  }

 private:
  int m_number;
  std::weak_ptr<HostEntities::Shared> m_shared;
};

// One selectable entity: a face, an edge, a body or a default plane.
class CEntityObject final : public ComObject<IHostEntity, IHostFace, IHostFeature, IHostEdge> {
 public:
  // The entity shares ownership of the model and the store, so both outlive the document for as
  // long as a client holds the entity; only the document is reached weakly. `modelFace` is -1 for
  // everything but a face, and `edge` is set for edges alone.
  CEntityObject(std::weak_ptr<HostEntities::Shared> shared, std::shared_ptr<qvhost::CHostModel> model,
                std::shared_ptr<AttributeStore> store, AttributeEntityKey key, int32_t modelFace,
                TopoDS_Edge edge = {})
      : m_shared(std::move(shared)), m_model(std::move(model)), m_store(std::move(store)), m_key(std::move(key)),
        m_modelFace(modelFace), m_edge(std::move(edge)) {}

  const AttributeEntityKey& Key() const { return m_key; }
  const std::shared_ptr<AttributeStore>& Store() const { return m_store; }
  bool IsFace() const { return m_key.kind == "face"; }
  bool IsPlane() const { return m_key.kind == "plane"; }
  bool IsEdge() const { return m_key.kind == "edge"; }
  LONG SelectionType() const {
    return IsFace() ? kHostSelFace : IsPlane() ? kHostSelPlane : IsEdge() ? kHostSelEdge : kHostSelSolidBody;
  }
  // Planes must be answered first, because their key has body -1, which cannot index the bodies.
  // Edges are counted from 1, so edge index 0 of a body "Block" is "Edge1@Block", while a face
  // shows its id from the model and not its place in the body's list.
  std::string Name() const {
    if (IsPlane()) return kDefaultPlaneNames[m_key.face];
    const std::string body = qv::to_utf8(m_model->Bodies()[static_cast<size_t>(m_key.body)].name);
    if (IsEdge()) return "Edge" + std::to_string(m_key.face + 1) + "@" + body;
    return IsFace() ? "Face" + std::to_string(m_model->Faces()[static_cast<size_t>(m_modelFace)].id) + "@" + body
                    : body;
  }

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    // The pointer is handed out as a CEntityObject and without AddRef, so EntityOf can cast it
    // straight back and must not release it.
    if (iid == IID_EntityTag) {
      *object = this;
      return S_OK;
    }
    // The class derives from all four interfaces, so the base would grant each of them to every
    // entity. This narrows them by kind: only a face answers IHostFace, only an edge IHostEdge,
    // and only planes and bodies IHostFeature. The methods below rely on it, as they index by
    // members that hold -1 for other kinds.
    if ((iid == IID_IHostFace && !IsFace()) || (iid == IID_IHostFeature && (IsFace() || IsEdge())) ||
        (iid == IID_IHostEdge && !IsEdge())) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    // A selected body as the modeler sees it (its name by slot 147).
    if (iid == IID_IHostModelerBody && !IsFace() && !IsPlane() && !IsEdge()) return ModelerBody(object);
    return ComObject::QueryInterface(iid, object);
  }

  // --- IDispatch: the host's objects are called through their interfaces ---
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }

  // --- IHostEntity ---
  HRESULT GetComponent(IHostComponent** component) override {
    if (!component) return E_POINTER;
    *component = nullptr;  // the stand-in opens parts only
    return S_FALSE;
  }
  // Looks for an instance of the definition on exactly this entity's key. No instance is S_FALSE
  // with a null result, while a definition object that is not this host's own is E_INVALIDARG.
  HRESULT FindAttribute(IHostAttributeDef* definition, LONG, IHostAttribute** instance) override {
    if (!instance) return E_POINTER;
    *instance = nullptr;
    auto* def = dynamic_cast<HostAttributeDef*>(definition);
    if (!def) return E_INVALIDARG;
    // The index serves only to read the instance's name here; the new object is given the store
    // and that name.
    const int at = m_store->find(def->record().name, m_key);
    if (at < 0) return S_FALSE;
    *instance = CreateAttributeInstance(m_store, m_store->instances()[static_cast<size_t>(at)].name, Resolver());
    return S_OK;
  }
  HRESULT GetEntityType(LONG* type) override {
    if (!type) return E_POINTER;
    *type = IsFace() ? kHostEntityFace : IsPlane() ? kHostEntityPlane : IsEdge() ? kHostEntityEdge : kHostEntityBody;
    return S_OK;
  }
  HRESULT Select(VARIANT_BOOL append, VARIANT_BOOL* selected) override;

  // --- IHostFace ---
  HRESULT GetNormal(double normal[3]) override {
    if (!normal) return E_POINTER;
    return Kernel([&] {
      std::fill(normal, normal + 3, 0.0);
      BRepAdaptor_Surface surface(Face(), Standard_False);
      if (surface.GetType() != GeomAbs_Plane) return S_OK;
      gp_Dir n = surface.Plane().Axis().Direction();
      // The plane's axis belongs to the surface and ignores how the face uses it. On a reversed
      // face an axis of (0, 0, 1) has to become (0, 0, -1) to be the face's own normal.
      if (Face().Orientation() == TopAbs_REVERSED) n.Reverse();
      normal[0] = n.X(), normal[1] = n.Y(), normal[2] = n.Z();
      return S_OK;
    });
  }
  // The search is limited to this one face by the list holding its model index. It yields six
  // numbers, of which the first three, the point, are passed on; the last two slots of the result
  // are set to 0.
  HRESULT GetClosestPoint(double x, double y, double z, double result[5]) override {
    if (!result) return E_POINTER;
    const double at[3] = {x, y, z};
    double out[6];
    if (!m_model->NearestPointAndNormal(at, {m_modelFace}, out)) return E_FAIL;
    std::copy(out, out + 3, result);
    result[3] = result[4] = 0.0;
    return S_OK;
  }
  HRESULT CreateSheetBody(IHostModelerBody** sheet) override {
    if (!sheet) return E_POINTER;
    *sheet = nullptr;
    return Kernel([&] {
      // The copy gives the sheet its own geometry, so work on the sheet body does not reach the
      // model's face.
      BRepBuilderAPI_Copy copy(Face());
      *sheet = qvhost::CreateModelerBody(copy.Shape(), m_model->Diagonal());
      return *sheet ? S_OK : E_FAIL;
    });
  }
  HRESULT GetBox(double box[6]) override {
    if (!box) return E_POINTER;
    return Kernel([&] {
      Bnd_Box bounds;
      // The two false flags leave out the display triangulation and the shape tolerances, so the
      // box fits the exact geometry and is not widened.
      BRepBndLib::AddOptimal(Face(), bounds, Standard_False, Standard_False);
      // Bnd_Box::Get throws on a void box, so an empty result is answered before it is read.
      if (bounds.IsVoid()) return E_FAIL;
      bounds.Get(box[0], box[1], box[2], box[3], box[4], box[5]);
      return S_OK;
    });
  }
  // Makes a new feature object on each call, named after the body and without a definition.
  HRESULT GetFeature(IHostFeature** feature) override {
    if (!feature) return E_POINTER;
    // A stand-in body is made by one feature of its own name.
    *feature = new CNamedFeature(m_model->Bodies()[static_cast<size_t>(m_key.body)].name, L"Body", {});
    return S_OK;
  }
  HRESULT GetBody(IUnknown** body) override {
    if (!body) return E_POINTER;
    *body = qvhost::CreateHostBody(m_model, m_key.body);
    return *body ? S_OK : E_FAIL;
  }
  HRESULT GetFaceId(LONG* id) override {
    if (!id) return E_POINTER;
    *id = m_model->Faces()[static_cast<size_t>(m_modelFace)].id;
    return S_OK;
  }
  HRESULT GetModelerFace(IHostModelerFace** face) override;

  // --- IHostEdge (edges): the modeler's edge over the same curve ---
  HRESULT GetCurveParams(double record[11]) override {
    // The three edge methods forward to the modeler's edge, so an edge gives the same curve data
    // whether it is reached by selection or through the modeler.
    return OnEdge([&](IHostEdge* edge) { return edge->GetCurveParams(record); });
  }
  HRESULT GetCurve(IHostCurve** curve) override {
    return OnEdge([&](IHostEdge* edge) { return edge->GetCurve(curve); });
  }
  HRESULT Evaluate(double t, double point[3]) override {
    return OnEdge([&](IHostEdge* edge) { return edge->Evaluate(t, point); });
  }

  // --- IHostFeature (planes and bodies) ---
  HRESULT GetTypeName(BSTR* type) override {
    if (!type) return E_POINTER;
    *type = qv::bstr_from_wstring(IsPlane() ? L"RefPlane" : L"SOLIDBODY");
    return S_OK;
  }
  HRESULT GetName(BSTR* name) override {
    if (!name) return E_POINTER;
    *name = qv::bstr_from_wstring(qv::from_utf8(Name()));
    return S_OK;
  }
  // Only a plane has a definition; a body gives null and E_FAIL.
  HRESULT GetDefinition(IUnknown** definition) override {
    if (!definition) return E_POINTER;
    *definition = IsPlane() ? static_cast<IHostRefPlane*>(new CPlaneNumbers(m_key.face, m_shared)) : nullptr;
    return *definition ? S_OK : E_FAIL;
  }
  // The document's feature tree is its three default planes in order.
  HRESULT GetNextFeature(IHostFeature** next) override {
    if (!next) return E_POINTER;
    *next = nullptr;
    // Only planes lead on to another feature. A body, or a plane whose document has closed, ends
    // the walk with S_FALSE and a null result.
    auto held = m_shared.lock();
    if (!IsPlane() || !held || !held->document) return S_FALSE;
    // After the last plane come the model's fillets.
    IDispatch* following = held->document->entities().plane(m_key.face + 1);
    // From Right Plane, number 2, the line above asks for plane 3, which is out of range and null,
    // and the walk moves on to the first fillet. Without fillets it ends here.
    if (!following) following = held->document->fillets().feature(0);
    if (!following) return S_FALSE;
    // `following` is borrowed, so the reference the caller receives is the one QueryInterface
    // adds.
    return following->QueryInterface(IID_IHostFeature, reinterpret_cast<void**>(next));
  }
  HRESULT GetSuppressed(VARIANT_BOOL* suppressed) override {
    if (!suppressed) return E_POINTER;
    *suppressed = VARIANT_FALSE;
    return S_OK;
  }

 private:
  // Valid for face entities only: m_modelFace is -1 for the others and is not checked here.
  const TopoDS_Face& Face() const { return m_model->Faces()[static_cast<size_t>(m_modelFace)].face; }
  template <class F>
  HRESULT OnEdge(F&& call) const {
    if (!IsEdge() || m_edge.IsNull()) return E_NOINTERFACE;
    // The modeler's edge is made for this one call; attach takes over its first reference and
    // drops it on return.
    ComPtr<IHostEdge> edge = ComPtr<IHostEdge>::attach(qvhost::CreateModelerEdge(m_edge));
    return call(edge.get());
  }
  // The new body starts with one reference and QueryInterface adds the caller's. Releasing the
  // first leaves the caller as the only owner, or frees the body when the interface was refused.
  HRESULT ModelerBody(void** object) const {
    *object = nullptr;
    IHostBody* body = qvhost::CreateHostBody(m_model, m_key.body);
    if (!body) return E_NOINTERFACE;
    const HRESULT hr = body->QueryInterface(IID_IHostModelerBody, object);
    body->Release();
    return hr;
  }
  // The function captures the weak block and not this entity, so an attribute instance may keep it
  // after the entity is gone. entity() lends its pointer, hence the AddRef: the resolver's result
  // carries a reference for its caller.
  EntityResolver Resolver() const {
    std::weak_ptr<HostEntities::Shared> shared = m_shared;
    return [shared](const AttributeEntityKey& key) -> IUnknown* {
      auto held = shared.lock();
      if (!held || !held->document) return nullptr;
      IDispatch* entity = held->document->entities().entity(key);
      if (entity) entity->AddRef();
      return entity;
    };
  }

  std::weak_ptr<HostEntities::Shared> m_shared;
  std::shared_ptr<qvhost::CHostModel> m_model;
  std::shared_ptr<AttributeStore> m_store;
  // The key's `face` depends on the kind: a position in the body's face list, a position in its
  // edge order, a plane's number, or -1 for a body.
  AttributeEntityKey m_key;
  int32_t m_modelFace;  // the face's index in the model, -1 for the others
  TopoDS_Edge m_edge;   // an edge's curve; null for the others
};

// With the document closed this still returns S_OK and reports the outcome through `selected`
// alone. The selection item takes its own reference to this entity.
HRESULT CEntityObject::Select(VARIANT_BOOL append, VARIANT_BOOL* selected) {
  if (!selected) return E_POINTER;
  *selected = VARIANT_FALSE;
  auto held = m_shared.lock();
  if (!held || !held->document) return S_OK;
  SelectionItem item{SelectionType(), Name(), ComPtr<IDispatch>::share(static_cast<IHostEntity*>(this))};
  held->document->select_items({item}, append != VARIANT_FALSE);
  *selected = VARIANT_TRUE;
  return S_OK;
}

// Makes the modeler's body for this entity's body and walks its faces until one has the same
// shape. The reference from Next passes to the caller for the match and is released for each face
// passed over; reaching the end of the list is E_FAIL.
HRESULT CEntityObject::GetModelerFace(IHostModelerFace** face) {
  if (!face) return E_POINTER;
  *face = nullptr;
  ComPtr<IUnknown> body = ComPtr<IUnknown>::attach(qvhost::CreateHostBody(m_model, m_key.body));
  ComPtr<IHostModelerBody> modeler = body.as<IHostModelerBody>();
  ComPtr<IHostFaceEnum> faces;
  if (!modeler || FAILED(modeler->EnumFaces(faces.out())) || !faces) return E_FAIL;
  for (;;) {
    IHostModelerFace* next = nullptr;
    ULONG fetched = 0;
    if (FAILED(faces->Next(1, &next, &fetched)) || fetched == 0 || !next) return E_FAIL;
    TopoDS_Face shape;
    // IsSame compares the underlying shape and location but not the orientation, so a face met
    // with the opposite orientation still matches.
    if (qvhost::ModelerFaceShapeOf(next, &shape) && shape.IsSame(Face())) {
      *face = next;
      return S_OK;
    }
    next->Release();
  }
}

// Objects of other kinds do not know the tag and give null, as does a null pointer, so callers can
// pass in whatever they were handed. The result is borrowed and carries no reference.
CEntityObject* EntityOf(IUnknown* object) {
  void* self = nullptr;
  if (!object || FAILED(object->QueryInterface(IID_EntityTag, &self))) return nullptr;
  return static_cast<CEntityObject*>(self);
}

// The document's extension: selections of entities and the items by name.
class CExtension final : public ComObject<IHostModelDocExtension> {
 public:
  explicit CExtension(std::weak_ptr<HostEntities::Shared> shared) : m_shared(std::move(shared)) {}

  // Objects that are not entities of this host are skipped, not refused: three objects with one
  // foreign among them select two and report 2. With none recognised and `append` off, the call
  // amounts to ClearSelection.
  HRESULT MultiSelect(LONG count, IUnknown* const* entities, VARIANT_BOOL append, void*, LONG* selected) override {
    if (!selected) return E_POINTER;
    *selected = 0;
    HostDocument* doc = Document();
    if (!doc || count < 0 || (count > 0 && !entities)) return E_INVALIDARG;
    std::vector<SelectionItem> items;
    for (LONG k = 0; k < count; ++k)
      if (CEntityObject* e = EntityOf(entities[k]))
        items.push_back({e->SelectionType(), e->Name(), ComPtr<IDispatch>::share(static_cast<IHostEntity*>(e))});
    doc->select_items(items, append != VARIANT_FALSE);
    *selected = static_cast<LONG>(items.size());
    return S_OK;
  }
  // Entities are found by name and type alone; the coordinates are ignored. An unknown type or
  // plane name leaves `entity` null and ends as S_OK with `selected` false.
  HRESULT SelectByID(BSTR name, BSTR type, double, double, double, VARIANT_BOOL* selected) override {
    if (!selected) return E_POINTER;
    *selected = VARIANT_FALSE;
    HostDocument* doc = Document();
    if (!doc) return S_OK;
    const std::string text = utf8_of(name), kind = utf8_of(type);
    IDispatch* entity = nullptr;
    if (kind == "PLANE") entity = doc->entities().plane(DefaultPlaneNumber(text));
    if (kind == "SOLIDBODY" && doc->entities().model())
      entity = doc->entities().body(doc->entities().model()->BodyIndexOfName(qv::from_utf8(text)));
    CEntityObject* e = EntityOf(entity);
    if (!e) return S_OK;
    // The entity is added to the selection, so a caller wanting it alone clears the selection
    // first.
    doc->select_items({{e->SelectionType(), e->Name(), ComPtr<IDispatch>::share(entity)}}, true);
    *selected = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT ClearSelection() override {
    if (HostDocument* doc = Document()) doc->select_items({}, false);
    return S_OK;
  }
  HRESULT GetCoordSysTransform(BSTR, double transform[16]) override {
    // The stand-in's models have no coordinate systems of their own.
    return transform ? E_FAIL : E_POINTER;
  }
  // Starts a new, empty sequence at the end of the document's list, and fails while one is open.
  // The open flag belongs to this extension object and extension() makes a new one each time, so
  // opening, adding and closing must go through the same object.
  HRESULT OpenPointSequence() override {
    HostDocument* doc = Document();
    if (!doc || m_open) return E_FAIL;
    doc->point_sequences().emplace_back();
    m_open = true;
    return S_OK;
  }
  // A point without an open sequence is reported by `added` = 0 and not by the HRESULT.
  HRESULT AddPointToSequence(double x, double y, double z, int16_t* added) override {
    if (!added) return E_POINTER;
    HostDocument* doc = Document();
    *added = doc && m_open ? 1 : 0;
    if (*added) doc->point_sequences().back().push_back({x, y, z});
    return S_OK;
  }
  // Closing only clears the flag; the points stay in the document's list.
  HRESULT ClosePointSequence(int16_t* closed) override {
    if (!closed) return E_POINTER;
    *closed = m_open ? 1 : 0;
    m_open = false;
    return S_OK;
  }
  HRESULT GetItemByName(BSTR name, IUnknown** item) override {
    if (!item) return E_POINTER;
    HostDocument* doc = Document();
    *item = doc ? doc->entities().item_by_name(utf8_of(name)) : nullptr;
    return *item ? S_OK : S_FALSE;
  }

 private:
  HostDocument* Document() const {
    auto held = m_shared.lock();
    return held ? held->document : nullptr;
  }
  std::weak_ptr<HostEntities::Shared> m_shared;
  bool m_open = false;  // a point sequence is open
};

// The sizes are compared first because std::equal reads as many characters of `b` as `a` has. The
// casts matter for UTF-8 names: std::tolower is undefined for negative char values.
bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

namespace {

// The entities of the open documents by model, for the host's own face
// objects (the model faces of the bodies' face lists).
std::mutex g_registryMutex;
// Both pointers are unowned. The model's serves only for comparison, and the entities' is valid
// because detach(), which the destructor also calls, removes the entry.
std::vector<std::pair<const qvhost::CHostModel*, HostEntities*>> g_registry;

// Does nothing for entities that have no entry, such as those without a model or already detached.
void Unregister(HostEntities* entities) {
  const std::lock_guard<std::mutex> hold(g_registryMutex);
  g_registry.erase(std::remove_if(g_registry.begin(), g_registry.end(),
                                  [&](const auto& entry) { return entry.second == entities; }),
                   g_registry.end());
}

}  // namespace

// Only entities with a model are registered, since the registry is searched by model. The entity
// objects themselves are made when first asked for.
HostEntities::HostEntities(HostDocument* document, std::shared_ptr<qvhost::CHostModel> model,
                           std::shared_ptr<AttributeStore> store)
    : shared_(std::make_shared<Shared>()), model_(std::move(model)), store_(std::move(store)) {
  shared_->document = document;
  if (model_) {
    const std::lock_guard<std::mutex> hold(g_registryMutex);
    g_registry.push_back({model_.get(), this});
  }
}

HostEntities::~HostEntities() { detach(); }

// Clients may still hold entities, so the shared block is cleared to tell them that the document
// is gone. Repeating the call is harmless, which the destructor needs after an explicit detach.
void HostEntities::detach() {
  shared_->document = nullptr;
  Unregister(this);
}

HRESULT EntityOfModelFace(const qvhost::CHostModel* model, int32_t index, void** object) {
  *object = nullptr;
  HostEntities* entities = nullptr;
  {
    const std::lock_guard<std::mutex> hold(g_registryMutex);
    // The loop runs to the end, so if several documents show the same model, the one registered
    // last is taken.
    for (const auto& [m, e] : g_registry)
      if (m == model) entities = e;
  }
  IDispatch* face = entities ? entities->face(index) : nullptr;
  if (!face) return E_NOINTERFACE;
  return face->QueryInterface(IID_IHostEntity, object);
}

// Planes come first because they need no model and have body -1. A face key counts within its
// body: if the body's list is {6, 7, 8}, key.face 1 leads to model face 7.
IDispatch* HostEntities::entity(const AttributeEntityKey& key) {
  if (key.kind == "plane") return plane(key.face);
  if (!model_ || key.body < 0 || static_cast<size_t>(key.body) >= model_->Bodies().size()) return nullptr;
  const std::vector<int32_t>& faces = model_->Bodies()[static_cast<size_t>(key.body)].faces;
  if (key.kind == "face")
    return key.face >= 0 && static_cast<size_t>(key.face) < faces.size() ? face(faces[static_cast<size_t>(key.face)])
                                                                         : nullptr;
  if (key.kind == "edge") return edge(key.body, key.face);
  return key.kind == "body" ? body(key.body) : nullptr;
}

// The reverse of entity() for faces: model face 7 in a body 1 whose list is {6, 7, 8} gives
// {"face", 1, 1}. The index must be in range and the face must belong to a body, which face()
// checks before calling.
AttributeEntityKey HostEntities::face_key(int32_t model_face_index) const {
  const int32_t b = model_->Faces()[static_cast<size_t>(model_face_index)].body;
  const std::vector<int32_t>& faces = model_->Bodies()[static_cast<size_t>(b)].faces;
  const auto at = std::find(faces.begin(), faces.end(), model_face_index);
  return {"face", b, static_cast<int32_t>(at - faces.begin())};
}

IDispatch* HostEntities::face(int32_t model_face_index) {
  if (!model_ || model_face_index < 0 || static_cast<size_t>(model_face_index) >= model_->Faces().size() ||
      model_->Faces()[static_cast<size_t>(model_face_index)].body < 0)
    return nullptr;
  return Cached(face_key(model_face_index), model_face_index);
}

IDispatch* HostEntities::body(int32_t body_index) {
  if (!model_ || body_index < 0 || static_cast<size_t>(body_index) >= model_->Bodies().size()) return nullptr;
  return Cached({"body", body_index, -1}, -1);
}

IDispatch* HostEntities::edge(int32_t body_index, int32_t edge_index) {
  if (!model_ || body_index < 0 || static_cast<size_t>(body_index) >= model_->Bodies().size() || edge_index < 0)
    return nullptr;
  const AttributeEntityKey key{"edge", body_index, edge_index};
  // Known edges are answered before the body's edges are listed again. Cached() does not serve
  // here because a new edge object also needs its shape.
  for (auto& [k, object] : objects_)
    if (k == key) return object.get();
  TopoDS_Edge shape;
  {
    const std::lock_guard<std::recursive_mutex> hold(qvhost::ModelerLock());
    // The index counts in this list's order, which nearest_edge uses too, so its result can be
    // passed straight to edge().
    const std::vector<TopoDS_Edge> edges =
        qvhost::ModelerEdgesOf(model_->Bodies()[static_cast<size_t>(body_index)].solid);
    if (static_cast<size_t>(edge_index) >= edges.size()) return nullptr;
    shape = edges[static_cast<size_t>(edge_index)];
  }
  auto object = ComPtr<IHostEntity>::attach(new CEntityObject(shared_, model_, store_, key, -1, shape));
  objects_.push_back({key, object});
  return object.get();
}

IDispatch* HostEntities::nearest_edge(const double point[3], double* distance) {
  if (!model_) return nullptr;
  int32_t bestBody = -1, bestEdge = -1;
  double best = 0.0;
  try {
    const std::lock_guard<std::recursive_mutex> hold(qvhost::ModelerLock());
    const TopoDS_Shape vertex = BRepBuilderAPI_MakeVertex(gp_Pnt(point[0], point[1], point[2])).Shape();
    for (size_t b = 0; b < model_->Bodies().size(); ++b) {
      const std::vector<TopoDS_Edge> edges = qvhost::ModelerEdgesOf(model_->Bodies()[b].solid);
      for (size_t e = 0; e < edges.size(); ++e) {
        // Measures to the edge within its ends, not to the endless curve beneath it.
        BRepExtrema_DistShapeShape extrema(vertex, edges[e]);
        if (!extrema.IsDone()) continue;
        // The first edge of least distance.
        if (bestEdge < 0 || extrema.Value() < best) {
          best = extrema.Value();
          bestBody = static_cast<int32_t>(b);
          bestEdge = static_cast<int32_t>(e);
        }
      }
    }
  } catch (const Standard_Failure&) {
    return nullptr;
  }
  // `distance` is written only when an edge was found; on a null result the caller's value is
  // untouched.
  if (bestEdge < 0) return nullptr;
  if (distance) *distance = best;
  return edge(bestBody, bestEdge);
}

// The range check is part of how callers work: it absorbs the -1 of an unknown plane name and the
// 3 that ends the walk over the planes.
IDispatch* HostEntities::plane(int32_t number) {
  if (number < 0 || number >= static_cast<int32_t>(std::size(kDefaultPlaneNames))) return nullptr;
  return Cached({"plane", -1, number}, -1);
}

// Finds the entity by key or makes it, which keeps one object per entity. attach takes over the
// new object's first reference and objects_ keeps it, so the returned pointer is borrowed.
// `modelFace` counts only when the object is made.
IDispatch* HostEntities::Cached(const AttributeEntityKey& key, int32_t modelFace) {
  for (auto& [k, object] : objects_)
    if (k == key) return object.get();
  auto object = ComPtr<IHostEntity>::attach(new CEntityObject(shared_, model_, store_, key, modelFace));
  objects_.push_back({key, object});
  return object.get();
}

// The order decides between equal names: planes, then attribute instances, then bodies, then
// sketches. An instance named like a body therefore hides it. Planes must match exactly, while
// bodies match without regard to case.
IUnknown* HostEntities::item_by_name(const std::string& name) {
  if (IDispatch* p = plane(DefaultPlaneNumber(name))) {
    p->AddRef();
    return p;
  }
  const int at = store_ ? store_->find_name(name) : -1;
  if (at >= 0) {
    std::weak_ptr<Shared> shared = shared_;
    ComPtr<IUnknown> instance = ComPtr<IUnknown>::attach(CreateAttributeInstance(
        store_, store_->instances()[static_cast<size_t>(at)].name, [shared](const AttributeEntityKey& key) {
          auto held = shared.lock();
          IDispatch* e = held && held->document ? held->document->entities().entity(key) : nullptr;
          if (e) e->AddRef();
          return static_cast<IUnknown*>(e);
        }));
    // The instance travels as the feature's definition, where GetDefinition gives it out.
    return new CNamedFeature(qv::from_utf8(name), L"Attribute", instance);
  }
  for (size_t b = 0; model_ && b < model_->Bodies().size(); ++b)
    if (SameText(qv::to_utf8(model_->Bodies()[b].name), name)) {
      IDispatch* e = body(static_cast<int32_t>(b));
      e->AddRef();
      return e;
    }
  // --- the project's sketches ---
  HostDocument* doc = shared_ ? shared_->document : nullptr;
  if (doc != nullptr && doc->project() != nullptr) return SketchFeatureByName(doc->project()->File().sketches, name);
  return nullptr;
}

IUnknown* HostEntities::extension() { return new CExtension(shared_); }

// Accepts a borrowed pointer, as the selection item takes its own reference. After detach() it
// returns false.
bool HostEntities::select(IDispatch* entity, bool append) {
  CEntityObject* e = EntityOf(entity);
  if (!e || !shared_->document) return false;
  shared_->document->select_items({{e->SelectionType(), e->Name(), ComPtr<IDispatch>::share(entity)}}, append);
  return true;
}

// Either output may be null when it is not wanted, and neither is written when the result is
// false.
bool EntityKeyOf(IUnknown* entity, std::shared_ptr<AttributeStore>* store, AttributeEntityKey* key) {
  CEntityObject* e = EntityOf(entity);
  if (!e) return false;
  if (store) *store = e->Store();
  if (key) *key = e->Key();
  return true;
}

std::string AttributesJson(const AttributeStore& store) {
  nlohmann::json list = nlohmann::json::array();
  for (const AttributeInstanceRecord& r : store.instances()) {
    nlohmann::json params = nlohmann::json::object();
    // Text values become JSON strings and the others numbers. As params is an object keyed by
    // name, a repeated name keeps its last value.
    for (const AttributeParamValue& p : r.params) params[p.name] = p.is_text ? nlohmann::json(p.text) : nlohmann::json(p.number);
    list.push_back({{"definition", r.definition},
                    {"entity", {{"kind", r.entity.kind}, {"body", r.entity.body}, {"face", r.entity.face}}},
                    {"params", params}});
  }
  return list.dump();
}

}  // namespace qv::host
