// The face wrapper of the host-geometry automation interfaces: one host
// face, held directly or as the n-th face of a body wrapper, so that it
// survives the body being restored anew.
#pragma once

#include <cstdint>
#include <functional>

#include "hostapi/IHostModeler.h"
#include "post/plots/post_automation.h"
#include "postapi/IPostFace.h"

class CPostBody;

class CPostFace : public CPostDispatch<IPostFace>, public CPostCounted {
 public:
  static constexpr PostInterfaceEntry kInterfaceTable[] = {
      {&IID_IPostFace, PostPart::Main},
      {&IID_IDispatch, PostPart::Main},
      {&IID_IPostEntity, PostPart::Main},
  };

  // A new, unbound wrapper with a reference count of 0.
  static CPostFace* Create();

  CPostFace(const CPostFace&) = delete;
  CPostFace& operator=(const CPostFace&) = delete;

  // Holds `face` (may be null) as face `number` (1-based) of `owner` (may
  // be null; not counted). With an owner, its current body is recorded.
  HRESULT SetFace(IHostModelerFace* face, CPostBody* owner, int32_t number);
  // The main add-in's face index of `key`: `source` answers a found flag
  // and a value (its method 330); a found value becomes the index.
  using IndexSource = std::function<HRESULT(int32_t key, int16_t* found, int32_t* value)>;
  void SetIndexFrom(const IndexSource& source, int32_t key);
  // Releases the face and forgets the owner.
  void ReleaseFace();
  // The face, found again through the owner when the owner's body has
  // changed since it was resolved. Borrowed; null when there is none.
  IHostModelerFace* GetFace();

  // --- IPostFace ---
  HRESULT GetEntity(IDispatch** entity) override;
  HRESULT GetPointData(double x, double y, double z, VARIANT* values) override;
  HRESULT GetFaceLong29(LONG* value) override;
  HRESULT GetBody(IPostBody** body) override;
  HRESULT GetFaceArray6(VARIANT* values) override;
  HRESULT GetSurface(IPostSurface** surface) override;
  HRESULT GetFaceArray4(VARIANT* values) override;
  HRESULT GetFaceLong65(LONG* value) override;
  HRESULT GetBodyCentroid(double* x, double* y, double* z) override;
  HRESULT GetPointDataMany(VARIANT points, VARIANT* values) override;
  HRESULT GetIndex(LONG* index) override;
  HRESULT IsRectangle(double* width, double* height, double* dx, double* dy, double* dz, VARIANT* matrix,
                      VARIANT_BOOL* rectangle) override;
  HRESULT GetCoordinateSystem(VARIANT_BOOL option, VARIANT* matrix, VARIANT_BOOL* ok) override;

 protected:
  CPostFace() { refCount = 0; }
  ~CPostFace() override;

 private:
  int32_t m_index = -1;
  IHostModelerFace* m_face = nullptr;
  IHostModelerBody* m_resolvedBody = nullptr;  // the owner's body when the face was resolved; not counted
  CPostBody* m_owner = nullptr;                 // not counted
  int32_t m_number = 0;
};
