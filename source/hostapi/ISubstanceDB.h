// The engineering (substance) database of the main add-in: collections of
// substances by kind, each element fetched by its identifier, and the items
// with their properties. A property is a constant with an optional table by
// temperature given as text: pairs of temperature and value, each number
// followed by a backslash, a comma read as the decimal point.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/comobj.h"
#include "platform/com/guid.h"
#include "platform/com/unknwn.h"

struct ISubstanceCollection;

// {51E5BAB5-40B3-4706-ACFB-8786850D71A2}
inline constexpr IID IID_ISubstanceDB = {0x51E5BAB5, 0x40B3, 0x4706, {0xAC, 0xFB, 0x87, 0x86, 0x85, 0x0D, 0x71, 0xA2}};
// {8FCC4157-0C9E-4261-8A6A-5B7AD61FA66E}
inline constexpr IID IID_IGasItem = {0x8FCC4157, 0x0C9E, 0x4261, {0x8A, 0x6A, 0x5B, 0x7A, 0xD6, 0x1F, 0xA6, 0x6E}};
// {7E0723E7-994D-4262-A3BC-30992F895998}
inline constexpr IID IID_ILiquidItem = {0x7E0723E7, 0x994D, 0x4262, {0xA3, 0xBC, 0x30, 0x99, 0x2F, 0x89, 0x59, 0x98}};
// {C4A1D3E2-5B6F-4A70-8E91-2D3C4B5A6F70}
inline constexpr IID IID_ISubstanceCollection = {0xC4A1D3E2, 0x5B6F, 0x4A70,
                                                 {0x8E, 0x91, 0x2D, 0x3C, 0x4B, 0x5A, 0x6F, 0x70}};

struct ISubstanceDB : IUnknown {
  // Collections; each caller releases what it gets.
  virtual HRESULT GetGases(ISubstanceCollection** collection) = 0;                 // slot 8
  virtual HRESULT GetLiquids(ISubstanceCollection** collection) = 0;               // slot 9
  virtual HRESULT GetSolids(ISubstanceCollection** collection) = 0;                // slot 10
  virtual HRESULT GetNonNewtonianLiquids(ISubstanceCollection** collection) = 0;   // slot 14
  virtual HRESULT GetRealGases(ISubstanceCollection** collection) = 0;             // slot 34
  virtual HRESULT GetCompressibleLiquids(ISubstanceCollection** collection) = 0;   // slot 42
};

struct ISubstanceCollection : IUnknown {
  // slot 10: the element with the identifier (case ignored); S_OK with null
  // when the collection has none.
  virtual HRESULT GetItem(const std::wstring& id, IUnknown** item) = 0;
};

// The properties that gases and liquids share.
struct IFluidItem : IUnknown {
  virtual HRESULT GetName(std::wstring* name) = 0;                  // slot 7
  virtual HRESULT GetPrandtl(double* value) = 0;                     // slot 23
  virtual HRESULT GetPrandtlTable(std::wstring* text) = 0;          // slot 25
  virtual HRESULT GetSpecificHeatTable(std::wstring* text) = 0;     // slot 29
  virtual HRESULT GetSpecificHeat(double* value) = 0;                // slot 31
  virtual HRESULT GetViscosityTable(std::wstring* text) = 0;        // slot 41
  virtual HRESULT GetViscosity(double* value) = 0;                   // slot 43
};

struct IGasItem : IFluidItem {
  virtual HRESULT GetAdiabaticIndex(double* value) = 0;  // slot 47
  virtual HRESULT GetMolarMass(double* value) = 0;       // slot 49
};

struct ILiquidItem : IFluidItem {
  virtual HRESULT GetDensityTable(std::wstring* text) = 0;  // slot 35
  virtual HRESULT GetDensity(double* value) = 0;             // slot 37
};

template <>
inline constexpr const IID& qv::InterfaceId<ISubstanceDB> = IID_ISubstanceDB;
template <>
inline constexpr const IID& qv::InterfaceId<ISubstanceCollection> = IID_ISubstanceCollection;
template <>
inline constexpr const IID& qv::InterfaceId<IGasItem> = IID_IGasItem;
template <>
inline constexpr const IID& qv::InterfaceId<ILiquidItem> = IID_ILiquidItem;
