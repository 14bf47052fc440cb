// Bodies and collections of the stand-in host.
#include "host/cad/host_body.h"

#include <algorithm>

#include <BRepGProp.hxx>
#include <BRep_Builder.hxx>
#include <GProp_GProps.hxx>
#include <TopoDS_Compound.hxx>

#include "host/cad/com_object.h"
#include "host/cad/host_face.h"
#include "host/cad/host_modeler.h"
#include "host/cad/host_post_body.h"
#include "hostapi/IModelFace.h"

namespace qvhost {

namespace {

// {8A4E1F52-2C7B-4D93-B06E-5F1A9C3D7E21}
constexpr IID IID_HostBodyTag = {0x8A4E1F52, 0x2C7B, 0x4D93, {0xB0, 0x6E, 0x5F, 0x1A, 0x9C, 0x3D, 0x7E, 0x21}};

// One new face object per index, one reference each for the caller.
HRESULT FaceObjects(const std::shared_ptr<CHostModel>& model, const std::vector<int32_t>& indexes,
                    std::vector<IModelFace*>* faces) {
  if (!faces) return E_POINTER;
  // Pointers already in the list are dropped without a Release, so the caller must not pass one
  // that still owns references.
  faces->clear();
  for (int32_t f : indexes) faces->push_back(CreateModelFace(model, f));
  return S_OK;
}

// A model body. It is also the post body that the project and the faces
// database hand the post-processor for it (IPostBody), whose entity is the
// modeler body below.
class CHostBody final : public ComObject<IHostBody, IPostBody> {
 public:
  // The index is not checked here; CreateHostBody does that before constructing, and Body() relies
  // on it.
  CHostBody(std::shared_ptr<CHostModel> model, int32_t index) : m_model(std::move(model)), m_index(index) {}

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object && iid == IID_HostBodyTag) {
      *object = static_cast<IHostBody*>(this);  // not a reference: only BodyIndexOf asks, and reads at once
      return S_OK;
    }
    // The body as the modeler sees it (the plot geometry's booleans and
    // tessellations): one modeler body over the model's solid, kept with
    // this object; its faces' display tags live in the model's face table.
    if (object && iid == IID_IHostModelerBody) {
      // Built on the first request and then reused, so repeated requests reach the same modeler
      // body. If building fails, the member stays null and the next request tries again.
      if (!m_modelerBody)
        m_modelerBody = ComPtr<IHostModelerBody>::attach(
            CreateModelerBody(Body().solid, m_model->Diagonal(), m_model->FaceTagsOf(m_index), Body().name));
      if (!m_modelerBody) return E_NOINTERFACE;
      // This reference is the caller's; the member keeps its own.
      m_modelerBody->AddRef();
      *object = m_modelerBody.get();
      return S_OK;
    }
    // The object has two interface bases, so the pointer must be taken from the IPostBody side;
    // the IHostBody side has a different method table.
    if (object && iid == IID_IPostEntity) {
      *object = static_cast<IPostBody*>(this);
      AddRef();
      return S_OK;
    }
    // Hands out a new, separate object, not another face of this body: querying it does not lead
    // back here, and its GetOwner gives no owner.
    if (object && iid == IID_IHostAppearance) {
      *object = CreateHostLook(kPartLook);
      return S_OK;
    }
    return ComObject::QueryInterface(iid, object);
  }
  int32_t Index() const { return m_index; }

  // --- IPostBody ---
  HRESULT GetTypeInfoCount(UINT* count) override { return post_body::TypeInfoCount(count); }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }
  // The post body calls work on the modeler body. The temporary pointer is released at the end of
  // the statement, but m_modelerBody still holds the object.
  HRESULT GetEntity(IDispatch** entity) override { return post_body::Entity(ModelerBody().get(), entity); }
  HRESULT Clone(IPostBody** copy) override { return post_body::Clone(ModelerBody().get(), copy); }
  HRESULT GetBodyLong(LONG* value) override { return post_body::Kind(ModelerBody().get(), value); }
  // The model's faces have no post face wrappers in this host.
  HRESULT GetFaces(VARIANT*) override { return E_NOTIMPL; }
  // The body's identifier is its index in the model.
  HRESULT SetId(BSTR) override { return S_OK; }

  HRESULT GetName(std::wstring* name) override {
    if (!name) return E_POINTER;
    *name = Body().name;
    return S_OK;
  }
  HRESULT GetFaces(std::vector<IModelFace*>* faces) override { return FaceObjects(m_model, Body().faces, faces); }
  HRESULT GetBox(double box[6]) override {
    if (!box) return E_POINTER;
    // Three minima come first, then the three maxima, the layout that the region's GetBox relies
    // on.
    for (int i = 0; i < 6; ++i) box[i] = Body().box[i];
    return S_OK;
  }
  HRESULT GetVolume(double* volume) override {
    if (!volume) return E_POINTER;
    *volume = Body().volume;
    return S_OK;
  }
  HRESULT IsClosed(int16_t* closed) override {
    if (!closed) return E_POINTER;
    *closed = 1;  // the model refuses bodies that are not closed
    return S_OK;
  }

 private:
  const SHostBody& Body() const { return m_model->Bodies()[m_index]; }
  // Goes through QueryInterface so that the modeler body is built on demand in one place. The
  // result is null when it cannot be built.
  ComPtr<IHostModelerBody> ModelerBody() {
    ComPtr<IHostModelerBody> body;
    QueryInterface(IID_IHostModelerBody, reinterpret_cast<void**>(body.out()));
    return body;
  }
  std::shared_ptr<CHostModel> m_model;
  int32_t m_index;
  ComPtr<IHostModelerBody> m_modelerBody;
};

// {3F0B6C2E-91D4-4E7A-A5C3-7D2E8B1F4A60}
constexpr IID IID_EnclosedRegionTag = {0x3F0B6C2E, 0x91D4, 0x4E7A, {0xA5, 0xC3, 0x7D, 0x2E, 0x8B, 0x1F, 0x4A, 0x60}};

// A region between bodies, presented as a body. It holds indexes into the model's bodies and faces
// and has no solid of its own, so its box and volume are worked out on each call.
class CEnclosedRegion final : public ComObject<IHostBody> {
 public:
  CEnclosedRegion(std::shared_ptr<CHostModel> model, SEnclosedRegion region)
      : m_model(std::move(model)), m_region(std::move(region)) {}

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object && iid == IID_EnclosedRegionTag) {
      *object = &m_region;  // not a reference: only EnclosedRegionOf asks, and reads at once
      return S_OK;
    }
    return ComObject::QueryInterface(iid, object);
  }

  HRESULT GetName(std::wstring* name) override {
    if (!name) return E_POINTER;
    *name = L"Fluid region";
    return S_OK;
  }
  HRESULT GetFaces(std::vector<IModelFace*>* faces) override {
    std::vector<int32_t> indexes;
    // Recognises this object by its tag and returns the boundary faces followed by the bound ones.
    FacesOfBodyObject(*m_model, this, &indexes);
    return FaceObjects(m_model, indexes, faces);
  }
  HRESULT GetBox(double box[6]) override {
    if (!box) return E_POINTER;
    for (int i = 0; i < 3; ++i) {
      // Starts inside out, with the model's maximum as minimum and the reverse, so that the first
      // body replaces both. With a model from 0 to 10 in x and one body from 2 to 5, the pair
      // starts as 10 and 0 and becomes 2 and 5. With no bodies it stays inside out.
      box[i] = m_model->Box()[i + 3];
      box[i + 3] = m_model->Box()[i];
    }
    for (int32_t b : m_region.bodies)
      for (int i = 0; i < 3; ++i) {
        box[i] = std::min(box[i], m_model->Bodies()[static_cast<size_t>(b)].box[i]);
        box[i + 3] = std::max(box[i + 3], m_model->Bodies()[static_cast<size_t>(b)].box[i + 3]);
      }
    return S_OK;
  }
  // The boundary faces face the region (a claimed body's faces turned
  // round): the volume they bound counts negative.
  HRESULT GetVolume(double* volume) override {
    if (!volume) return E_POINTER;
    TopoDS_Compound faces;
    BRep_Builder builder;
    builder.MakeCompound(faces);
    for (int32_t f : m_region.boundary) {
      const SHostFace& face = m_model->Faces()[static_cast<size_t>(f)];
      // Claimed bodies have their faces reversed so that all boundary faces are oriented alike;
      // mixed orientations would make parts of the volume cancel out.
      const bool claimed = std::find(m_region.claimed.begin(), m_region.claimed.end(), face.body) != m_region.claimed.end();
      builder.Add(faces, claimed ? TopoDS_Shape(face.face.Reversed()) : TopoDS_Shape(face.face));
    }
    GProp_GProps properties;
    // The last argument lets faces count that do not form a closed shell, as the loose faces of
    // this compound do not. For a cavity of 2 by 2 by 2 the sum is -8, and the sign change below
    // returns 8.
    BRepGProp::VolumeProperties(faces, properties, false);
    *volume = -properties.Mass();
    return S_OK;
  }
  // Decided only by whether there are boundary faces; the geometry is not tested for gaps.
  HRESULT IsClosed(int16_t* closed) override {
    if (!closed) return E_POINTER;
    *closed = m_region.boundary.empty() ? 0 : 1;
    return S_OK;
  }

 private:
  std::shared_ptr<CHostModel> m_model;
  SEnclosedRegion m_region;
};

// Takes over one reference for each item it is given and releases them when it goes. Null items
// are allowed and are returned as null with S_OK.
class CCollection final : public ComObject<IQVCollection> {
 public:
  explicit CCollection(std::vector<IUnknown*> items) : m_items(std::move(items)) {}
  ~CCollection() override {
    for (IUnknown* item : m_items)
      if (item) item->Release();
  }
  HRESULT GetCount(int32_t* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<int32_t>(m_items.size());
    return S_OK;
  }
  HRESULT GetItem(int32_t index, IUnknown** item) override {
    if (!item) return E_POINTER;
    *item = nullptr;
    // Indexes start at 1. With three items, 3 reads m_items[2], while 0 and 4 return
    // DISP_E_BADINDEX and a null item.
    if (index < 1 || index > static_cast<int32_t>(m_items.size())) return DISP_E_BADINDEX;
    *item = m_items[index - 1];
    if (*item) (*item)->AddRef();
    return S_OK;
  }

 private:
  std::vector<IUnknown*> m_items;
};

}  // namespace

// Returns null for a missing model or an index outside its bodies, which is why the body's methods
// can index without checking.
IHostBody* CreateHostBody(const std::shared_ptr<CHostModel>& model, int32_t index) {
  if (!model || index < 0 || index >= static_cast<int32_t>(model->Bodies().size())) return nullptr;
  return new CHostBody(model, index);
}

int32_t BodyIndexOf(IUnknown* body) {
  if (!body) return -1;
  void* object = nullptr;
  // Objects of other kinds do not know the tag and give -1. The pointer received carries no
  // reference, so there is no Release here.
  if (body->QueryInterface(IID_HostBodyTag, &object) != S_OK || !object) return -1;
  // The casts retrace the way the pointer was made: it was stored as IHostBody*, so it must become
  // that again before it can be cast to the class.
  return static_cast<CHostBody*>(static_cast<IHostBody*>(object))->Index();
}

// The body indexes are checked here because GetBox uses them unchecked. The face indexes in the
// region are not checked and must already fit the model.
IHostBody* CreateEnclosedRegion(const std::shared_ptr<CHostModel>& model, SEnclosedRegion region) {
  if (!model) return nullptr;
  for (int32_t b : region.bodies)
    if (b < 0 || b >= static_cast<int32_t>(model->Bodies().size())) return nullptr;
  return new CEnclosedRegion(model, std::move(region));
}

// The result points into the region object itself, so it is good only while the caller keeps the
// body alive.
const SEnclosedRegion* EnclosedRegionOf(IUnknown* body) {
  if (!body) return nullptr;
  void* object = nullptr;
  if (body->QueryInterface(IID_EnclosedRegionTag, &object) != S_OK) return nullptr;
  return static_cast<const SEnclosedRegion*>(object);
}

// Appends to the list without clearing it, so faces of several bodies can be gathered in one. An
// object of another kind returns false and leaves the list unchanged.
bool FacesOfBodyObject(const CHostModel& model, IUnknown* body, std::vector<int32_t>* faces) {
  const int32_t index = BodyIndexOf(body);
  if (index >= 0) {
    const auto& list = model.Bodies()[static_cast<size_t>(index)].faces;
    faces->insert(faces->end(), list.begin(), list.end());
    return true;
  }
  const SEnclosedRegion* region = EnclosedRegionOf(body);
  if (!region) return false;
  faces->insert(faces->end(), region->boundary.begin(), region->boundary.end());
  faces->insert(faces->end(), region->bound.begin(), region->bound.end());
  return true;
}

IQVCollection* CreateCollection(std::vector<IUnknown*> items) { return new CCollection(std::move(items)); }

// ---- the model's look ----

namespace {

// Nine appearance numbers fixed at construction, without a link to the body they were asked from.
class CHostLook final : public ComObject<IHostAppearance> {
 public:
  explicit CHostLook(const std::array<double, 9>& values) : m_values(values) {}
  HRESULT GetAppearance(double values[9]) override {
    if (!values) return E_POINTER;
    std::copy(m_values.begin(), m_values.end(), values);
    return S_OK;
  }
  HRESULT GetOwner(IUnknown** owner) override {
    if (owner) *owner = nullptr;
    return E_NOINTERFACE;
  }

 private:
  std::array<double, 9> m_values;
};

}  // namespace

IHostAppearance* CreateHostLook(const std::array<double, 9>& values) { return new CHostLook(values); }

}  // namespace qvhost
