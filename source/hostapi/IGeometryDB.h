// The geometry database of the model (also called the faces database): the
// model seen as a list of geometries (fluid region, solids, voids,
// transparent solids), each made of bodies and faces, the last one being the
// computational domain. The main add-in hands it out through project slot
// 328. Methods carry their slot number in the host's method table. S_OK on
// success; any other value is a failure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostapi/IHostBody.h"
#include "hostapi/IModelFace.h"
#include "platform/com/guid.h"
#include "platform/com/comobj.h"
#include "platform/com/unknwn.h"
#include "platform/com/variant.h"

// {6801C6C3-CFA3-4875-89C2-DF81B4FEBF5A}
inline constexpr IID IID_IGeometryDB = {0x6801C6C3, 0xCFA3, 0x4875,
                                        {0x89, 0xC2, 0xDF, 0x81, 0xB4, 0xFE, 0xBF, 0x5A}};

struct IMonitor;

// Geometry kinds (slot 7). 4 and above are undefined.
enum class GeometryKind : int32_t {
  Fluid = 0,
  Solid = 1,
  Void = 2,
  TransparentSolid = 3,
};

// One geometry, as slot 7 hands it out. The host's call returns eight
// values; its readers take them in different orders, so they come here by
// name. Every interface pointer carries one reference for the caller
// (`ReleaseGeometryRecord` drops them).
struct SGeometryRecord {
  // the bodies; `hasBodies` is 0 when the host gave none at all (an empty
  // VARIANT), which the readers tell apart from an empty list
  int16_t hasBodies = 0;
  std::vector<IHostBody*> bodies;
  // the geometry's faces and reference faces: the faces carry the
  // triangles, each face lists its reference faces (slot 9)
  std::vector<IModelFace*> faces;
  std::vector<IModelFace*> referenceFaces;
  // total triangle counts of the faces and of the reference faces (the sums
  // of slot 11 over each list)
  int32_t triangleCount = 0;
  int32_t referenceTriangleCount = 0;
  // passed on unchanged to the triangulation; 0 in this host
  int16_t flag = 0;
  int32_t kind = 0;  // GeometryKind
  GUID id = GUID_NULL;
  // the identifier of the geometry's solid material in the engineering
  // database (GUID_NULL for none); of the last geometry, the model's default
  // solid material
  GUID material = GUID_NULL;
  double tolerance = 0.0;  // geometric tolerance of the triangulation, model units
};

// Triangles of one face (slot 11). Any of the arrays may be left out by
// passing null for it in the call.
struct SFaceTriangles {
  std::vector<float> triangles;   // 9 per triangle: three corners x, y, z
  std::vector<float> normals;     // 3 per triangle: unit outward normal
  std::vector<float> tangents;    // 3 per triangle: unit tangent a (along the first edge)
  std::vector<float> bitangents;  // 3 per triangle: b = normal x a, so that a x b = normal
  int32_t count = 0;              // number of triangles
};

struct IGeometryDB : IUnknown {
  // slot 7: the next geometry. Slot 13 starts the walk at geometry 0; each
  // call hands out the next one, the last being the computational domain.
  // Fails after the last geometry.
  virtual HRESULT GetNextGeometry(SGeometryRecord* record) = 0;
  // slot 7, indexed form: geometry `index` (0 .. count - 1, the domain
  // last) without moving the walk, so that a reader can go straight to
  // the last geometry. Fails for an index outside the list.
  virtual HRESULT GetGeometry(int32_t index, SGeometryRecord* record) = 0;
  // slot 8: the identifier of a reference face; `valid` is nonzero when the
  // face is a reference face of this database.
  virtual HRESULT GetReferenceFaceId(IModelFace* face, int32_t* id, int16_t* valid) = 0;
  // slot 9: the reference faces of a face; `flag` is 1 when `referenceFaces`
  // holds them (one reference each for the caller).
  virtual HRESULT GetReferenceFaces(IModelFace* face, std::vector<IModelFace*>* referenceFaces,
                                    int16_t* flag) = 0;
  // slot 11: the triangles of a face, outward-oriented.
  virtual HRESULT GetFaceTriangles(IModelFace* face, SFaceTriangles* triangles) = 0;
  // slot 12: write the faces database to the project's ".fbd" file when
  // `save` is 1; `ok` is nonzero on success.
  virtual HRESULT Serialize(int32_t save, int16_t* ok) = 0;
  // slot 13: start a reading: the monitor to report progress to (may be
  // null) and the run-mode flag. Restarts the walk of slot 7.
  virtual HRESULT Initialize(IMonitor* monitor, int16_t runMode) = 0;
  // slot 14: number of geometries, the computational domain included.
  virtual HRESULT GetGeometryCount(int32_t* count) = 0;
  // slot 17: every face of the model; one reference each for the caller.
  virtual HRESULT GetFaceList(std::vector<IModelFace*>* faces) = 0;
  // slot 22: nonzero when the faces database changed since it was saved.
  virtual HRESULT NeedsSerializing(int16_t* changed) = 0;
  // slot 24: the geometry index to which a reference face belongs.
  virtual HRESULT GetReferenceFaceGeometry(int32_t referenceFaceId, int32_t* geometry) = 0;
  // slot 10: the face numbers of the named selection (VT_ARRAY | VT_I4);
  // `found` is nonzero when the database knows the name.
  virtual HRESULT GetNamedFaces(const std::wstring& name, VARIANT* faces, int16_t* found) = 0;
  // The host bodies of a model item's identifier within subdomain
  // `subdomain` of the mesh: a SAFEARRAY of IUnknown (one reference each,
  // owned by the VARIANT), or an empty VARIANT when there are none. A
  // geometry database that cannot resolve items answers E_NOTIMPL.
  virtual HRESULT GetBodies(int32_t id, int32_t subdomain, VARIANT* bodies) {
    (void)id;
    (void)subdomain;
    if (bodies != nullptr) VariantInit(bodies);
    return E_NOTIMPL;
  }
  // slot 23: the status of geometry `index`: its kind (GeometryKind).
  virtual HRESULT GetGeometryStatus(int32_t index, int32_t* status) {
    (void)index;
    if (status != nullptr) *status = 0;
    return E_NOTIMPL;
  }
  // slot 10, feature form: the model-face ids of feature `featureId`
  // (slot 17 of the feature's object) as VT_ARRAY | VT_I4; `found` is
  // nonzero when the database knows the feature.
  virtual HRESULT GetFeatureFaces(int32_t featureId, VARIANT* faces, int16_t* found) {
    (void)featureId;
    if (faces != nullptr) VariantInit(faces);
    if (found != nullptr) *found = 0;
    return E_NOTIMPL;
  }
  // slot 24, volume form: the volume id of the body that model face
  // `faceId` belongs to. (The mesh's reference-face form is
  // GetReferenceFaceGeometry.)
  virtual HRESULT GetFaceVolumeId(int32_t faceId, int32_t* volume) {
    (void)faceId;
    if (volume != nullptr) *volume = 0;
    return E_NOTIMPL;
  }
  // slot 25: the volume ids of model faces (VT_ARRAY | VT_I4 in and out,
  // one id per face).
  virtual HRESULT GetFaceVolumeIds(const VARIANT* faces, VARIANT* volumes) {
    (void)faces;
    if (volumes != nullptr) VariantInit(volumes);
    return E_NOTIMPL;
  }
  // slot 16: the faces of a feature's surface within geometry `index`, for
  // a surface the faces database does not list by model-face id: two
  // SAFEARRAYs of IUnknown face objects (IModelFace; one reference each,
  // owned by the VARIANTs), either left empty for none. `feature` is the
  // feature's surface item, `project` the project interface.
  virtual HRESULT GetFeatureGeometryFaces(IUnknown* feature, IUnknown* project, int32_t index, VARIANT* faces,
                                          VARIANT* secondFaces) {
    (void)feature;
    (void)project;
    (void)index;
    if (faces != nullptr) VariantInit(faces);
    if (secondFaces != nullptr) VariantInit(secondFaces);
    return E_NOTIMPL;
  }
  // The face-index query: the indexes (VT_ARRAY | VT_I4) under which the
  // database lists the model face with identifier `faceId` (its positions
  // in the face list of slot 17); `found` is nonzero when it lists it.
  virtual HRESULT GetFaceIndexes(int32_t faceId, VARIANT* indexes, int16_t* found) {
    (void)faceId;
    if (indexes != nullptr) VariantInit(indexes);
    if (found != nullptr) *found = 0;
    return E_NOTIMPL;
  }
  // The face-list query: nonzero in `listed` when the database lists the
  // model face with identifier `faceId`.
  virtual HRESULT ListsFace(int32_t faceId, int16_t* listed) {
    (void)faceId;
    if (listed != nullptr) *listed = 0;
    return E_NOTIMPL;
  }
  // The model faces between the solids and the fluid: a SAFEARRAY of
  // IUnknown (IModelFace; one reference each, owned by the VARIANT), or an
  // empty VARIANT for none.
  virtual HRESULT GetSolidFluidFaces(VARIANT* faces) {
    if (faces != nullptr) VariantInit(faces);
    return E_NOTIMPL;
  }
  // slot 15: the body objects (IHostBody) of a model item in geometry
  // `index`: a SAFEARRAY of IUnknown, or an empty VARIANT for none.
  virtual HRESULT GetItemBodies(IUnknown* item, int32_t index, VARIANT* bodies) {
    (void)item;
    (void)index;
    if (bodies != nullptr) VariantInit(bodies);
    return E_NOTIMPL;
  }

  // --- the region bodies of the plot geometry ---
  // slot 18: the number of volumes of kind `kind` (0: the fluid volumes),
  // whose bodies slot 15 gives for the post body of the domain and the
  // volume's index.
  virtual HRESULT GetVolumeCount(int32_t kind, int32_t* count) {
    (void)kind;
    if (count != nullptr) *count = 0;
    return E_NOTIMPL;
  }
};

template <>
inline constexpr const IID& qv::InterfaceId<IGeometryDB> = IID_IGeometryDB;

// Drops the references a slot-7 record holds and empties it.
inline void ReleaseGeometryRecord(SGeometryRecord& record) {
  auto drop = [](auto& list) {
    for (auto* p : list)
      if (p) p->Release();
    list.clear();
  };
  drop(record.bodies);
  drop(record.faces);
  drop(record.referenceFaces);
  record.hasBodies = 0;
}
