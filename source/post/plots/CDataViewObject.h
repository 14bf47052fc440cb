// The objects the parameter features hand out through their data-view
// part, and the small value container. Each data-view object is a named
// automation object (a name, an iteration number and a physical time,
// answering the results-item interface) with a second interface of its
// kind; what clients ask of them belongs to the parameter features.
//
// - CParamsDataView (surface and volume parameters) holds a data handle of
//   the results library and the function that releases it.
// - CPointParamsDataView (point parameters) owns a growable array of
//   objects, destroyed with it or by RemoveAll.
// - CValueContainer holds an array of values, stored in the framework's
//   array form.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/framework/archive.h"
#include "post/plots/post_automation.h"
#include "postapi/post_iids.h"

// The results-item interface of a named object, and the second interfaces
// of the two data-view kinds.
struct IPostParamValue : IDispatch {};
struct IPostParamsValue : IDispatch {};
struct IPostPointParamsValue : IDispatch {};

template <>
inline constexpr const IID& qv::InterfaceId<IPostParamValue> = IID_IPostParamValue;
template <>
inline constexpr const IID& qv::InterfaceId<IPostParamsValue> = IID_IPostParamsValue;
template <>
inline constexpr const IID& qv::InterfaceId<IPostPointParamsValue> = IID_IPostPointParamsValue;

// A named object: reference count 1, an empty name, iteration 0, time 0.
class CNamedDataObject : public CPostDispatch<IPostParamValue>, public CPostCounted {
 public:
  std::wstring name;
  int32_t iteration = 0;
  double time = 0.0;

 protected:
  CNamedDataObject() = default;
};

// One result record of a surface-parameter calculation: the key pair that
// finds it, its flags, unit category and parameter name, six scalars by
// value kind 1 to 6 (kind 3 the value, kind 4 the area or volume) and four
// three-component groups of the value kinds 1, 2, 3 and 5.
struct SParamResultRecord {
  int32_t keyA = 0;
  int32_t keyB = 0;
  int32_t valid = 0;
  int32_t isVector = 0;
  int32_t isLocal = 0;
  int32_t unitCategory = 0;
  std::wstring paramName;
  double scalars[6] = {0, 0, 0, 0, 0, 0};
  double groups[4][3] = {};

  // The scalar of value kind 1 to 6.
  double Scalar(int kind) const { return scalars[kind - 1]; }
  // The three components of value kind 1, 2, 3 or 5; null for another kind.
  const double* Group(int kind) const;
};

class CParamsDataView : public CNamedDataObject, public CPostDispatch<IPostParamsValue> {
 public:
  using ReleaseFn = void (*)(void* handle);
  static constexpr PostInterfaceEntry kInterfaceTable[] = {
      {&IID_IPostParamValue, PostPart::Main},
      {&IID_IDispatch, PostPart::Main},
      {&IID_IPostParamsValue, PostPart::Other},
  };
  static CParamsDataView* CreateObject();

  ULONG AddRef() override { return AddRefCount(); }
  ULONG Release() override;
  IUnknown* OtherPartPointer(PostPart part) {
    return part == PostPart::Other ? static_cast<IPostParamsValue*>(this) : nullptr;
  }
  // Releases the handle with its function when both are set.
  ~CParamsDataView() override;

  void* dataHandle = nullptr;
  ReleaseFn releaseData = nullptr;
  // What the surface-parameter calculation put here: whether it has
  // results, and its records in their order.
  bool hasResults = false;
  std::vector<SParamResultRecord> results;

 protected:
  CParamsDataView() = default;
};

class CPointParamsDataView : public CNamedDataObject, public CPostDispatch<IPostPointParamsValue> {
 public:
  // An owned element of the array (destroyed with its deleting destructor).
  struct SElement {
    virtual ~SElement() = default;
  };
  static constexpr PostInterfaceEntry kInterfaceTable[] = {
      {&IID_IPostParamValue, PostPart::Main},
      {&IID_IDispatch, PostPart::Main},
      {&IID_IPostPointParamsValue, PostPart::Other},
  };
  static CPointParamsDataView* CreateObject();

  ULONG AddRef() override { return AddRefCount(); }
  ULONG Release() override;
  IUnknown* OtherPartPointer(PostPart part) {
    return part == PostPart::Other ? static_cast<IPostPointParamsValue*>(this) : nullptr;
  }
  ~CPointParamsDataView() override { RemoveAll(); }

  void Add(std::unique_ptr<SElement> element) { elements.push_back(std::move(element)); }
  // Destroys every element and frees the array.
  void RemoveAll() { std::vector<std::unique_ptr<SElement>>().swap(elements); }

  std::vector<std::unique_ptr<SElement>> elements;

  // A row of a point-parameters evaluation: the values at one point, one
  // per evaluated parameter (SI), the rows in point order.
  struct SRow : SElement {
    std::vector<double> values;
  };
  // The row of point `index` (from 0); null when there is none.
  const SRow* Row(size_t index) const {
    return index < elements.size() ? dynamic_cast<const SRow*>(elements[index].get()) : nullptr;
  }

 protected:
  CPointParamsDataView() = default;
};

class CValueContainer : public CPostDispatch<IDispatch>, public CPostCounted {
 public:
  static constexpr PostInterfaceEntry kInterfaceTable[] = {
      {&IID_IDispatch, PostPart::Main},
  };
  static CValueContainer* CreateObject();

  // The count in count form, then each value.
  void Serialize(CArchive& ar);

  std::vector<double> values;

 protected:
  CValueContainer() = default;
  ~CValueContainer() override = default;
};
