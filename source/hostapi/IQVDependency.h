// The main add-in's data object of one dependent input (a boundary value,
// source or initial value given by a table or a formula). The solver reads
// it once during model intake; the numbers are the methods' positions.
#pragma once

#include <cstdint>

#include "platform/com/bstr.h"
#include "platform/com/comobj.h"
#include "platform/com/unknwn.h"
#include "platform/com/variant.h"

// {6B1D52A4-0C7E-4F1B-9E55-3A2F7C4D9B10}
inline constexpr IID IID_IQVDependency = {0x6B1D52A4, 0x0C7E, 0x4F1B,
                                          {0x9E, 0x55, 0x3A, 0x2F, 0x7C, 0x4D, 0x9B, 0x10}};

struct IQVDependency : IUnknown {
  virtual HRESULT GetUnitKind(int32_t* kind) = 0;                // method 9
  virtual HRESULT GetTable(VARIANT* arguments, VARIANT* values) = 0;  // method 10: two arrays of doubles
  virtual HRESULT GetFormula(BSTR* text) = 0;                    // method 11, caller frees
  virtual HRESULT GetReferenceText(BSTR* text) = 0;              // method 12, caller frees
  virtual HRESULT GetConstant(double* value) = 0;                // method 15
  virtual HRESULT GetKind(int32_t* kind) = 0;                    // method 18
  virtual HRESULT GetIdentifier(int32_t* identifier) = 0;        // method 20
  virtual HRESULT GetName(BSTR* name) = 0;                       // method 51, caller frees
};

template <>
inline constexpr const IID& qv::InterfaceId<IQVDependency> = IID_IQVDependency;
