// Selectable entities of the host model and what the post-processor asks
// of them: the entity side of any selected item (its component, its
// attribute instances, its selection), a model face as the selection hands
// it out, a reference plane's numbers, the parameters of an attribute
// instance, and the document's extension that selects several entities at
// once. Methods carry the number of their slot in the host's method table
// where callers know them by number ("by role" otherwise); nothing depends
// on the position. S_OK on success; outputs of interface type carry one
// reference for the caller.
#pragma once

#include <cstdint>

#include "hostapi/IHostAttributeDef.h"
#include "platform/com/comobj.h"
#include "platform/com/dispatch.h"

struct IHostComponent;
struct IHostFeature;
struct IHostModelerBody;
struct IHostModelerFace;

// {83A33D65-27C5-11CE-BFD4-00400513BB57}
inline constexpr IID IID_IHostEntity = {0x83A33D65, 0x27C5, 0x11CE,
                                        {0xBF, 0xD4, 0x00, 0x40, 0x05, 0x13, 0xBB, 0x57}};
// {4A8BA4D8-DA25-4B75-8E2D-4922B74D81ED}
inline constexpr IID IID_IHostFace = {0x4A8BA4D8, 0xDA25, 0x4B75,
                                      {0x8E, 0x2D, 0x49, 0x22, 0xB7, 0x4D, 0x81, 0xED}};
// {83A33D84-27C5-11CE-BFD4-00400513BB57}
inline constexpr IID IID_IHostRefPlane = {0x83A33D84, 0x27C5, 0x11CE,
                                          {0xBF, 0xD4, 0x00, 0x40, 0x05, 0x13, 0xBB, 0x57}};
// {6E1B3F0A-2D47-4C85-9A63-B8E0F5D71C24}
inline constexpr IID IID_IHostAttributeParam = {0x6E1B3F0A, 0x2D47, 0x4C85,
                                                {0x9A, 0x63, 0xB8, 0xE0, 0xF5, 0xD7, 0x1C, 0x24}};
// {C4D8A2E6-7B19-4F3D-8E05-A1B6C9D2E7F3}
inline constexpr IID IID_IHostModelDocExtension = {0xC4D8A2E6, 0x7B19, 0x4F3D,
                                                   {0x8E, 0x05, 0xA1, 0xB6, 0xC9, 0xD2, 0xE7, 0xF3}};

// Selection types of the host (the selection manager's item types).
inline constexpr LONG kHostSelEdge = 1;
inline constexpr LONG kHostSelFace = 2;
inline constexpr LONG kHostSelSketch = 9;
inline constexpr LONG kHostSelComponent = 20;
inline constexpr LONG kHostSelCoordSys = 61;
inline constexpr LONG kHostSelSolidBody = 76;

// Entity type codes (IHostEntity::GetEntityType).
inline constexpr LONG kHostEntityEdge = 1;
inline constexpr LONG kHostEntityFace = 2;
inline constexpr LONG kHostEntityPlane = 4;
inline constexpr LONG kHostEntityBody = 76;

// A parameter of an attribute instance: a text or a number.
struct IHostAttributeParam : IUnknown {
  virtual HRESULT GetText(BSTR* text) = 0;
  // 16-bit success flags, as the host answers them.
  virtual HRESULT SetText(BSTR text, VARIANT_BOOL* done) = 0;
  virtual HRESULT GetValue(double* value) = 0;
  virtual HRESULT SetValue(double value, VARIANT_BOOL* done) = 0;
};

// An attribute instance on an entity (the parameters its definition names).
struct IHostAttribute : IDispatch {
  // (by role) the parameter of that name; S_FALSE with null when the
  // definition has none such.
  virtual HRESULT GetParameter(BSTR name, IHostAttributeParam** parameter) = 0;
  // (by role) the entity the instance sits on.
  virtual HRESULT GetEntity(IUnknown** entity) = 0;
  // (by role) removes the instance from its entity (the argument is the
  // host's); true when it was removed.
  virtual HRESULT Delete(LONG option, VARIANT_BOOL* removed) = 0;
  // (by role) the instance's name.
  virtual HRESULT GetName(BSTR* name) = 0;
};

// The entity side of a selectable item: a face, a reference plane, a body.
struct IHostEntity : IDispatch {
  // slot 22: the component that holds the entity; S_FALSE with null in a
  // part.
  virtual HRESULT GetComponent(IHostComponent** component) = 0;
  // (by role) the entity's instance of the definition (the argument is the
  // host's); S_FALSE with null when it has none.
  virtual HRESULT FindAttribute(IHostAttributeDef* definition, LONG option, IHostAttribute** instance) = 0;
  // (by role) the entity's type code (kHostEntity...).
  virtual HRESULT GetEntityType(LONG* type) = 0;
  // (by role) selects the entity in its document, added to the selection
  // when `append`; true when selected.
  virtual HRESULT Select(VARIANT_BOOL append, VARIANT_BOOL* selected) = 0;
};

// A face of the model as the selection and the entity lookups hand it out.
struct IHostFace : IDispatch {
  // slot 15: the face's normal; zeros for a face that is not planar.
  virtual HRESULT GetNormal(double normal[3]) = 0;
  // slot 54: the point of the face nearest to (x, y, z): x, y, z, u, v.
  virtual HRESULT GetClosestPoint(double x, double y, double z, double result[5]) = 0;
  // slot 71: a new sheet body made of the face alone.
  virtual HRESULT CreateSheetBody(IHostModelerBody** sheet) = 0;
  // (by role) the face's bounding box: first corner x, y, z, then the
  // opposite corner.
  virtual HRESULT GetBox(double box[6]) = 0;
  // (by role) the feature that made the face; S_FALSE with null for none.
  virtual HRESULT GetFeature(IHostFeature** feature) = 0;
  // (by role) the body the face belongs to (an IHostBody object).
  virtual HRESULT GetBody(IUnknown** body) = 0;
  // (by role) the face's identifier in the model (the faces database's).
  virtual HRESULT GetFaceId(LONG* id) = 0;
  // (by role) the face as its body's modeler sees it.
  virtual HRESULT GetModelerFace(IHostModelerFace** face) = 0;
};

// The specific object of a reference-plane feature.
struct IHostRefPlane : IUnknown {
  // (by role) the plane's numbers: translation (3), the first in-plane
  // axis u (3), the normal v (3), then three more the post-processor does
  // not read.
  virtual HRESULT GetPlaneNumbers(double numbers[12]) = 0;
};

// The model document's extension object.
struct IHostModelDocExtension : IUnknown {
  // (by role) selects `count` entities, added to the selection when
  // `append`; `data` is the host's selection data (may be null). The number
  // selected into *selected.
  virtual HRESULT MultiSelect(LONG count, IUnknown* const* entities, VARIANT_BOOL append, void* data,
                              LONG* selected) = 0;
  // (by role) selects the item of that name and type ("SOLIDBODY",
  // "COMPONENT", "COORDSYS", "PLANE"), added to the selection; false when
  // the model has none such.
  virtual HRESULT SelectByID(BSTR name, BSTR type, double x, double y, double z, VARIANT_BOOL* selected) = 0;
  // (by role) clears the selection.
  virtual HRESULT ClearSelection() = 0;
  // (by role) the transform of the coordinate system of that name (16
  // doubles in the host's layout); E_FAIL when the model has none such.
  virtual HRESULT GetCoordSysTransform(BSTR name, double transform[16]) = 0;
  // (by role) the item of the model of that name: a feature, or an
  // attribute instance by its name; S_FALSE with null for none.
  virtual HRESULT GetItemByName(BSTR name, IUnknown** item) = 0;
  // (by role) a run of points handed to the model (a 3D sketch of the
  // trajectories): open, add each point (a 16-bit answer), close.
  virtual HRESULT OpenPointSequence() = 0;
  virtual HRESULT AddPointToSequence(double x, double y, double z, int16_t* added) = 0;
  virtual HRESULT ClosePointSequence(int16_t* closed) = 0;
};

template <>
inline constexpr const IID& qv::InterfaceId<IHostEntity> = IID_IHostEntity;
template <>
inline constexpr const IID& qv::InterfaceId<IHostFace> = IID_IHostFace;
template <>
inline constexpr const IID& qv::InterfaceId<IHostRefPlane> = IID_IHostRefPlane;
template <>
inline constexpr const IID& qv::InterfaceId<IHostAttributeParam> = IID_IHostAttributeParam;
template <>
inline constexpr const IID& qv::InterfaceId<IHostModelDocExtension> = IID_IHostModelDocExtension;
