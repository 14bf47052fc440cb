// Bodies and collections of the stand-in host.
#include "host/host_body.h"

#include "host/com_object.h"
#include "host/host_face.h"
#include "hostapi/IModelFace.h"

namespace qvhost {

namespace {

// {8A4E1F52-2C7B-4D93-B06E-5F1A9C3D7E21}
constexpr IID IID_HostBodyTag = {0x8A4E1F52, 0x2C7B, 0x4D93, {0xB0, 0x6E, 0x5F, 0x1A, 0x9C, 0x3D, 0x7E, 0x21}};

class CHostBody final : public ComObject<IHostBody> {
 public:
  // Shares ownership of the model, so a body stays usable after its creator lets the model go. The
  // index is not checked here; CreateHostBody does that.
  CHostBody(std::shared_ptr<CHostModel> model, int32_t index) : m_model(std::move(model)), m_index(index) {}

  HRESULT QueryInterface(REFIID iid, void** object) override {
    // A null object pointer falls through to the base class, which answers E_POINTER.
    if (object && iid == IID_HostBodyTag) {
      *object = static_cast<IHostBody*>(this);  // not a reference: only BodyIndexOf asks, and reads at once
      return S_OK;
    }
    return ComObject::QueryInterface(iid, object);
  }
  int32_t Index() const { return m_index; }

  HRESULT GetName(std::wstring* name) override {
    if (!name) return E_POINTER;
    *name = Body().name;
    return S_OK;
  }
  HRESULT GetFaces(std::vector<IModelFace*>* faces) override {
    if (!faces) return E_POINTER;
    // Drops the old pointers without releasing them, so a caller reusing the vector must release
    // its references first.
    faces->clear();
    for (int32_t f : Body().faces) faces->push_back(CreateModelFace(m_model, f));
    return S_OK;
  }
  HRESULT GetBox(double box[6]) override {
    if (!box) return E_POINTER;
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
  std::shared_ptr<CHostModel> m_model;
  int32_t m_index;
};

class CCollection final : public ComObject<IQVCollection> {
 public:
  // Takes over one reference per item without AddRef; the destructor gives them back. Null entries
  // are allowed.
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
    // Indexes start at 1: with three items, 1 to 3 are valid, while 0 and 4 give DISP_E_BADINDEX
    // and a null item.
    if (index < 1 || index > static_cast<int32_t>(m_items.size())) return DISP_E_BADINDEX;
    *item = m_items[index - 1];
    // The caller gets a reference of its own, which stays valid after the collection is gone.
    if (*item) (*item)->AddRef();
    return S_OK;
  }

 private:
  std::vector<IUnknown*> m_items;
};

}  // namespace

// Unlike collection indexes, this one starts at 0. A bad index or a null model gives null.
IHostBody* CreateHostBody(const std::shared_ptr<CHostModel>& model, int32_t index) {
  if (!model || index < 0 || index >= static_cast<int32_t>(model->Bodies().size())) return nullptr;
  return new CHostBody(model, index);
}

int32_t BodyIndexOf(IUnknown* body) {
  if (!body) return -1;
  void* object = nullptr;
  // The private tag singles out this file's own bodies; other objects give -1. No reference was
  // added, so none is released here.
  if (body->QueryInterface(IID_HostBodyTag, &object) != S_OK || !object) return -1;
  // The cast goes back through IHostBody because that is the pointer type QueryInterface stored in
  // the void pointer.
  return static_cast<CHostBody*>(static_cast<IHostBody*>(object))->Index();
}

IQVCollection* CreateCollection(std::vector<IUnknown*> items) { return new CCollection(std::move(items)); }

}  // namespace qvhost
