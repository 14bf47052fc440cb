// IQVExportOptions: the export settings of a plot or the view: export
// type (0 bmp, 1 jpg, 2 wrl, 3 eprt), picture size by preset or custom,
// colour depth code (8 x (code + 1) bits), JPEG quality, output file, the
// view object and the include-geometry flag. A dual interface of the post
// type library; slot numbers are the DISPIDs, slot 30 is the object's
// destructor (no method).
#pragma once

#include "platform/com/bstr.h"
#include "platform/com/comobj.h"
#include "platform/com/dispatch.h"
#include "postapi/post_iids.h"

// Custom picture sides lie in this range (pixels).
inline constexpr LONG kExportMinSide = 50;
inline constexpr LONG kExportMaxSide = 5000;

struct IQVExportOptions : IDispatch {
  virtual HRESULT GetExportType(LONG* type) = 0;                       // 7: E_POINTER
  virtual HRESULT SetExportType(LONG type) = 0;                        // 8: kept unchanged
  virtual HRESULT GetSizePreset(LONG* preset) = 0;                     // 9: E_POINTER
  // 10: 0 to 4 set width and height from the preset table, 5 and 6 keep
  // them; above 6 (or below 0) the value is kept and S_FALSE answers.
  virtual HRESULT SetSizePreset(LONG preset) = 0;
  // 11, 13: the preset's side, or the stored one for 5 and 6; S_FALSE
  // without writing for any other preset; E_POINTER.
  virtual HRESULT GetWidth(LONG* width) = 0;                           // 11
  // 12, 14: presets 5 and 6 only (else S_FALSE); a side outside 50..5000
  // is refused with E_INVALIDARG and changes nothing.
  virtual HRESULT SetWidth(LONG width) = 0;                            // 12
  virtual HRESULT GetHeight(LONG* height) = 0;                         // 13
  virtual HRESULT SetHeight(LONG height) = 0;                          // 14
  virtual HRESULT GetColorDepth(LONG* depth) = 0;                      // 15: E_POINTER
  virtual HRESULT SetColorDepth(LONG depth) = 0;                       // 16
  virtual HRESULT GetViewKind(LONG* kind) = 0;                         // 17: S_FALSE without a view
  virtual HRESULT SetViewKind(LONG kind) = 0;                          // 18: S_FALSE without a view
  virtual HRESULT GetJpegQuality(LONG* quality) = 0;                   // 19: E_POINTER
  virtual HRESULT SetJpegQuality(LONG quality) = 0;                    // 20
  virtual HRESULT GetView(IDispatch** view) = 0;                       // 21: a new reference; E_POINTER
  virtual HRESULT SetView(IDispatch* view) = 0;                        // 22: holds a reference of its own
  virtual HRESULT GetIncludeGeometry(VARIANT_BOOL* include) = 0;       // 23: E_POINTER
  virtual HRESULT SetIncludeGeometry(VARIANT_BOOL include) = 0;        // 24
  virtual HRESULT GetCaption(BSTR* caption) = 0;                       // 25: a new string
  virtual HRESULT Clone(IQVExportOptions** copy) = 0;                  // 26: E_POINTER
  virtual HRESULT CopyFrom(IQVExportOptions* source) = 0;              // 27: E_POINTER for null
  // 28: the output path, its folder read from the post document
  // `document` (IPostDoc), moved into the project folder when its own
  // cannot be written; E_POINTER.
  virtual HRESULT GetFileName(IUnknown* document, BSTR* name) = 0;
  // 29: the output name; a name that begins with the project folder keeps
  // only the rest.
  virtual HRESULT SetFileName(BSTR name, IUnknown* document) = 0;
  // 31: with a view of kind 0 and a plot kind other than 0 (cut plot) and
  // 9 (3D profile): the view's flag 0 and kind 7. S_FALSE without a view.
  virtual HRESULT AdjustViewForKind(LONG kind) = 0;
};

template <>
inline constexpr const IID& qv::InterfaceId<IQVExportOptions> = IID_IQVExportOptions;
