// IXYData: a quantity given as a constant, a table over one argument or a
// formula text, with the parameter id it stands for (the value objects of
// the wall reference-temperature feature). Methods are commented with
// their slot numbers; the slots the module does not serve answer as the
// comments say.
#pragma once

#include "platform/com/bstr.h"
#include "platform/com/comobj.h"
#include "platform/com/dispatch.h"

// {B7EE294C-546B-41CF-92B9-1A7FD4D87B63}
inline constexpr IID IID_IXYData = {0xB7EE294C, 0x546B, 0x41CF, {0x92, 0xB9, 0x1A, 0x7F, 0xD4, 0xD8, 0x7B, 0x63}};

// Callers reach these methods by their place in the vtable, so the order of declaration is the
// binary contract. IUnknown and IDispatch fill slots 0 to 6, which puts the first method here at
// 7. Inserting, removing or reordering a virtual, a virtual destructor included, moves every slot
// after it, and clients already built would then call the wrong method.
struct IXYData : IDispatch {
  virtual HRESULT get_Average(double* value) = 0;                                            // 7
  // The five inputs are all plain doubles, so the compiler accepts them in any order; a call must
  // keep the order declared here.
  virtual HRESULT GetValue(double x, double y, double z, double t, double a, double* value) = 0;  // 8
  virtual HRESULT get_UnitCategory(LONG* category) = 0;                                      // 9
  virtual HRESULT GetTable(VARIANT* x, VARIANT* y) = 0;                                      // 10
  virtual HRESULT get_Formula(BSTR* text) = 0;                                               // 11
  // Holds its place so that later methods keep their numbers: without it, IsModeAllowed would move
  // from 14 to 13. S_FALSE is a success code, so a caller that tests only SUCCEEDED takes the 0
  // for a real result.
  virtual HRESULT Unserved12(LONG* out) = 0;  // 12: 0, S_FALSE
  virtual HRESULT Unserved13() = 0;           // 13: S_FALSE
  virtual HRESULT IsModeAllowed(LONG mode, VARIANT_BOOL* allowed) = 0;                       // 14
  virtual HRESULT get_Constant(double* value) = 0;                                           // 15
  virtual HRESULT put_Constant(double value) = 0;                                            // 16
  virtual HRESULT SetFormula(LONG reserved, BSTR text, VARIANT_BOOL* ok) = 0;                // 17
  virtual HRESULT get_Mode(LONG* mode) = 0;                                                  // 18
  virtual HRESULT put_Mode(LONG mode) = 0;                                                   // 19
  virtual HRESULT get_ParamId(LONG* id) = 0;                                                 // 20
  virtual HRESULT put_ParamId(LONG id) = 0;                                                  // 21
  virtual HRESULT get_Name(VARIANT_BOOL which, BSTR* name) = 0;                              // 22
  virtual HRESULT put_Name(VARIANT_BOOL which, BSTR name) = 0;                               // 23
  virtual HRESULT SetTable(VARIANT x, VARIANT y) = 0;                                        // 24
  // 25 to 36: not served (outputs -1 or 0, S_FALSE).
  virtual HRESULT Unserved25(LONG* out) = 0;
  // From 25 to 36 the odd slots take a LONG pointer and the even ones take nothing. An
  // implementing class has to override each with exactly that parameter list, or it stays
  // abstract.
  virtual HRESULT Unserved26() = 0;
  virtual HRESULT Unserved27(LONG* out) = 0;
  virtual HRESULT Unserved28() = 0;
  virtual HRESULT Unserved29(LONG* out) = 0;
  virtual HRESULT Unserved30() = 0;
  virtual HRESULT Unserved31(LONG* out) = 0;
  virtual HRESULT Unserved32() = 0;
  virtual HRESULT Unserved33(LONG* out) = 0;
  virtual HRESULT Unserved34() = 0;
  virtual HRESULT Unserved35(LONG* out) = 0;
  virtual HRESULT Unserved36() = 0;
  virtual HRESULT CopyFrom(IUnknown* other) = 0;                                             // 37
  virtual HRESULT get_ValueKind(LONG* kind) = 0;                                             // 38
  // With S_OK as the answer, the return code alone does not tell a caller that nothing was done
  // here.
  virtual HRESULT Unserved39() = 0;  // S_OK
  virtual HRESULT Unserved40() = 0;  // S_OK
  virtual HRESULT Unserved41() = 0;  // S_OK
  virtual HRESULT get_BoolValue(VARIANT_BOOL* value) = 0;                                    // 42
  virtual HRESULT put_BoolValue(VARIANT_BOOL value) = 0;                                     // 43
  virtual HRESULT Unserved44() = 0;  // S_OK
  // The copy comes back already typed as IXYData, whereas CopyFrom takes a bare IUnknown. By COM
  // convention the caller releases the returned reference.
  virtual HRESULT Clone(IXYData** copy) = 0;                                                 // 45
  virtual HRESULT get_LowerLimitKind(LONG* kind) = 0;                                        // 46
  virtual HRESULT Unserved47(VARIANT_BOOL* out) = 0;  // 47: 0, S_OK
  // 48 to 55: not served (S_OK).
  virtual HRESULT Unserved48() = 0;
  virtual HRESULT Unserved49() = 0;
  virtual HRESULT Unserved50() = 0;
  virtual HRESULT Unserved51() = 0;
  virtual HRESULT Unserved52() = 0;
  virtual HRESULT Unserved53() = 0;
  virtual HRESULT Unserved54() = 0;
  virtual HRESULT Unserved55() = 0;
  // The number can be checked by counting: this is the 50th method declared here, and 7 + 49 = 56.
  virtual HRESULT get_UpperLimit(double* value) = 0;                                         // 56
};

template <>
inline constexpr const IID& qv::InterfaceId<IXYData> = IID_IXYData;
