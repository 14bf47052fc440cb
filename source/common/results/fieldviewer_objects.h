// The COM interfaces of the results library's object model: the
// visualization parameters, their set and collections, the goals manager
// and the goals of the loaded results. All are dual: the methods in their
// stated order after IUnknown and IDispatch, reachable by name through the
// table-driven dispatch of the platform layer.
//
// Results: E_POINTER for a null out pointer, S_OK, or S_FALSE where a
// method's comment says so. VARIANT_BOOL results are 1 for true.
#pragma once

#include "platform/com/bstr.h"
#include "platform/com/comobj.h"
#include "platform/com/dispatch.h"
#include "platform/com/variant.h"

// {FA351566-8018-4065-A231-50C92D697D95}
inline constexpr IID IID_IVisualizationParameter = {0xFA351566, 0x8018, 0x4065,
                                                    {0xA2, 0x31, 0x50, 0xC9, 0x2D, 0x69, 0x7D, 0x95}};
// {C8791C5D-95E8-4910-A1BB-C451333535AF}
inline constexpr IID IID_IVisualizationParameters = {0xC8791C5D, 0x95E8, 0x4910,
                                                     {0xA1, 0xBB, 0xC4, 0x51, 0x33, 0x35, 0x35, 0xAF}};
// {503A995C-90AA-4531-840C-164B47386D6E}
inline constexpr IID IID_IParamCollection = {0x503A995C, 0x90AA, 0x4531,
                                             {0x84, 0x0C, 0x16, 0x4B, 0x47, 0x38, 0x6D, 0x6E}};
// {EE94E9F8-23C9-41EF-94D9-66FEE88613FE}
inline constexpr IID IID_IGoalsManager = {0xEE94E9F8, 0x23C9, 0x41EF,
                                          {0x94, 0xD9, 0x66, 0xFE, 0xE8, 0x86, 0x13, 0xFE}};
// {0AD04E8B-9502-460A-B471-E92CD1B789C8}
inline constexpr IID IID_IPostGoals = {0x0AD04E8B, 0x9502, 0x460A, {0xB4, 0x71, 0xE9, 0x2C, 0xD1, 0xB7, 0x89, 0xC8}};
// {D2E7E901-D513-463A-A3E1-A305960CFD1B}
inline constexpr IID IID_IPostGoal = {0xD2E7E901, 0xD513, 0x463A, {0xA3, 0xE1, 0xA3, 0x05, 0x96, 0x0C, 0xFD, 0x1B}};

struct IParamCollection;

struct IVisualizationParameter : IDispatch {
  // Flag 0..31 as 1 or 0; another index gives 0 and S_FALSE.
  virtual HRESULT GetFlag(LONG index, VARIANT_BOOL* value) = 0;
  virtual HRESULT GetUnitKind(LONG* kind) = 0;
  virtual HRESULT GetName(BSTR* name) = 0;
  virtual HRESULT GetShortName(BSTR* name) = 0;
  virtual HRESULT GetGUID(BSTR* identifier) = 0;
  virtual HRESULT GetID(LONG* id) = 0;
  virtual HRESULT GetHidden(VARIANT_BOOL* hidden) = 0;
  virtual HRESULT SetHidden(VARIANT_BOOL hidden) = 0;
  // The range over the loaded field, computed when needed; 0, 0 and
  // S_FALSE when it cannot be computed.
  virtual HRESULT GetMinMax(double* minimum, double* maximum) = 0;
  virtual HRESULT ResetMinMax() = 0;
  // Where the extreme lies: kind 0 a cell centre, 1 a cv centre, 2 a wall
  // face point; S_FALSE when no place is known.
  virtual HRESULT GetMinPlace(double* x, double* y, double* z, LONG* kind) = 0;
  virtual HRESULT GetMaxPlace(double* x, double* y, double* z, LONG* kind) = 0;
};

struct IVisualizationParameters : IDispatch {
  virtual HRESULT GetParameters(IParamCollection** list) = 0;
  virtual HRESULT GetParameterByGUID(BSTR identifier, IVisualizationParameter** copy) = 0;
  virtual HRESULT GetParameterByID(LONG id, IVisualizationParameter** copy) = 0;
  virtual HRESULT ResetHiddenFlags() = 0;
  virtual HRESULT GetVisibleCount(LONG* count) = 0;
  virtual HRESULT GetFlagByGUID(BSTR identifier, LONG index, VARIANT_BOOL* value) = 0;
  virtual HRESULT GetUnitKindByGUID(BSTR identifier, LONG* kind) = 0;
  virtual HRESULT GetNameByGUID(BSTR identifier, BSTR* name) = 0;
  virtual HRESULT GetShortNameByGUID(BSTR identifier, BSTR* name) = 0;
  virtual HRESULT GetIDByGUID(BSTR identifier, LONG* id) = 0;
  virtual HRESULT GetHiddenByGUID(BSTR identifier, VARIANT_BOOL* hidden) = 0;
  virtual HRESULT SetHiddenByGUID(BSTR identifier, VARIANT_BOOL hidden) = 0;
  virtual HRESULT GetMinMaxByGUID(BSTR identifier, double* minimum, double* maximum) = 0;
  virtual HRESULT GetCatalogue(IParamCollection** list) = 0;
  virtual HRESULT GetDefaultViewParameter(IVisualizationParameter** copy) = 0;
  virtual HRESULT SetDefaultViewParameter(BSTR identifier) = 0;
  virtual HRESULT GetAllParameters(IParamCollection** list) = 0;
  // The argument is the new parameter's identifier text (a BSTR).
  virtual HRESULT AddCustomParameter(BSTR identifier) = 0;
  virtual HRESULT RemoveCustomParameter(BSTR identifier) = 0;
  virtual HRESULT GetDefaultViewParameterGUID(BSTR* identifier) = 0;
  virtual HRESULT ResetMinMaxByGUID(BSTR identifier) = 0;
  virtual HRESULT SetCurrentParameter(BSTR identifier, LONG own_range, double minimum, double maximum) = 0;
  virtual HRESULT SetCurrentParameterByID(LONG id, LONG own_range, double minimum, double maximum) = 0;
  virtual HRESULT GetVisibleGUID(LONG index, BSTR* identifier) = 0;
  virtual HRESULT GetVisibleIndex(BSTR identifier, LONG* index) = 0;
  virtual HRESULT GetParticleParameters(IParamCollection** list) = 0;
  virtual HRESULT GetVectorParameters(IParamCollection** list) = 0;
  virtual HRESULT GetVisibleVectorGUID(LONG index, BSTR* identifier) = 0;
  virtual HRESULT GetVisibleVectorIndex(BSTR identifier, LONG* index) = 0;
  virtual HRESULT ClearCustomParameters() = 0;
};

struct IParamCollection : IDispatch {
  // By position 1..count, or by name for items that answer a name; S_OK
  // with null when nothing matches.
  virtual HRESULT Item(VARIANT index, IUnknown** item) = 0;
  virtual HRESULT _NewEnum(IUnknown** enumerator) = 0;
  virtual HRESULT Count(LONG* count) = 0;
  virtual HRESULT Item2(VARIANT index, IUnknown** item) = 0;
};

struct IGoalsManager : IDispatch {
  // Three SAFEARRAYs: kind codes (VT_I4), item numbers (VT_I4), names
  // (VT_BSTR); 1 when no project is bound.
  virtual HRESULT GetGlobalGoalTypes(VARIANT* codes, VARIANT* items, VARIANT* names) = 0;
  virtual HRESULT GetSurfaceGoalTypes(VARIANT* codes, VARIANT* items, VARIANT* names) = 0;
  virtual HRESULT GetVolumeGoalTypes(VARIANT* codes, VARIANT* items, VARIANT* names) = 0;
  virtual HRESULT GetGoalTypeName(LONG code, BSTR* name) = 0;
};

struct IPostGoal;

struct IPostGoals : IDispatch {
  virtual HRESULT GetCount(LONG* count) = 0;
  virtual HRESULT GetKindOneCount(LONG* count) = 0;
  virtual HRESULT GetIterationCount(LONG* count) = 0;
  virtual HRESULT Item(LONG number, IPostGoal** goal) = 0;
  virtual HRESULT ItemByName(BSTR name, IPostGoal** goal) = 0;
  virtual HRESULT ItemByIdentifier(BSTR identifier, IPostGoal** goal) = 0;
  virtual HRESULT GetIterations(VARIANT* values, VARIANT_BOOL* done) = 0;
  virtual HRESULT GetCPUTimes(VARIANT* values, VARIANT_BOOL* done) = 0;
  virtual HRESULT GetPhysTimes(VARIANT* values, VARIANT_BOOL* done) = 0;
  virtual HRESULT GetVolumes(VARIANT* values, VARIANT_BOOL* done) = 0;
};

struct IPostGoal : IDispatch {
  virtual HRESULT GetGoalWord0(LONG* value) = 0;
  virtual HRESULT GetGoalWord1(LONG* value) = 0;
  virtual HRESULT GetGoalCategory(LONG* category) = 0;
  virtual HRESULT IsWord3Zero(VARIANT_BOOL* value) = 0;
  virtual HRESULT IsWord3One(VARIANT_BOOL* value) = 0;
  virtual HRESULT IsWord9Full(VARIANT_BOOL* value) = 0;
  virtual HRESULT GetWord9Tenth(double* value) = 0;
  virtual HRESULT IsWord10One(VARIANT_BOOL* value) = 0;
  virtual HRESULT GetName(BSTR* name) = 0;
  virtual HRESULT GetIdentifier(BSTR* identifier) = 0;
  virtual HRESULT GetFlaggedValue(VARIANT_BOOL* flag, double* value) = 0;
  virtual HRESULT GetExtraValue(double* value) = 0;
  virtual HRESULT GetGoalWord8(LONG* value) = 0;
  virtual HRESULT GetLastValue(double* value) = 0;
  virtual HRESULT GetValues(VARIANT* values, VARIANT_BOOL* done) = 0;
  virtual HRESULT GetLastAverage(double* value) = 0;
  virtual HRESULT GetAverages(VARIANT* values, VARIANT_BOOL* done) = 0;
  virtual HRESULT GetLastMinimum(double* value) = 0;
  virtual HRESULT GetMinima(VARIANT* values, VARIANT_BOOL* done) = 0;
  virtual HRESULT GetLastMaximum(double* value) = 0;
  virtual HRESULT GetMaxima(VARIANT* values, VARIANT_BOOL* done) = 0;
  virtual HRESULT GetGoalWord5(LONG* value) = 0;
  virtual HRESULT GetGoalWord4(LONG* value) = 0;
};

template <>
inline constexpr const IID& qv::InterfaceId<IVisualizationParameter> = IID_IVisualizationParameter;
template <>
inline constexpr const IID& qv::InterfaceId<IVisualizationParameters> = IID_IVisualizationParameters;
template <>
inline constexpr const IID& qv::InterfaceId<IParamCollection> = IID_IParamCollection;
template <>
inline constexpr const IID& qv::InterfaceId<IGoalsManager> = IID_IGoalsManager;
template <>
inline constexpr const IID& qv::InterfaceId<IPostGoals> = IID_IPostGoals;
template <>
inline constexpr const IID& qv::InterfaceId<IPostGoal> = IID_IPostGoal;
