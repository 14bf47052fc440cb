// The main add-in's batch collections: the project's task lists grouped by
// project item (configuration), as the post-processor's batch job set
// mirrors them, and the add-in's current object that the job set switches
// while it runs the lists of other configurations. The project object
// answers IQVBatchSource for its task-list collection (project slot 95 of
// the add-in's numbering). Slot numbers are documentation.
#pragma once

#include "platform/com/bstr.h"
#include "platform/com/comobj.h"
#include "platform/com/dispatch.h"
#include "platform/com/variant.h"

// {0C6E5B1A-2F4D-4E8B-9A37-5D1C2B7E4F90}
inline constexpr IID IID_IQVBatchSource = {0x0C6E5B1A, 0x2F4D, 0x4E8B, {0x9A, 0x37, 0x5D, 0x1C, 0x2B, 0x7E, 0x4F, 0x90}};
// {FA87DBBC-A717-434B-8779-1FF8D0F0EA5E}
inline constexpr IID IID_IQVBatchGroupItem = {0xFA87DBBC, 0xA717, 0x434B,
                                              {0x87, 0x79, 0x1F, 0xF8, 0xD0, 0xF0, 0xEA, 0x5E}};
// {7D2A9C41-6B0E-4F53-8E1D-3A9B5C7D2E16}
inline constexpr IID IID_IQVNamedObject = {0x7D2A9C41, 0x6B0E, 0x4F53, {0x8E, 0x1D, 0x3A, 0x9B, 0x5C, 0x7D, 0x2E, 0x16}};

// An object of the add-in that has a name (a project item, a
// configuration).
struct IQVNamedObject : IDispatch {
  virtual HRESULT GetName(BSTR* name) = 0;  // slot 155
};

// A collection of the add-in: items from 1.
struct IQVItemCollection : IDispatch {
  // slot 7: item `index` (an integer variant); E_INVALIDARG outside the
  // collection.
  virtual HRESULT Item(VARIANT index, IDispatch** item) = 0;
  virtual HRESULT Count(LONG* count) = 0;  // slot 9
};

// Where the add-in keeps its current object.
struct IQVCurrentHolder : IDispatch {
  virtual HRESULT GetCurrent(IQVNamedObject** current) = 0;  // slot 7
};

// The project's task-list collection.
struct IQVBatchSource : IDispatch {
  virtual HRESULT GetCurrentHolder(IQVCurrentHolder** holder) = 0;  // slot 7
  virtual HRESULT GetGroups(IQVItemCollection** groups) = 0;         // slot 16: the group items
};

// One group: a project item and its task lists.
struct IQVBatchGroupItem : IDispatch {
  // slot 18: the group's task lists (each answers IBRPBatch).
  virtual HRESULT GetLists(IQVItemCollection** lists) = 0;
  // slot 29: makes `object` (a list's project object) the add-in's current
  // object.
  virtual HRESULT MakeCurrent(IUnknown* object) = 0;
};

// {3E8F1D27-94C6-4B0A-A5D2-6C1B8E9F0A34}
inline constexpr IID IID_IQVItemCollection = {0x3E8F1D27, 0x94C6, 0x4B0A, {0xA5, 0xD2, 0x6C, 0x1B, 0x8E, 0x9F, 0x0A, 0x34}};
// {5A4C2E19-7D3B-4F61-B8E0-2D9C4A6B1F73}
inline constexpr IID IID_IQVCurrentHolder = {0x5A4C2E19, 0x7D3B, 0x4F61, {0xB8, 0xE0, 0x2D, 0x9C, 0x4A, 0x6B, 0x1F, 0x73}};

template <>
inline constexpr const IID& qv::InterfaceId<IQVBatchSource> = IID_IQVBatchSource;
template <>
inline constexpr const IID& qv::InterfaceId<IQVItemCollection> = IID_IQVItemCollection;
template <>
inline constexpr const IID& qv::InterfaceId<IQVCurrentHolder> = IID_IQVCurrentHolder;
template <>
inline constexpr const IID& qv::InterfaceId<IQVBatchGroupItem> = IID_IQVBatchGroupItem;
template <>
inline constexpr const IID& qv::InterfaceId<IQVNamedObject> = IID_IQVNamedObject;
