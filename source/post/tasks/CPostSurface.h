// The surface wrapper of the host-geometry automation interfaces: one host
// surface whose numbered methods it passes through.
#pragma once

#include "hostapi/IHostModeler.h"
#include "post/plots/post_automation.h"
#include "postapi/IPostSurface.h"

class CPostSurface : public CPostDispatch<IPostSurface>, public CPostCounted {
 public:
  static constexpr PostInterfaceEntry kInterfaceTable[] = {
      {&IID_IPostSurface, PostPart::Main},
      {&IID_IDispatch, PostPart::Main},
      {&IID_IPostEntity, PostPart::Main},
  };

  // A wrapper around the host surface of `object`, queried for `iid` into
  // `out`. E_POINTER when the object or the output is null.
  static HRESULT Create(IUnknown* object, REFIID iid, void** out);

  CPostSurface(const CPostSurface&) = delete;
  CPostSurface& operator=(const CPostSurface&) = delete;

  // --- IPostSurface ---
  HRESULT GetEntity(IDispatch** entity) override;
  HRESULT Evaluate(double u, double v, LONG nu, LONG nv, VARIANT* values) override;
  HRESULT GetParameters(double x, double y, double z, double* a, double* b) override;
  HRESULT GetSurfaceArray5(double x, double y, double z, VARIANT* values) override;
  HRESULT GetSurfaceLong15(LONG* kind) override;
  HRESULT GetSurfaceArray11(VARIANT* values) override;
  HRESULT GetSurfaceArray6(VARIANT* values) override;
  HRESULT GetSurfaceArray7(VARIANT* values) override;
  HRESULT GetSurfaceArray8(VARIANT* values) override;
  HRESULT GetSurfaceArray4(VARIANT* values) override;
  HRESULT GetPointArray11(double x, double y, double z, VARIANT* values) override;
  HRESULT EvaluateMany(VARIANT uv, LONG nu, LONG nv, VARIANT* points, VARIANT* codes) override;
  HRESULT Reserved19(VARIANT first, VARIANT second) override;

 protected:
  CPostSurface() { refCount = 0; }
  ~CPostSurface() override;

 private:
  // A host method that fills `n` doubles, answered as a VARIANT.
  template <size_t N, class Call>
  HRESULT Array(VARIANT* values, Call&& call);

  IUnknown* m_second = nullptr;  // kept and released; never set here
  IHostSurface* m_surface = nullptr;
};
