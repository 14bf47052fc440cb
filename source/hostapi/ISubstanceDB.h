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
  // The element at the 0-based position in the collection's order; S_OK
  // with null past the end. A collection that cannot list its elements
  // answers E_NOTIMPL.
  virtual HRESULT GetItemAt(int32_t index, IUnknown** item) {
    if (item != nullptr) *item = nullptr;
    (void)index;
    return E_NOTIMPL;
  }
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

// A fluid of the collections 14, 34 and 42, whose properties the solver
// reads by database slot: constants, table texts and 32-bit values.
struct IFluidSlotItem : IUnknown {
  virtual HRESULT GetName(std::wstring* name) = 0;                  // slot 7
  virtual HRESULT GetConstant(int32_t slot, double* value) = 0;
  virtual HRESULT GetTableText(int32_t slot, std::wstring* text) = 0;
  virtual HRESULT GetInteger(int32_t slot, int32_t* value) = 0;
};

// {EAD2570C-1FAB-454E-AB43-AE3FF54B4C7A} kind 400, collection 14
inline constexpr IID IID_INonNewtonianItem = {0xEAD2570C, 0x1FAB, 0x454E,
                                              {0xAB, 0x43, 0xAE, 0x3F, 0xF5, 0x4B, 0x4C, 0x7A}};
// {D885367E-2541-476B-BBD6-33A599707937} kind 500, collection 34
inline constexpr IID IID_IRealFluidItem = {0xD885367E, 0x2541, 0x476B, {0xBB, 0xD6, 0x33, 0xA5, 0x99, 0x70, 0x79, 0x37}};
// {1E19B50A-370D-4A92-B741-05F1B8D06393} kind 600, collection 42
inline constexpr IID IID_ICompressibleLiquidItem = {0x1E19B50A, 0x370D, 0x4A92,
                                                    {0xB7, 0x41, 0x05, 0xF1, 0xB8, 0xD0, 0x63, 0x93}};

struct INonNewtonianItem : IFluidSlotItem {};
struct IRealFluidItem : IFluidSlotItem {};
struct ICompressibleLiquidItem : IFluidSlotItem {};

// {AADD0652-0B23-4412-A9F1-0AF2D79CA5E5}
inline constexpr IID IID_ISolidItem = {0xAADD0652, 0x0B23, 0x4412, {0xA9, 0xF1, 0x0A, 0xF2, 0xD7, 0x9C, 0xA5, 0xE5}};

struct SEngineeringProperty;

// A solid material of the solids collection (slot 10).
struct ISolidItem : IUnknown {
  virtual HRESULT GetName(std::wstring* name) = 0;  // slot 7
  virtual HRESULT GetDensity(double* value) = 0;    // slot 37
  // Property 1 to 4 (first conductivity, specific heat, second and third
  // conductivities): constant, table flag and table text, slots 23, 27, 25;
  // 31, 33, 29; 41, 45, 43; 47, 51, 49.
  virtual HRESULT GetProperty(int32_t property, SEngineeringProperty* value) = 0;
  virtual HRESULT GetAnisotropy(int32_t* kind) = 0;  // slot 53
};

// {3E9A1C57-2B84-4D6F-9C10-8A7B6E5D4C31}
inline constexpr IID IID_IEngineeringDB = {0x3E9A1C57, 0x2B84, 0x4D6F, {0x9C, 0x10, 0x8A, 0x7B, 0x6E, 0x5D, 0x4C, 0x31}};
// {6CBBC25C-CFA8-4B74-8525-9806ED5C0875}
inline constexpr IID IID_IFanCurveItem = {0x6CBBC25C, 0xCFA8, 0x4B74, {0x85, 0x25, 0x98, 0x06, 0xED, 0x5C, 0x08, 0x75}};
// {B9EC0069-EB81-48B1-982B-85E1D8163897}
inline constexpr IID IID_IPeltierModuleItem = {0xB9EC0069, 0xEB81, 0x48B1,
                                               {0x98, 0x2B, 0x85, 0xE1, 0xD8, 0x16, 0x38, 0x97}};
// {CED500B4-68A6-4F5A-8B1A-00A38DF1565B}
inline constexpr IID IID_IResistanceMaterialItem = {0xCED500B4, 0x68A6, 0x4F5A,
                                                    {0x8B, 0x1A, 0x00, 0xA3, 0x8D, 0xF1, 0x56, 0x5B}};

// The engineering collections beside the substances, answered by the same
// database object. Elements are fetched by name through slot 10 of the
// collection.
struct IEngineeringDB : IUnknown {
  virtual HRESULT GetFanCurves(ISubstanceCollection** collection) = 0;           // slot 11
  virtual HRESULT GetPorousMedia(ISubstanceCollection** collection) = 0;         // slot 12
  virtual HRESULT GetRadiativeSurfaces(ISubstanceCollection** collection) = 0;   // slot 13
  virtual HRESULT GetResistanceMaterials(ISubstanceCollection** collection) = 0; // slot 40
  virtual HRESULT GetPeltierModules(ISubstanceCollection** collection) = 0;      // slot 45
  // slot 32: the pairs of tables that slot-371 items name.
  virtual HRESULT GetTablePairs(ISubstanceCollection** collection) = 0;
};

// A property of an engineering item: whether it is a table, its constant
// and its table text (numbers each followed by a backslash, in pairs).
struct SEngineeringProperty {
  int16_t isTable = 0;
  double constant = 0.0;
  std::wstring table;
};

// A fan's characteristic: slot 27 nonzero selects the first property
// (constant slot 23, first text), zero the second (constant slot 31,
// second text).
struct IFanCurveItem : IUnknown {
  // slot 7: the curve's identifier, a GUID in text form.
  virtual HRESULT GetName(std::wstring* name) = 0;
  virtual HRESULT GetKindFlag(int16_t* flag) = 0;  // slot 27
  virtual HRESULT GetFirstCurve(SEngineeringProperty* property) = 0;   // slots 23 and the first text
  virtual HRESULT GetSecondCurve(SEngineeringProperty* property) = 0;  // slots 31 and the second text
};

// A thermoelectric module by its four characteristics over the hot-side
// temperature.
struct IPeltierModuleItem : IUnknown {
  virtual HRESULT GetMaxHeat(SEngineeringProperty* property) = 0;              // A: slots 27, 23
  virtual HRESULT GetTemperatureDifference(SEngineeringProperty* property) = 0; // B: slots 33, 31
  virtual HRESULT GetMaxCurrent(SEngineeringProperty* property) = 0;           // C: slots 39, 37
  virtual HRESULT GetMaxVoltage(SEngineeringProperty* property) = 0;           // D: slots 45, 43
};

// {3DD3BD75-4DCB-4113-97B7-AD61083BD7DB}
inline constexpr IID IID_IRadiativeSurfaceItem = {0x3DD3BD75, 0x4DCB, 0x4113,
                                                  {0x97, 0xB7, 0xAD, 0x61, 0x08, 0x3B, 0xD7, 0xDB}};

// A radiative surface type: its emissivity (a constant, slot 25, or a
// table by temperature when slot 27 is set) and its kind (slot 29).
struct IRadiativeSurfaceItem : IUnknown {
  virtual HRESULT GetEmissivity(SEngineeringProperty* property) = 0;  // slots 27, 25 and the text
  virtual HRESULT GetSurfaceKind(int32_t* kind) = 0;                  // slot 29
};

// {50F20101-D65E-4B51-AAAF-E005E36FAB52}
inline constexpr IID IID_IPorousMediumItem = {0x50F20101, 0xD65E, 0x4B51, {0xAA, 0xAF, 0xE0, 0x05, 0xE3, 0x6F, 0xAB, 0x52}};

// A porous medium: three tables, constants and formulas of its
// resistance laws.
struct IPorousMediumItem : IUnknown {
  virtual HRESULT GetSlot85Value(double* value) = 0;   // slot 85
  virtual HRESULT GetSlot87Value(double* value) = 0;   // slot 87
  virtual HRESULT GetSlot89Value(int32_t* value) = 0;  // slot 89
  virtual HRESULT GetSlot91Value(int32_t* value) = 0;  // slot 91
  // Table 1: slots 27, 23 and the first text; 2: 33, 29, the second;
  // 3: 39, 35, the third (`table` 1 to 3).
  virtual HRESULT GetTable(int32_t table, SEngineeringProperty* property) = 0;
  // The constant of slot 41, 43, ... 57.
  virtual HRESULT GetConstant(int32_t slot, double* value) = 0;
  // Formula 1 to 3 of its laws; empty when it has none.
  virtual HRESULT GetFormula(int32_t formula, std::wstring* text) = 0;
  // The six further constants and the three 16-bit values.
  virtual HRESULT GetFurtherConstants(double values[6]) = 0;
  virtual HRESULT GetSmallValues(int16_t values[3]) = 0;
};

// {A84203B7-1520-4269-B064-1D898E0970E9}
inline constexpr IID IID_ITablePairItem = {0xA84203B7, 0x1520, 0x4269, {0xB0, 0x64, 0x1D, 0x89, 0x8E, 0x09, 0x70, 0xE9}};

// Two tables of the engineering database that a slot-371 item uses.
struct ITablePairItem : IUnknown {
  virtual HRESULT GetFirstTable(SEngineeringProperty* property) = 0;   // slots 27, 23, the first text
  virtual HRESULT GetSecondTable(SEngineeringProperty* property) = 0;  // slots 33, 31, the second text
};

// A material of thermal contact resistances.
struct IResistanceMaterialItem : IUnknown {
  virtual HRESULT GetResistance(SEngineeringProperty* property) = 0;  // slots 27, 23 and the text
};

template <>
inline constexpr const IID& qv::InterfaceId<IEngineeringDB> = IID_IEngineeringDB;
template <>
inline constexpr const IID& qv::InterfaceId<IFanCurveItem> = IID_IFanCurveItem;
template <>
inline constexpr const IID& qv::InterfaceId<IPeltierModuleItem> = IID_IPeltierModuleItem;
template <>
inline constexpr const IID& qv::InterfaceId<IResistanceMaterialItem> = IID_IResistanceMaterialItem;
template <>
inline constexpr const IID& qv::InterfaceId<IRadiativeSurfaceItem> = IID_IRadiativeSurfaceItem;
template <>
inline constexpr const IID& qv::InterfaceId<IPorousMediumItem> = IID_IPorousMediumItem;
template <>
inline constexpr const IID& qv::InterfaceId<ITablePairItem> = IID_ITablePairItem;
template <>
inline constexpr const IID& qv::InterfaceId<ISubstanceDB> = IID_ISubstanceDB;
template <>
inline constexpr const IID& qv::InterfaceId<ISubstanceCollection> = IID_ISubstanceCollection;
template <>
inline constexpr const IID& qv::InterfaceId<IGasItem> = IID_IGasItem;
template <>
inline constexpr const IID& qv::InterfaceId<ILiquidItem> = IID_ILiquidItem;
template <>
inline constexpr const IID& qv::InterfaceId<ISolidItem> = IID_ISolidItem;
template <>
inline constexpr const IID& qv::InterfaceId<INonNewtonianItem> = IID_INonNewtonianItem;
template <>
inline constexpr const IID& qv::InterfaceId<IRealFluidItem> = IID_IRealFluidItem;
template <>
inline constexpr const IID& qv::InterfaceId<ICompressibleLiquidItem> = IID_ICompressibleLiquidItem;
