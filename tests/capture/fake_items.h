// Fakes of the host's collections and faces for the capture's tests.
#pragma once

#include <algorithm>
#include <utility>
#include <vector>

#include "hostapi/IModelFace.h"
#include "hostapi/IQVCollection.h"

namespace cpttest {

// Hands out the items it was given (one reference each), indexed from 1.
class Collection : public qv::ComObject<IQVCollection> {
 public:
  explicit Collection(std::vector<IUnknown*> items) : items_(std::move(items)) {}
  ~Collection() override {
    for (IUnknown* item : items_) item->Release();
  }
  HRESULT GetCount(int32_t* count) override { return *count = static_cast<int32_t>(items_.size()), S_OK; }
  HRESULT GetItem(int32_t index, IUnknown** item) override {
    if (index < 1 || index > static_cast<int32_t>(items_.size())) return E_INVALIDARG;
    *item = items_[index - 1];
    (*item)->AddRef();
    return S_OK;
  }

 private:
  std::vector<IUnknown*> items_;
};

// A flat face across `axis` at `at`, over a box: its closest point to a
// point is the point moved onto the plane and into the box.
class PlaneFace : public qv::ComObject<IModelFace> {
 public:
  PlaneFace(int axis, const SFaceBox& box) : axis_(axis), box_(box) {}
  HRESULT GetClosestPoint(const double point[3], SFaceClosestPoint* result) override {
    for (int a = 0; a < 3; ++a)
      result->point[a] = a == axis_ ? box_.min[a] : std::min(std::max(point[a], box_.min[a]), box_.max[a]);
    result->status = 0;
    return S_OK;
  }
  HRESULT GetReversed(int16_t*) override { return E_NOTIMPL; }
  HRESULT GetBox(SFaceBox* box) override { return *box = box_, S_OK; }
  HRESULT GetSurface(IQVSurface**) override { return E_NOTIMPL; }
  HRESULT GetUVRange(SFaceUVRange*) override { return E_NOTIMPL; }
  HRESULT GetId(int32_t*) override { return E_NOTIMPL; }

 private:
  int axis_;
  SFaceBox box_;
};

}  // namespace cpttest
