// CPointItem: a named point in model coordinates with the region it lies
// in, as the point-based features keep and hand out (IQVPointItem). A
// small automation object completed by CPostObject, made with one
// reference by CreateObject.
#pragma once

#include <cstdint>
#include <string>

#include "platform/framework/archive.h"
#include "post/plots/post_automation.h"
#include "postapi/IQVPointItem.h"

struct TPointData;

// Region codes of point items and plot-mode queries.
enum qvRegionCode : int32_t {
  qvRegionFluid = 1,
  qvRegionSolid = 2,
  qvRegionPorous = 17,
};

class CPointItem : public CPostDispatch<IQVPointItem>, public CPostCounted {
 public:
  static constexpr PostInterfaceEntry kInterfaceTable[] = {
      {&IID_IQVPointItem, PostPart::Main},
      {&IID_IDispatch, PostPart::Main},
  };
  // The stream writes this schema; loading maps the old region numbering
  // up to kOldRegionSchema.
  static constexpr int32_t kSchema = 302;
  static constexpr int32_t kOldRegionSchema = 278;

  // A new item with one reference (the caller's).
  static CPointItem* CreateObject();

  CPointItem(const CPointItem&) = delete;

  HRESULT GetDisplayName(BSTR* name) override;                   // 7
  HRESULT GetSelected(VARIANT_BOOL* selected) override;          // 8
  HRESULT GetPosition(double out[3]) override;                   // 9
  HRESULT PutPosition(const double in[3]) override;              // 10
  HRESULT GetRegion(LONG* code) override;                        // 11
  HRESULT PutRegion(LONG code, VARIANT_BOOL* changed) override;  // 12
  ~CPointItem() override = default;                              // 13
  // Schema 302, number, position, regionCode, pointName.
  virtual void Serialize(CArchive& ar);                          // 14

  // Copies number, pointName, regionCode and position.
  CPointItem& operator=(const CPointItem& source);
  // The stored point of the record format: number and position; kinds 0,
  // 1, 2 become the codes 1, 2, 17 (other kinds keep regionCode).
  void AssignFromRecord(const TPointData& record);

  int32_t number = 0;
  std::wstring pointName;
  double position[3] = {0.0, 0.0, 0.0};
  int32_t regionCode = qvRegionFluid;

 protected:
  CPointItem() = default;
};
