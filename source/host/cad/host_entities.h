// The selectable entities of a stand-in document: the model's faces, edges
// and bodies and the three default planes, as the selection hands them out.
// Each entity is one object per document (the same face reached twice is
// the same pointer), answering the entity interface with its attribute
// instances, a face also the face interface and an edge the edge
// interface. The document's extension object selects them and finds the
// model's items by name.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/cad/host_attributes.h"
#include "host/cad/host_model.h"
#include "hostapi/IHostEntity.h"
#include "platform/com/comobj.h"

namespace qv::host {

class HostDocument;

// The default planes every stand-in model has, by number.
inline constexpr const char* kDefaultPlaneNames[] = {"Front Plane", "Top Plane", "Right Plane"};
// The number of a default plane's name, or -1.
int DefaultPlaneNumber(const std::string& name);

class HostEntities {
 public:
  // `document` is not owned: the document calls detach() when it closes.
  HostEntities(HostDocument* document, std::shared_ptr<qvhost::CHostModel> model,
               std::shared_ptr<AttributeStore> store);
  ~HostEntities();
  HostEntities(const HostEntities&) = delete;
  HostEntities& operator=(const HostEntities&) = delete;

  // The entity object of a key (borrowed; lives as long as this object),
  // or null for a key outside the model.
  IDispatch* entity(const AttributeEntityKey& key);
  IDispatch* face(int32_t model_face_index);
  IDispatch* body(int32_t body_index);
  IDispatch* plane(int32_t number);
  // Edge `edge_index` of body `body_index` in the body's edge order (the
  // modeler's), or null.
  IDispatch* edge(int32_t body_index, int32_t edge_index);
  // The edge of the model nearest to `point` (the first of least distance)
  // and that distance; null for a model without edges.
  IDispatch* nearest_edge(const double point[3], double* distance);
  // The key of a face of the model by its index in the model.
  AttributeEntityKey face_key(int32_t model_face_index) const;

  // Selects the entity object in the document (added to the selection with
  // `append`); false for an object that is not one of these entities.
  bool select(IDispatch* entity, bool append);
  // The model item of that name (one reference): a default plane or body
  // as a feature, or an attribute instance's feature item; null for none.
  IUnknown* item_by_name(const std::string& name);
  // The document's extension object (one reference).
  IUnknown* extension();

  const std::shared_ptr<AttributeStore>& store() const { return store_; }
  const std::shared_ptr<qvhost::CHostModel>& model() const { return model_; }
  void detach();

  struct Shared;

 private:
  IDispatch* Cached(const AttributeEntityKey& key, int32_t model_face);

  std::shared_ptr<Shared> shared_;
  std::shared_ptr<qvhost::CHostModel> model_;
  std::shared_ptr<AttributeStore> store_;
  std::vector<std::pair<AttributeEntityKey, ComPtr<IHostEntity>>> objects_;  // one object per entity
};

// The store and key behind an entity object of this host; false for any
// other object.
bool EntityKeyOf(IUnknown* entity, std::shared_ptr<AttributeStore>* store, AttributeEntityKey* key);
// The entity of face `index` of `model` in the open document that shows
// that model (one reference in *object); E_NOINTERFACE when none does.
HRESULT EntityOfModelFace(const qvhost::CHostModel* model, int32_t index, void** object);
// The JSON form of the store's instances: [{definition, entity {kind, body,
// face}, params {name: value}}].
std::string AttributesJson(const AttributeStore& store);

}  // namespace qv::host
