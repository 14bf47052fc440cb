// CXYData: a quantity that is a constant, a table of values over one
// argument (piecewise linear, clamped at the ends) or a formula text, with
// the parameter id it stands for. The features keep one per parameter id
// (the wall reference-temperature values), store it with themselves and
// compare two to find edits. An automation object (IXYData) completed by
// CPostObject; CreateObject makes one with one reference. A table mode
// without points answers the constant.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/framework/archive.h"
#include "post/core/ExprParser.h"
#include "post/plots/post_automation.h"
#include "postapi/IXYData.h"

class CXYData : public CPostDispatch<IXYData>, public CPostCounted {
 public:
  static constexpr PostInterfaceEntry kInterfaceTable[] = {
      {&IID_IXYData, PostPart::Main},
      {&IID_IDispatch, PostPart::Main},
  };
  static constexpr int32_t kSchema = 302;
  // The id whose modes are not checked.
  static constexpr int32_t kAnyModeId = 999;

  static CXYData* CreateObject();
  CXYData(const CXYData&) = delete;
  ~CXYData() override = default;

  // Whether parameter `id` admits `mode`.
  static bool ModeAllowed(int32_t id, int32_t mode);

  HRESULT get_Average(double* value) override;
  HRESULT GetValue(double x, double y, double z, double t, double a, double* value) override;
  HRESULT get_UnitCategory(LONG* category) override;
  HRESULT GetTable(VARIANT* x, VARIANT* y) override;
  HRESULT get_Formula(BSTR* text) override;
  HRESULT Unserved12(LONG* out) override;
  HRESULT Unserved13() override { return S_FALSE; }
  HRESULT IsModeAllowed(LONG mode, VARIANT_BOOL* allowed) override;
  HRESULT get_Constant(double* value) override;
  HRESULT put_Constant(double value) override;
  HRESULT SetFormula(LONG reserved, BSTR text, VARIANT_BOOL* ok) override;
  HRESULT get_Mode(LONG* mode) override;
  HRESULT put_Mode(LONG mode) override;
  HRESULT get_ParamId(LONG* id) override;
  HRESULT put_ParamId(LONG id) override;
  HRESULT get_Name(VARIANT_BOOL which, BSTR* name) override;
  HRESULT put_Name(VARIANT_BOOL which, BSTR name) override;
  HRESULT SetTable(VARIANT x, VARIANT y) override;
  HRESULT Unserved25(LONG* out) override { return Unserved(out, -1); }
  HRESULT Unserved26() override { return S_FALSE; }
  HRESULT Unserved27(LONG* out) override { return Unserved(out, -1); }
  HRESULT Unserved28() override { return S_FALSE; }
  HRESULT Unserved29(LONG* out) override { return Unserved(out, 0); }
  HRESULT Unserved30() override { return S_FALSE; }
  HRESULT Unserved31(LONG* out) override { return Unserved(out, 0); }
  HRESULT Unserved32() override { return S_FALSE; }
  HRESULT Unserved33(LONG* out) override { return Unserved(out, 0); }
  HRESULT Unserved34() override { return S_FALSE; }
  HRESULT Unserved35(LONG* out) override { return Unserved(out, 0); }
  HRESULT Unserved36() override { return S_FALSE; }
  HRESULT CopyFrom(IUnknown* other) override;
  HRESULT get_ValueKind(LONG* kind) override;
  HRESULT Unserved39() override { return S_OK; }
  HRESULT Unserved40() override { return S_OK; }
  HRESULT Unserved41() override { return S_OK; }
  HRESULT get_BoolValue(VARIANT_BOOL* value) override;
  HRESULT put_BoolValue(VARIANT_BOOL value) override;
  HRESULT Unserved44() override { return S_OK; }
  HRESULT Clone(IXYData** copy) override;
  HRESULT get_LowerLimitKind(LONG* kind) override;
  HRESULT Unserved47(VARIANT_BOOL* out) override;
  HRESULT Unserved48() override { return S_OK; }
  HRESULT Unserved49() override { return S_OK; }
  HRESULT Unserved50() override { return S_OK; }
  HRESULT Unserved51() override { return S_OK; }
  HRESULT Unserved52() override { return S_OK; }
  HRESULT Unserved53() override { return S_OK; }
  HRESULT Unserved54() override { return S_OK; }
  HRESULT Unserved55() override { return S_OK; }
  HRESULT get_UpperLimit(double* value) override;

  // Reads "x1\\y1\\x2\\y2..." (commas as decimal points) into the tables,
  // replacing them; 1 for a null text, else 0. A text with an odd number
  // of items leaves a table of no points.
  int32_t SetTableText(BSTR text);

  // The full copy: tables, constant, names, mode, id and formula.
  CXYData& operator=(const CXYData& source);
  // Constants more than the double epsilon apart, or names, formula, mode
  // or id not equal. The tables are not compared.
  bool Differs(const CXYData& other) const;
  // Schema 302, constant, mode, count, id, both names, the tables (when
  // the count is not 0) and the formula text.
  void Serialize(CArchive& ar);

  double constant = 0.0;
  std::vector<double> xValues;
  std::vector<double> yValues;
  std::wstring firstName;
  std::wstring secondName;
  int32_t mode = 0;
  int32_t paramId = -1;
  std::wstring formula;
  CExprNode formulaTree;  // the parsed formula; empty (kind 0) until one parses

 protected:
  CXYData() = default;

 private:
  static HRESULT Unserved(LONG* out, LONG value) {
    if (out) *out = value;
    return S_FALSE;
  }
  double TableValue(double v) const;
  HRESULT ParseFormula(const std::wstring& text, VARIANT_BOOL* ok);
};
