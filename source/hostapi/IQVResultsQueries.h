// The project queries of the results library that the main add-in answers
// beside IQVProject: the eleven analysis settings, the project's item
// collection and the definitions of formula parameters. The results
// library asks the project object it holds for this interface; a project
// that does not answer it is treated as one that gives nothing.
//
// The analysis settings are called in the order Q1 .. Q11 below.
#pragma once

#include <cstdint>

#include "platform/com/bstr.h"
#include "platform/com/comobj.h"
#include "platform/com/unknwn.h"

struct IQVCollection;

// {4B1F6C2E-7A3D-4E59-9C1B-2D8E5F60A7B3}
inline constexpr IID IID_IQVResultsQueries = {0x4B1F6C2E, 0x7A3D, 0x4E59,
                                              {0x9C, 0x1B, 0x2D, 0x8E, 0x5F, 0x60, 0xA7, 0xB3}};
// The item interface of the project's items: its first method gives the
// item's name. {32DDC0EB-CD84-4163-84EF-1351693D3FFA}
inline constexpr IID IID_IQVNamedItem = {0x32DDC0EB, 0xCD84, 0x4163,
                                         {0x84, 0xEF, 0x13, 0x51, 0x69, 0x3D, 0x3F, 0xFA}};
// The named-object interface of the main add-in's objects, whose first
// method also gives a name. {B7EE294C-546B-41CF-92BB-1A7FD4D87B63}: one
// digit off the post-processor's XY-data series ({...-92B9-...}, IXYData),
// whose identifier the add-in's named objects share; the two vtables
// differ, so in one process they cannot answer one identifier. No add-in
// object here is named this way, so the viewer's text index finds none.
inline constexpr IID IID_IQVNamedObject = {0xB7EE294C, 0x546B, 0x41CF,
                                           {0x92, 0xBB, 0x1A, 0x7F, 0xD4, 0xD8, 0x7B, 0x63}};

struct IQVNamedItem : IUnknown {
  virtual HRESULT GetName(BSTR* name) = 0;  // caller frees

  // ---- The face list of an item shown with arrows in the host's view ----
  // The item's post bodies (VT_ARRAY of objects answering IPostBody),
  // given the project; VT_EMPTY for none. The caller clears the VARIANT.
  virtual HRESULT GetDisplayBodies(IUnknown* project, VARIANT* bodies) {
    (void)project;
    (void)bodies;
    return E_NOTIMPL;
  }
  // The identifiers of the item's faces (VT_ARRAY | VT_BSTR): host faces,
  // or the six faces of the computational domain by their fixed texts.
  virtual HRESULT GetDisplayFaceIds(VARIANT* ids) {
    (void)ids;
    return E_NOTIMPL;
  }
};

struct IQVNamedObject : IUnknown {
  virtual HRESULT GetName(BSTR* name) = 0;  // caller frees
};

struct IQVResultsQueries : IUnknown {
  virtual HRESULT GetSpeciesCount(int32_t* count) = 0;      // Q1
  virtual HRESULT GetSolidsOnly(int16_t* on) = 0;           // Q2
  virtual HRESULT GetSolidsPresent(int32_t* on) = 0;        // Q3
  virtual HRESULT GetGasModelFirst(int16_t* on) = 0;        // Q4
  virtual HRESULT GetTurbulence(int32_t* setting) = 0;      // Q5, -1 for none
  virtual HRESULT GetRadiationSwitch(int16_t* on) = 0;      // Q6
  virtual HRESULT GetRotatingFrame(int32_t* on) = 0;        // Q7
  virtual HRESULT GetDiagnostics(int16_t* on) = 0;          // Q8
  virtual HRESULT GetGasModelSecond(int32_t* on) = 0;       // Q9
  virtual HRESULT GetHumidity(int32_t* on) = 0;             // Q10
  virtual HRESULT GetVapour(int32_t* on) = 0;               // Q11
  // The project's items (IQVNamedItem objects); S_OK with a collection or a failure.
  virtual HRESULT GetItemCollection(IQVCollection** items) = 0;
  // The definition of the formula parameter named by *identifier: three
  // formula texts, a name and a unit kind (the caller frees the texts).
  virtual HRESULT GetFormulaParameter(BSTR* identifier, BSTR formulas[3], BSTR* name, int32_t* unit_kind) = 0;
};

template <>
inline constexpr const IID& qv::InterfaceId<IQVResultsQueries> = IID_IQVResultsQueries;
template <>
inline constexpr const IID& qv::InterfaceId<IQVNamedItem> = IID_IQVNamedItem;
template <>
inline constexpr const IID& qv::InterfaceId<IQVNamedObject> = IID_IQVNamedObject;
