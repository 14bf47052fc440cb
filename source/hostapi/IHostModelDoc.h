// A host model document: a part, assembly or drawing open in the host,
// with its configurations, views, selection, change value and blocking
// state. It fires the part, assembly or drawing events of IHostEvents.h
// on its default outgoing interface.
// IID {B90793FB-EF3D-4B80-A5C4-99959CDB6CEB}. Methods carry the number of
// their slot in the host's method table (counted from 0 with the three
// IUnknown and four IDispatch methods first); "by role" marks calls whose
// slot is not fixed. The numbers are documentation only.
#pragma once

#include "hostapi/IHostConfiguration.h"
#include "hostapi/IHostModelView.h"
#include "hostapi/IHostSelectionMgr.h"
#include "platform/com/comobj.h"
#include "platform/com/dispatch.h"

// {B90793FB-EF3D-4B80-A5C4-99959CDB6CEB}
inline constexpr IID IID_IHostModelDoc = {0xB90793FB, 0xEF3D, 0x4B80,
                                          {0xA5, 0xC4, 0x99, 0x95, 0x9C, 0xDB, 0x6C, 0xEB}};

// One light of a host document, as the export's lighting reads it.
struct SHostLightProperties {
  int32_t type = 0;  // 1 ambient, 2 spot, 3 point, 4 directional
  double diffuse = 0.0;
  double colour[3] = {0.0, 0.0, 0.0};
  double position[3] = {0.0, 0.0, 0.0};
  double spotDirection[3] = {0.0, 0.0, -1.0};
  double spotCutoff = 180.0;
  double constantAttenuation = 1.0, linearAttenuation = 0.0, quadraticAttenuation = 0.0;
  double ambient = 0.0;
  double specular = 0.0;
  int32_t off = 0;
  double spotExponent = 0.0;  // fraction of 128
};

struct IHostModelDoc : IDispatch {
  // slot 11: the active view; S_FALSE with null when the document has none.
  virtual HRESULT GetActiveView(IHostModelView** view) = 0;
  // slot 91: the document's path name (the model file).
  virtual HRESULT GetPathName(BSTR* path) = 0;
  // slot 92: 1 part, 2 assembly, 3 drawing (HostDocumentType).
  virtual HRESULT GetType(LONG* type) = 0;
  // slot 82: a parameterless call whose meaning is the host's (made before
  // the injection editor opens); hosts without it answer E_NOTIMPL.
  virtual HRESULT HostCall82() { return E_NOTIMPL; }
  // slot 100: a parameterless call whose meaning is the host's; the
  // stand-in answers S_OK and counts it.
  virtual HRESULT HostCall100() = 0;
  // slot 102: a parameterless command whose meaning is the host's; hosts
  // without it answer E_NOTIMPL.
  virtual HRESULT HostCall102() { return E_NOTIMPL; }
  // slot 46: a call with two numbers whose meaning is the host's (made
  // after a section plot took a new reference, with 3 and 1); hosts
  // without it answer E_NOTIMPL.
  virtual HRESULT HostCall46(LONG first, LONG second) {
    (void)first;
    (void)second;
    return E_NOTIMPL;
  }
  // slot 194: selects the entity of that name and type ("PLANE", ...)
  // alone; false when the document has none such. Fires the selection
  // event when the selection changed.
  virtual HRESULT SelectByName2(BSTR name, BSTR type, VARIANT_BOOL* selected) = 0;
  // slot 344: the change value, which the host raises whenever the model
  // or its state changes (a selection, a configuration switch).
  virtual HRESULT GetChangeValue(LONG* value) = 0;
  // slot 349: a parameterless call whose meaning is the host's; the
  // stand-in answers S_OK and counts it.
  virtual HRESULT HostCall349() = 0;
  // slot 389: sets the blocking state (0 none; 1, 2, 4 ... the host's).
  virtual HRESULT SetBlockingState(LONG state) = 0;
  // slot 390: resets the blocking state to 0.
  virtual HRESULT ResetBlockingState() = 0;
  // slot 573: makes the named configuration the active one (firing the
  // configuration-change events); false for an unknown name.
  virtual HRESULT ShowConfiguration(BSTR name, VARIANT_BOOL* shown) = 0;
  // slot 611: the current blocking state (0 until slot 389 sets one).
  virtual HRESULT GetBlockingState(LONG* state) = 0;

  // (by role) the number of configurations.
  virtual HRESULT GetConfigurationCount(LONG* count) = 0;
  // (by role) the configuration names: `names` has *count slots; on
  // return *count is how many were written, each a new BSTR the caller
  // frees. E_INVALIDARG for a count below the document's.
  virtual HRESULT GetConfigurationNames(LONG* count, BSTR* names) = 0;
  // (by role) the configuration of that name; S_FALSE with null for none.
  virtual HRESULT GetConfigurationByName(BSTR name, IHostConfiguration** configuration) = 0;
  // (by role) the active configuration; S_FALSE with null for none.
  virtual HRESULT GetActiveConfiguration(IHostConfiguration** configuration) = 0;
  // (by role) an enumerator over the document's views, in their order.
  virtual HRESULT EnumModelViews(IEnumHostModelViews** views) = 0;
  // (by role) the graphics-redraw request; the stand-in counts it.
  virtual HRESULT GraphicsRedraw() = 0;
  // (by role) the document's selection manager.
  virtual HRESULT GetSelectionManager(IHostSelectionMgr** manager) = 0;
  // (stand-in) the title: the model file's name without its folder.
  virtual HRESULT GetTitle(BSTR* title) = 0;
  // ---- the extension object and its selections (hostapi/IHostEntity.h) ----
  // (by role) the document's extension object; hosts without it answer
  // E_NOTIMPL.
  virtual HRESULT GetExtension(IUnknown** extension) {
    if (extension != nullptr) *extension = nullptr;
    return E_NOTIMPL;
  }
  // slot 281: the first feature of the document's tree (an IHostFeature,
  // one reference); S_FALSE with null for none, E_NOTIMPL without a tree.
  virtual HRESULT GetFirstFeature(IUnknown** feature) {
    if (feature != nullptr) *feature = nullptr;
    return E_NOTIMPL;
  }
  // (by role) selects the entity of that name and type ("BODYFEATURE",
  // ...) at the point (0, 0, 0 for any), added to the selection with
  // `append`, else alone; false when the document has none such. Hosts
  // without it answer E_NOTIMPL.
  virtual HRESULT SelectByID2(BSTR name, BSTR type, double x, double y, double z, VARIANT_BOOL append,
                              VARIANT_BOOL* selected) {
    if (selected != nullptr) *selected = VARIANT_FALSE;
    return E_NOTIMPL;
  }
  // (by role) empties the selection. Hosts without it answer E_NOTIMPL.
  virtual HRESULT ClearSelection2(VARIANT_BOOL all) { return E_NOTIMPL; }
  // ---- saving a copy (the VRML export's CAD geometry) ----
  // slot 787: writes a copy of the model to `path` (a system path) in the
  // format its extension names, with the host's version and option codes;
  // the host's error and warning codes and whether it was written come
  // back. Hosts without it answer E_NOTIMPL.
  virtual HRESULT SaveCopyAs(BSTR path, LONG version, LONG options, LONG* errors, LONG* warnings,
                             VARIANT_BOOL* saved) {
    (void)path;
    (void)version;
    (void)options;
    if (errors != nullptr) *errors = 0;
    if (warnings != nullptr) *warnings = 0;
    if (saved != nullptr) *saved = VARIANT_FALSE;
    return E_NOTIMPL;
  }
  // ---- picture: the document's lights and model box for exports ----
  // (by role) the number of lights of the document.
  virtual HRESULT GetLightSourceCount(LONG* count) {
    if (count != nullptr) *count = 0;
    return E_NOTIMPL;
  }
  // (by role) the properties of light `index` (0 to count - 1);
  // E_INVALIDARG outside.
  virtual HRESULT GetLightSourceProperties(LONG index, SHostLightProperties* light) {
    (void)index;
    (void)light;
    return E_NOTIMPL;
  }
  // (by role) the model's bounding box: x min, x max, y min, y max, z min,
  // z max.
  virtual HRESULT GetModelBox(double* box) {
    (void)box;
    return E_NOTIMPL;
  }
  // ---- the post-processor's shading switch ----
  // (by role) shows the model shaded (nonzero) or not; hosts without it
  // answer E_NOTIMPL.
  virtual HRESULT SetShadedDisplay(VARIANT_BOOL shaded) {
    (void)shaded;
    return E_NOTIMPL;
  }
};

template <>
inline constexpr const IID& qv::InterfaceId<IHostModelDoc> = IID_IHostModelDoc;
