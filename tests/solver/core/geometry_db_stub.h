// A faces database that answers nothing: tests derive from it and answer
// the slots they need.
#pragma once

#include <string>
#include <vector>

#include "hostapi/IGeometryDB.h"

namespace coretest {

// Gives each method the same body, which returns the failure code E_NOTIMPL and leaves the
// out-parameters unwritten, so a call to a slot that a derived class did not override shows up as
// a failed HRESULT instead of an empty success.
class GeometryDbStub : public qv::ComObject<IGeometryDB> {
 public:
  HRESULT GetNextGeometry(SGeometryRecord*) override { return E_NOTIMPL; }
  HRESULT GetGeometry(int32_t, SGeometryRecord*) override { return E_NOTIMPL; }
  HRESULT GetReferenceFaceId(IModelFace*, int32_t*, int16_t*) override { return E_NOTIMPL; }
  HRESULT GetReferenceFaces(IModelFace*, std::vector<IModelFace*>*, int16_t*) override { return E_NOTIMPL; }
  HRESULT GetFaceTriangles(IModelFace*, SFaceTriangles*) override { return E_NOTIMPL; }
  HRESULT Serialize(int32_t, int16_t*) override { return E_NOTIMPL; }
  HRESULT Initialize(IMonitor*, int16_t) override { return E_NOTIMPL; }
  // The count keeps whatever the caller put there; a failure here does not mean zero geometries.
  HRESULT GetGeometryCount(int32_t*) override { return E_NOTIMPL; }
  HRESULT GetFaceList(std::vector<IModelFace*>*) override { return E_NOTIMPL; }
  // Neither yes nor no: the flag means something only after a successful HRESULT.
  HRESULT NeedsSerializing(int16_t*) override { return E_NOTIMPL; }
  HRESULT GetReferenceFaceGeometry(int32_t, int32_t*) override { return E_NOTIMPL; }
  HRESULT GetNamedFaces(const std::wstring&, VARIANT*, int16_t*) override { return E_NOTIMPL; }
};

}  // namespace coretest
