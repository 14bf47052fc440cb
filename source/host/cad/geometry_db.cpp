// Geometry database of the stand-in host.
#include "host/cad/geometry_db.h"

#include <algorithm>
#include <cstdio>

#include "host/cad/com_object.h"
#include "host/cad/host_body.h"
#include "host/cad/host_face.h"
#include "host/cad/host_items.h"
#include "host/cad/host_modeler.h"
#include "host/cad/host_post_body.h"
#include "hostapi/IMonitor.h"
#include "hostapi/IQVFeatureObject.h"
#include "platform/com/safearray.h"

namespace qvhost {

namespace {

class CGeometryDB final : public ComObject<IGeometryDB> {
 public:
  CGeometryDB(std::shared_ptr<CHostModel> model, std::vector<SGeometryDef> geometries,
              std::map<int32_t, std::vector<int32_t>> features, std::map<int32_t, std::vector<int32_t>> surfaces)
      : m_model(std::move(model)),
        m_geometries(std::move(geometries)),
        m_features(std::move(features)),
        m_surfaces(std::move(surfaces)) {}
  ~CGeometryDB() override {
    if (m_monitor) m_monitor->Release();
  }

  HRESULT GetNextGeometry(SGeometryRecord* record) override {
    if (!record) return E_POINTER;
    const HRESULT hr = GetGeometry(static_cast<int32_t>(m_next), record);
    if (SUCCEEDED(hr)) ++m_next;
    return hr;
  }

  HRESULT GetGeometry(int32_t index, SGeometryRecord* record) override {
    if (!record) return E_POINTER;
    if (index < 0 || static_cast<size_t>(index) >= m_geometries.size()) return E_FAIL;
    ReleaseGeometryRecord(*record);
    const SGeometryDef& def = m_geometries[static_cast<size_t>(index)];
    record->kind = static_cast<int32_t>(def.kind);
    record->id = def.id;
    record->material = def.material;
    record->tolerance = m_model->Tolerance();
    record->flag = 0;
    record->hasBodies = def.bodies.empty() ? 0 : 1;
    record->triangleCount = 0;
    record->referenceTriangleCount = 0;
    if (def.enclosed)
      record->bodies.push_back(CreateEnclosedRegion(m_model, {AllBodies(), def.boundary, def.bound, def.claimed, def.beyondBound}));
    else
      for (int32_t b : def.bodies) record->bodies.push_back(CreateHostBody(m_model, b));
    AddFaces(GeometryFaces(*m_model, def), def.claimed, record);
    return S_OK;
  }

  // Every model face is its own reference face, identified by its face id.
  HRESULT GetReferenceFaceId(IModelFace* face, int32_t* id, int16_t* valid) override {
    if (!id || !valid) return E_POINTER;
    int32_t index = FaceIndexOf(face);
    const bool modelFace = index >= 0 && index < static_cast<int32_t>(m_model->Faces().size());
    *valid = modelFace ? 1 : 0;
    *id = modelFace ? m_model->Faces()[index].id : -1;
    return S_OK;
  }

  HRESULT GetReferenceFaces(IModelFace* face, std::vector<IModelFace*>* referenceFaces, int16_t* flag) override {
    if (!referenceFaces || !flag) return E_POINTER;
    referenceFaces->clear();
    int32_t index = FaceIndexOf(face);
    if (index < 0) return E_INVALIDARG;
    *flag = 0;
    if (index >= static_cast<int32_t>(m_model->Faces().size())) return S_OK;  // a bound face stands for no face
    referenceFaces->push_back(CreateModelFace(m_model, index));
    *flag = 1;
    return S_OK;
  }

  HRESULT GetFaceTriangles(IModelFace* face, SFaceTriangles* triangles) override {
    if (!triangles) return E_POINTER;
    int32_t index = FaceIndexOf(face);
    if (index < 0) return E_INVALIDARG;
    SFaceMesh mesh = m_model->FaceMesh(index);
    if (FaceIsTurned(face)) TurnFaceMesh(&mesh);
    triangles->triangles = std::move(mesh.triangles);
    triangles->normals = std::move(mesh.normals);
    triangles->tangents = std::move(mesh.tangents);
    triangles->bitangents = std::move(mesh.bitangents);
    triangles->count = mesh.count;
    return S_OK;
  }

  // The host keeps its faces database with the model in memory: there is
  // never anything to write.
  HRESULT Serialize(int32_t save, int16_t* ok) override {
    if (!ok) return E_POINTER;
    *ok = 1;
    return S_OK;
  }

  HRESULT Initialize(IMonitor* monitor, int16_t runMode) override {
    if (monitor) monitor->AddRef();
    if (m_monitor) m_monitor->Release();
    m_monitor = monitor;
    m_runMode = runMode;
    m_next = 0;
    return S_OK;
  }

  HRESULT GetGeometryCount(int32_t* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<int32_t>(m_geometries.size());
    return S_OK;
  }

  HRESULT GetFaceList(std::vector<IModelFace*>* faces) override {
    if (!faces) return E_POINTER;
    faces->clear();
    for (size_t i = 0; i < m_model->Faces().size(); ++i)
      faces->push_back(CreateModelFace(m_model, static_cast<int32_t>(i)));
    return S_OK;
  }

  HRESULT NeedsSerializing(int16_t* changed) override {
    if (!changed) return E_POINTER;
    *changed = 0;
    return S_OK;
  }

  // The project file names no selections of faces.
  HRESULT GetNamedFaces(const std::wstring&, VARIANT*, int16_t* found) override {
    if (!found) return E_POINTER;
    *found = 0;
    return S_OK;
  }

  HRESULT GetReferenceFaceGeometry(int32_t referenceFaceId, int32_t* geometry) override {
    if (!geometry) return E_POINTER;
    int32_t index = m_model->FaceIndexOfId(referenceFaceId);
    if (index < 0) return E_INVALIDARG;
    int32_t body = m_model->Faces()[index].body;
    for (size_t g = 0; g < m_geometries.size(); ++g)
      for (int32_t b : m_geometries[g].bodies)
        if (b == body) {
          *geometry = static_cast<int32_t>(g);
          return S_OK;
        }
    return E_FAIL;
  }

  HRESULT GetBodies(int32_t id, int32_t subdomain, VARIANT* bodies) override {
    return BodiesOfItem(m_model, id, subdomain, bodies);
  }

  // The face list of slot 17 holds every model face at its model index.
  HRESULT GetFaceIndexes(int32_t faceId, VARIANT* indexes, int16_t* found) override {
    if (indexes == nullptr || found == nullptr) return E_POINTER;
    VariantInit(indexes);
    const int32_t index = ListedFace(faceId);
    *found = index >= 0 ? 1 : 0;
    SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, index >= 0 ? 1 : 0);
    if (array == nullptr) return E_OUTOFMEMORY;
    const LONG first = 0;
    if (index >= 0) SafeArrayPutElement(array, &first, &index);
    V_VT(indexes) = VT_ARRAY | VT_I4;
    V_ARRAY(indexes) = array;
    return S_OK;
  }

  HRESULT ListsFace(int32_t faceId, int16_t* listed) override {
    if (listed == nullptr) return E_POINTER;
    *listed = ListedFace(faceId) >= 0 ? 1 : 0;
    return S_OK;
  }

  // Every face of a solid's body borders the fluid or another solid; the
  // faces of the solids are taken as the interface, and so are the model
  // faces that bound an internal fluid (the walls of the bodies around it,
  // whether heat is conducted in them or not).
  HRESULT GetSolidFluidFaces(VARIANT* faces) override {
    if (faces == nullptr) return E_POINTER;
    VariantInit(faces);
    std::vector<IModelFace*> list;
    for (size_t f = 0; f < m_model->Faces().size(); ++f) {
      const auto face = static_cast<int32_t>(f);
      if (OnAnySolid(m_model->Faces()[f].body) || BoundsFluid(face)) list.push_back(CreateModelFace(m_model, face));
    }
    return PutFaces(list, faces);
  }

  HRESULT GetGeometryStatus(int32_t index, int32_t* status) override {
    if (!status) return E_POINTER;
    if (index < 0 || index >= static_cast<int32_t>(m_geometries.size())) return E_INVALIDARG;
    *status = static_cast<int32_t>(m_geometries[static_cast<size_t>(index)].kind);
    return S_OK;
  }

  // Every geometry answers the item's body: the caller keeps the control
  // volumes of the asked geometry only.
  HRESULT GetFeatureFaces(int32_t featureId, VARIANT* faces, int16_t* found) override {
    if (faces == nullptr || found == nullptr) return E_POINTER;
    VariantInit(faces);
    const auto feature = m_features.find(featureId);
    *found = feature != m_features.end() ? 1 : 0;
    const std::vector<int32_t> none;
    const std::vector<int32_t>& ids = feature != m_features.end() ? feature->second : none;
    SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(ids.size()));
    if (array == nullptr) return E_OUTOFMEMORY;
    for (LONG i = 0; i < static_cast<LONG>(ids.size()); ++i) SafeArrayPutElement(array, &i, &ids[static_cast<size_t>(i)]);
    V_VT(faces) = VT_ARRAY | VT_I4;
    V_ARRAY(faces) = array;
    return S_OK;
  }

  // A model face's volume id is its body's index plus 1.
  HRESULT GetFaceVolumeId(int32_t faceId, int32_t* volume) override {
    if (volume == nullptr) return E_POINTER;
    const int32_t index = m_model->FaceIndexOfId(faceId);
    if (index < 0) return E_INVALIDARG;
    *volume = m_model->Faces()[static_cast<size_t>(index)].body + 1;
    return S_OK;
  }

  HRESULT GetFaceVolumeIds(const VARIANT* faces, VARIANT* volumes) override {
    if (faces == nullptr || volumes == nullptr) return E_POINTER;
    VariantInit(volumes);
    if (V_VT(faces) != (VT_ARRAY | VT_I4) || V_ARRAY(faces) == nullptr) return E_INVALIDARG;
    const ULONG n = V_ARRAY(faces)->rgsabound[0].cElements;
    const auto* ids = static_cast<const int32_t*>(V_ARRAY(faces)->pvData);
    SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, n);
    if (array == nullptr) return E_OUTOFMEMORY;
    for (LONG i = 0; i < static_cast<LONG>(n); ++i) {
      int32_t volume = 0;
      if (FAILED(GetFaceVolumeId(ids[i], &volume))) volume = 0;
      SafeArrayPutElement(array, &i, &volume);
    }
    V_VT(volumes) = VT_ARRAY | VT_I4;
    V_ARRAY(volumes) = array;
    return S_OK;
  }

  // An item asked as a post body is the post-processor's: a model body (a
  // porous medium) or its request for the bodies of a region (any other
  // post body, the domain's). Other items are the model bodies of the
  // results library and the solver.
  HRESULT GetItemBodies(IUnknown* item, int32_t index, VARIANT* bodies) override {
    if (AskedAsPostBody(item)) return PostBodiesOf(BodyIndexOf(item), index, bodies);
    return BodiesOfItem(m_model, BodyIndexOf(item), index, bodies);
  }

  // The fluid geometries come first: volume i is geometry i.
  HRESULT GetVolumeCount(int32_t kind, int32_t* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    if (kind != 0) return S_OK;
    while (static_cast<size_t>(*count) < m_geometries.size() &&
           m_geometries[static_cast<size_t>(*count)].kind == GeometryKind::Fluid)
      ++*count;
    return S_OK;
  }

  // A solid geometry holds the feature's faces on its own bodies, turned to
  // face into the body, so that a face lying on a grid plane is taken into
  // the body's cells; a fluid geometry holds those on no solid's body (a
  // porous body's faces, say), as they are.
  HRESULT GetFeatureGeometryFaces(IUnknown* feature, IUnknown*, int32_t index, VARIANT* faces,
                                  VARIANT* secondFaces) override {
    if (faces == nullptr || secondFaces == nullptr) return E_POINTER;
    VariantInit(faces);
    VariantInit(secondFaces);
    if (index < 0 || index >= static_cast<int32_t>(m_geometries.size())) return E_INVALIDARG;
    int32_t id = 0;
    const HRESULT named = FeatureIdOf(feature, &id);
    if (FAILED(named)) return named;
    const auto surface = m_surfaces.find(id);
    if (surface == m_surfaces.end()) return S_OK;
    const SGeometryDef& def = m_geometries[static_cast<size_t>(index)];
    std::vector<IModelFace*> list;
    for (int32_t f : surface->second) {
      const int32_t body = m_model->Faces()[static_cast<size_t>(f)].body;
      if (def.kind == GeometryKind::Solid && Holds(def, body)) list.push_back(CreateModelFace(m_model, f, true));
      else if (def.kind == GeometryKind::Fluid && !OnSolid(body)) list.push_back(CreateModelFace(m_model, f));
    }
    return PutFaces(list, faces);
  }

 private:
  static bool AskedAsPostBody(IUnknown* item) {
    IPostBody* post = nullptr;
    if (item == nullptr || FAILED(item->QueryInterface(IID_IPostBody, reinterpret_cast<void**>(&post))) || !post)
      return false;
    post->Release();
    return static_cast<IUnknown*>(post) == item;
  }

  // The post bodies of geometry `index`: for a model body `body`, the body
  // when the geometry holds it (a solid's) or, for the fluid region, when
  // no geometry is made of it (a porous body lies in the fluid); for a
  // region request (body -1), a solid geometry's bodies and the fluid
  // region's space.
  HRESULT PostBodiesOf(int32_t body, int32_t index, VARIANT* bodies) {
    if (bodies == nullptr) return E_POINTER;
    VariantInit(bodies);
    if (index < 0 || static_cast<size_t>(index) >= m_geometries.size()) return S_OK;
    const SGeometryDef& def = m_geometries[static_cast<size_t>(index)];
    const bool solid = def.kind == GeometryKind::Solid || def.kind == GeometryKind::TransparentSolid;
    std::vector<IUnknown*> list;
    if (body >= 0) {
      const bool porous = def.kind == GeometryKind::Fluid && index == 0 && !Holds(def, body);
      if ((solid && Holds(def, body)) || porous) list.push_back(static_cast<IHostBody*>(CreateHostBody(m_model, body)));
    } else if (solid) {
      for (int32_t b : def.bodies) list.push_back(static_cast<IHostBody*>(CreateHostBody(m_model, b)));
    } else {
      for (const TopoDS_Shape& shape : RegionSolids(static_cast<size_t>(index))) {
        ComPtr<IHostModelerBody> modeler = ComPtr<IHostModelerBody>::attach(CreateModelerBody(shape, m_model->Diagonal()));
        if (IPostBody* post = CreateRegionPostBody(modeler.get())) list.push_back(post);
      }
    }
    return PutUnknowns(list, bodies);
  }

  // Under the modelling lock: the solids may be made by a boolean.
  std::vector<TopoDS_Shape> RegionSolids(size_t index) {
    std::lock_guard<std::recursive_mutex> lock(ModelerLock());
    auto found = m_regionSolids.find(index);
    if (found == m_regionSolids.end()) {
      const auto& make = m_geometries[index].regionSolids;
      found = m_regionSolids.emplace(index, make ? make() : std::vector<TopoDS_Shape>()).first;
    }
    return found->second;
  }

  // The objects into a SAFEARRAY of IUnknown; the references pass to it.
  static HRESULT PutUnknowns(std::vector<IUnknown*>& list, VARIANT* out) {
    HRESULT hr = S_OK;
    SAFEARRAY* array = list.empty() ? nullptr : SafeArrayCreateVector(VT_UNKNOWN, 0, static_cast<ULONG>(list.size()));
    if (!list.empty() && array == nullptr) hr = E_OUTOFMEMORY;
    for (LONG i = 0; array != nullptr && SUCCEEDED(hr) && i < static_cast<LONG>(list.size()); ++i)
      hr = SafeArrayPutElement(array, &i, list[static_cast<size_t>(i)]);
    for (IUnknown* object : list) object->Release();
    if (FAILED(hr)) {
      if (array != nullptr) SafeArrayDestroy(array);
      return hr;
    }
    if (array == nullptr) return S_OK;
    V_VT(out) = VT_ARRAY | VT_UNKNOWN;
    V_ARRAY(out) = array;
    return S_OK;
  }

  static HRESULT FeatureIdOf(IUnknown* feature, int32_t* id) {
    IQVFeatureObject* object = nullptr;
    if (feature == nullptr ||
        FAILED(feature->QueryInterface(IID_IQVFeatureObject, reinterpret_cast<void**>(&object))) || object == nullptr)
      return E_INVALIDARG;
    const HRESULT hr = object->GetFeatureId(id);
    object->Release();
    return hr;
  }

  static bool Holds(const SGeometryDef& def, int32_t body) {
    return std::find(def.bodies.begin(), def.bodies.end(), body) != def.bodies.end();
  }

  bool OnSolid(int32_t body) const {
    for (const SGeometryDef& g : m_geometries)
      if (g.kind == GeometryKind::Solid && Holds(g, body)) return true;
    return false;
  }

  bool BoundsFluid(int32_t face) const {
    for (const SGeometryDef& g : m_geometries)
      if (g.kind == GeometryKind::Fluid && g.enclosed &&
          std::find(g.boundary.begin(), g.boundary.end(), face) != g.boundary.end())
        return true;
    return false;
  }

  bool OnAnySolid(int32_t body) const {
    for (const SGeometryDef& g : m_geometries)
      if ((g.kind == GeometryKind::Solid || g.kind == GeometryKind::TransparentSolid) && Holds(g, body)) return true;
    return false;
  }

  // The model index of a face the database lists, by identifier; -1 for
  // none.
  int32_t ListedFace(int32_t faceId) const {
    const int32_t index = m_model->FaceIndexOfId(faceId);
    return index >= 0 && IsGeometryFace(*m_model, m_geometries, index) ? index : -1;
  }

  // The faces into a SAFEARRAY of IUnknown; the references pass to it.
  static HRESULT PutFaces(std::vector<IModelFace*>& list, VARIANT* faces) {
    std::vector<IUnknown*> objects(list.begin(), list.end());
    return PutUnknowns(objects, faces);
  }

  std::vector<int32_t> AllBodies() const {
    std::vector<int32_t> bodies(m_model->Bodies().size());
    for (size_t b = 0; b < bodies.size(); ++b) bodies[b] = static_cast<int32_t>(b);
    return bodies;
  }

  // The faces' objects and triangles into the record; model faces are their
  // own reference faces, bound faces stand for none.
  // The faces of claimed bodies are turned, so that every face of the
  // geometry faces its fluid side.
  void AddFaces(const std::vector<int32_t>& faces, const std::vector<int32_t>& claimed,
                SGeometryRecord* record) const {
    const int32_t modelFaces = static_cast<int32_t>(m_model->Faces().size());
    for (int32_t f : faces) {
      const int32_t count = m_model->FaceTriangleCount(f);
      const bool turned = f < modelFaces && std::find(claimed.begin(), claimed.end(), m_model->Faces()[f].body) != claimed.end();
      record->faces.push_back(CreateModelFace(m_model, f, turned));
      record->triangleCount += count;
      if (f >= modelFaces) continue;
      record->referenceFaces.push_back(CreateModelFace(m_model, f));
      record->referenceTriangleCount += count;
    }
  }

  std::shared_ptr<CHostModel> m_model;
  std::vector<SGeometryDef> m_geometries;
  std::map<int32_t, std::vector<int32_t>> m_features;  // model-face ids by feature id
  std::map<int32_t, std::vector<int32_t>> m_surfaces;  // model-face indexes of unlisted surfaces by feature id
  std::map<size_t, std::vector<TopoDS_Shape>> m_regionSolids;  // by geometry, once made
  size_t m_next = 0;
  IMonitor* m_monitor = nullptr;
  int16_t m_runMode = 0;
};

}  // namespace

std::vector<int32_t> GeometryFaces(const CHostModel& model, const SGeometryDef& geometry) {
  std::vector<int32_t> faces;
  if (geometry.enclosed) {
    faces = geometry.boundary;
    faces.insert(faces.end(), geometry.bound.begin(), geometry.bound.end());
    return faces;
  }
  for (int32_t b : geometry.bodies) {
    const auto& list = model.Bodies()[static_cast<size_t>(b)].faces;
    faces.insert(faces.end(), list.begin(), list.end());
  }
  return faces;
}

IGeometryDB* CreateGeometryDB(const std::shared_ptr<CHostModel>& model, std::vector<SGeometryDef> geometries,
                              std::map<int32_t, std::vector<int32_t>> features,
                              std::map<int32_t, std::vector<int32_t>> surfaces) {
  return new CGeometryDB(model, std::move(geometries), std::move(features), std::move(surfaces));
}

bool IsGeometryFace(const CHostModel& model, const std::vector<SGeometryDef>& geometries, int32_t face) {
  for (const SGeometryDef& g : geometries) {
    const std::vector<int32_t> faces = GeometryFaces(model, g);
    if (std::find(faces.begin(), faces.end(), face) != faces.end()) return true;
  }
  return false;
}

std::wstring GuidText(const GUID& id) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", id.Data1, id.Data2,
                id.Data3, id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6],
                id.Data4[7]);
  return std::wstring(text, text + 38);
}

GUID GuidFromName(const std::string& text) {
  // two FNV-1a passes with different seeds fill the 128 bits
  auto fnv = [&](uint64_t h) {
    for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
    return h;
  };
  uint64_t a = fnv(14695981039346656037ull), b = fnv(a ^ 0x9E3779B97F4A7C15ull);
  GUID id;
  id.Data1 = static_cast<uint32_t>(a >> 32);
  id.Data2 = static_cast<uint16_t>(a >> 16);
  id.Data3 = static_cast<uint16_t>((a & 0x0FFF) | 0x5000);  // name-based version
  for (int i = 0; i < 8; ++i) id.Data4[i] = static_cast<uint8_t>(b >> (8 * (7 - i)));
  id.Data4[0] = static_cast<uint8_t>((id.Data4[0] & 0x3F) | 0x80);
  return id;
}

GUID GeometryIdFromName(const std::string& text, int32_t body) {
  GUID id = GuidFromName(text);
  id.Data1 = body >= 0 ? static_cast<uint32_t>(body) : (id.Data1 | 0x80000000u);
  return id;
}

}  // namespace qvhost
