// CPlotViewRecord: one view of the model kept with a plot: an orientation
// code, a flag, the model-view and projection matrices of a model view, its
// viewport's width and height, and a point. Plots hand it out with their
// export options as the view of exported pictures (IQVImageSettings): the
// orientation is the export's view mode, the flag its first image option
// and the point its view direction. A small automation object completed by
// CPostObject, made with one reference by Create.
#pragma once

#include <cstdint>

#include "platform/com/variant.h"
#include "platform/framework/archive.h"
#include "post/plots/post_automation.h"
#include "postapi/post_iids.h"

struct IQVImageSettings : IDispatch {
  virtual HRESULT GetMatrices(VARIANT* matrices) = 0;               // 7
  virtual HRESULT get_Orientation(LONG* code) = 0;                  // 8
  virtual HRESULT put_Orientation(LONG code) = 0;                   // 9
  virtual HRESULT CaptureView(IUnknown* document) = 0;              // 10
  virtual HRESULT get_Flag(SHORT* flag) = 0;                        // 11
  virtual HRESULT put_Flag(SHORT flag) = 0;                         // 12
  virtual HRESULT GetPoint(double* x, double* y, double* z) = 0;    // 13
  virtual HRESULT SetPoint(double x, double y, double z) = 0;       // 14
  virtual HRESULT Serialize(CArchive* archive, LONG version) = 0;   // 15
  virtual HRESULT Clone(IQVImageSettings** copy) = 0;               // 16
  virtual HRESULT CopyFrom(IQVImageSettings* source) = 0;           // 17
};

template <>
inline constexpr const IID& qv::InterfaceId<IQVImageSettings> = IID_IQVImageSettings;

class CPlotViewRecord : public CPostDispatch<IQVImageSettings>, public CPostCounted {
 public:
  static constexpr PostInterfaceEntry kInterfaceTable[] = {
      {&IID_IQVImageSettings, PostPart::Main},
      {&IID_IDispatch, PostPart::Main},
  };
  // The viewport size is stored from this document version on.
  static constexpr int32_t kViewportVersion = 230;

  static CPlotViewRecord* Create();  // a final object, one reference

  CPlotViewRecord(const CPlotViewRecord&) = delete;
  ~CPlotViewRecord() override = default;

  HRESULT GetMatrices(VARIANT* matrices) override;
  HRESULT get_Orientation(LONG* code) override;
  HRESULT put_Orientation(LONG code) override;
  HRESULT CaptureView(IUnknown* document) override;
  HRESULT get_Flag(SHORT* flag) override;
  HRESULT put_Flag(SHORT flag) override;
  HRESULT GetPoint(double* x, double* y, double* z) override;
  HRESULT SetPoint(double x, double y, double z) override;
  HRESULT Serialize(CArchive* archive, LONG version) override;
  HRESULT Clone(IQVImageSettings** copy) override;
  HRESULT CopyFrom(IQVImageSettings* source) override;

  // Orientation, flag, matrices, point, then width and height from 230.
  void Serialize(CArchive& ar, int32_t version);
  // Copies every field but the reference count.
  CPlotViewRecord& operator=(const CPlotViewRecord& source);
  // A new record with one reference, assigned from this.
  CPlotViewRecord* CloneRecord() const;

  int32_t orientation = 7;
  double modelView[16] = {};
  double projection[16] = {};
  int32_t width = 1;
  int32_t height = 1;
  uint8_t flag = 0;
  double point[3] = {0.0, 0.0, 0.0};

 protected:
  CPlotViewRecord() = default;
};
