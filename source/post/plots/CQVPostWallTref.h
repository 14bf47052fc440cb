// The wall reference-temperature feature (kind 11): a set of wall
// parameters, each a value object (CXYData) keyed by its 16-bit parameter
// id. The document's feature with the identifier "Default" carries the
// defaults of the whole model.
#pragma once

#include <cstdint>

#include "platform/framework/collections.h"
#include "post/plots/CQVPostRefPlot.h"
#include "postapi/IQVPostWallTref.h"

class CXYData;

// The value objects by parameter id, one reference each. Stored as the
// 32-bit count, then per entry the 16-bit id and the object's stream.
class CXYDataMap {
 public:
  CXYDataMap() = default;
  CXYDataMap(const CXYDataMap&) = delete;
  // Independent copies of the source's objects under the same ids.
  CXYDataMap& operator=(const CXYDataMap& source);
  ~CXYDataMap() { RemoveAll(); }

  CXYData* Lookup(int16_t id) const;
  // Stores `data` under `id`, taking over the caller's reference; an
  // object already there is released.
  void SetAt(int16_t id, CXYData* data);
  void RemoveAll();
  size_t GetCount() const { return m_map.GetCount(); }
  template <class Fn>
  void ForEach(Fn&& fn) const {
    m_map.ForEach([&](int16_t id, CXYData* data) { fn(id, data); });
  }
  void Serialize(CArchive& ar);
  // Releases the object of `id` and drops the entry; false when none.
  bool RemoveKey(int16_t id);

 private:
  CMap<int16_t, CXYData*> m_map;
};

class CQVPostWallTref : public CQVPostRefPlot, public CPostDispatch<IQVPostWallTref> {
 public:
  using MainInterface = IQVPostWallTref;
  static constexpr int32_t kKind = 11;
  static constexpr int16_t kTemperatureId = 1032;
  static constexpr double kDefaultTemperature = 293.2;
  static constexpr PostInterfaceEntry kInterfaceTable[] = {
      {&IID_IQVPostPlot, PostPart::Main},
      {&IID_IDispatch, PostPart::Main},
      {&IID_IQVPostRefPlot, PostPart::Main},
      {&IID_IQVPostWallTref, PostPart::Main},
      {&IID_IQVPostFeature, PostPart::Primary},
  };

  ~CQVPostWallTref() override = default;
  // 302 (loading skips 4 bytes), the plot base, the references, the map.
  void Serialize(CArchive& ar) override;
  // The plot base's; the "Default" feature then gets every missing
  // default entry (1098, 1099, 1100, 1101, 1102).
  void SetDoc(CDoc* doc) override;
  CQVPostWallTref& operator=(const CQVPostWallTref& source);
  bool IsDefaultFeature() const { return identifier == L"Default"; }

  QV_POST_PLOT_LEVEL_A
  QV_POST_REF_PLOT_LEVEL_B
  HRESULT IsDefault(VARIANT_BOOL* out) override;
  HRESULT GetParameter(LONG id, IDispatch** out) override;

  CXYDataMap parameters;

 protected:
  CQVPostWallTref();
};
