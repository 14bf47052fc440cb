// A geometry database for the mesh tests: geometries handed out in order
// by slot 7, each a list of faces with their triangles and ids, and a
// table of reference-face geometries for slot 24.
#pragma once

#include <map>
#include <vector>

#include "geometry/geom_fakes.h"

namespace meshtest {

class MeshFakeDB : public geomtest::FakeDB {
 public:
  std::vector<std::vector<IModelFace*>> geometries;  // faces per geometry, domain last
  std::map<int32_t, int32_t> geometry_of;            // reference face -> geometry
  size_t next = 0;
  bool failInit = false;
  int16_t runMode = -1;  // as the last Initialize was told

  HRESULT Initialize(IMonitor*, int16_t mode) override {
    next = 0;
    runMode = mode;
    return failInit ? E_FAIL : S_OK;
  }
  HRESULT GetGeometryCount(int32_t* count) override {
    *count = static_cast<int32_t>(geometries.size());
    return S_OK;
  }
  HRESULT GetNextGeometry(SGeometryRecord* record) override {
    if (next >= geometries.size()) return E_FAIL;
    // every face is its own reference face
    record->faces = geometries[next];
    record->referenceFaces = geometries[next++];
    for (IModelFace* f : record->faces) f->AddRef();
    for (IModelFace* f : record->referenceFaces) f->AddRef();
    return S_OK;
  }
  HRESULT GetReferenceFaceGeometry(int32_t id, int32_t* g) override {
    auto it = geometry_of.find(id);
    if (it == geometry_of.end()) return E_FAIL;
    *g = it->second;
    return S_OK;
  }
};

}  // namespace meshtest
