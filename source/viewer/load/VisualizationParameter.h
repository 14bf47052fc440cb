// One visualization parameter of the results library: a catalogue row, a
// species fraction, a vector, a particle parameter or a formula parameter.
// It describes the quantity (names, identifier, unit kind, flags, where its
// values live), evaluates it at a cell, control volume or wall face, and
// keeps its values over the loaded field with the range and the places of
// the extremes. Values live in buffers of the set's cache and in the
// results depository (kinds 9 ".par_val" and 10 ".cv_mm").
//
// Inside the library the objects are used directly; clients get private
// copies and talk to them through IVisualizationParameter.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/flowpar/v_calc_params.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/guid.h"
#include "viewer/fieldviewer_com.h"

class CFldFile;
struct BRICK;
struct CV;
struct FACE_W;
struct SCompiledFormula;
struct SFparDesc;

inline constexpr int VP_FLAG_COUNT = 32;
// Flags of the object (the catalogue's flag bits spread as `flags_from_word` says).
enum EVisFlag : int {
  VF_SHOWN = 0,
  VF_SOLID = 1,
  VF_FLUID = 2,
  VF_WALL = 3,
  VF_COMPRESSIBLE = 4,
  VF_TURBULENCE = 7,
  VF_NEAR_WALL_PROFILE = 8,
  VF_COMPONENT = 9,
  VF_DIAGNOSTIC = 10,
  VF_WALL_FLUID_SIDE = 11,
  VF_MESH = 12,
  VF_RADIATION = 13,
  VF_FORMULA = 14,
  VF_FOLLOWS_MASS = 15,
  VF_FOLLOWS_VOLUME = 16,
  VF_COORDINATE = 17,
  VF_FORMULA_FLAG = 18,
  VF_NEVER_STORED = 19,
  VF_ROTATING = 20,
  VF_VELOCITY_LIKE = 21,
  VF_LOCAL_SYSTEM = 22,
  VF_PARTICLE = 23,
  VF_HUMIDITY = 25,
  VF_VAPOUR = 26,
};

// Ids with their own range rules.
inline constexpr int32_t VP_ID_TEMPERATURE = 3;
inline constexpr int32_t VP_ID_FLUID_TEMPERATURE = 74;
inline constexpr int32_t VP_ID_SOLID_TEMPERATURE = 75;

// Places of the extremes, in the order of the stored file.
enum EVisPlace : int { VP_MIN_CELL, VP_MAX_CELL, VP_MIN_CV, VP_MAX_CV, VP_MIN_FACE, VP_MAX_FACE };

extern const qv::DispatchEntry VisualizationParameterDispatch[12];

class CVisualizationParameter final
    : public qv::ComObject<qv::DualDispatch<IVisualizationParameter, VisualizationParameterDispatch>> {
 public:
  CVisualizationParameter() = default;

  // ---- IVisualizationParameter ----
  HRESULT GetFlag(LONG index, VARIANT_BOOL* value) override;
  HRESULT GetUnitKind(LONG* kind) override;
  HRESULT GetName(BSTR* name) override;
  HRESULT GetShortName(BSTR* name) override;
  HRESULT GetGUID(BSTR* identifier) override;
  HRESULT GetID(LONG* id) override;
  HRESULT GetHidden(VARIANT_BOOL* hidden) override;
  HRESULT SetHidden(VARIANT_BOOL hidden) override;
  HRESULT GetMinMax(double* minimum, double* maximum) override;
  HRESULT ResetMinMax() override;
  HRESULT GetMinPlace(double* x, double* y, double* z, LONG* kind) override;
  HRESULT GetMaxPlace(double* x, double* y, double* z, LONG* kind) override;

  // ---- description ----
  // Fills the object from a catalogue row; `with_evaluator` takes the
  // row's evaluator (particle parameters have none). Returns 1.
  int InitFromRow(const SFparDesc& row, bool with_evaluator);
  // Everything but the value arrays and the cv ranges (a copy starts with no values).
  void CopyFrom(const CVisualizationParameter& other);
  bool IsSame(const CVisualizationParameter& other) const;
  void SetLocalSystem(const int32_t* present, const int32_t words[6]);
  // Location kind from the flags (0 for Temperature when `temperature_rule`).
  void UpdateLocationKind(bool temperature_rule);
  // Sets the flags of a catalogue flag word (never clears one).
  void SetFlagsFromWord(uint32_t word);

  // ---- evaluation ----
  double Evaluate(const double* U, BRICK* cell, const double* point, CV* cv, FACE_W* face);
  int EvaluateVector(double result[3], const double* U, BRICK* cell, const double* point, CV* cv,
                     FACE_W* face);

  // ---- values and ranges over the field ----
  int GetRange(double* minimum, double* maximum);
  int GetCVRange(const CV* cv, double* minimum, double* maximum);
  int GetWallCVRange(const CV* cv, double* minimum, double* maximum);
  int RangeOfRadiantFlux(bool net);
  int init_MinMax();
  void assign_min_max(double value, int32_t cell, int32_t cv, int32_t face);
  int ComputeValues();
  int ComputeCellRanges();
  // Stored data of kinds 9 and 10.
  int SaveValues(CFldFile* file);
  int LoadValues(CFldFile* file);
  int SaveCellRanges(CFldFile* file);
  int LoadCellRanges(CFldFile* file);
  // True when this parameter's values may go to or come from the depository.
  bool Storable() const;
  // The value arrays and cv ranges are forgotten (the cache took or freed the buffers).
  void DropBuffers();
  bool HasValues() const { return m_values[0] != nullptr || m_values[1] != nullptr || m_values[2] != nullptr; }

  // ---- fields ----
  std::wstring m_name;
  std::wstring m_shortName;
  int32_t m_id = -1;
  fpar_eval_fn m_eval = nullptr;
  // The compiled formulas of a formula parameter, shared by its copies.
  std::shared_ptr<const SCompiledFormula> m_formula;
  int32_t m_unitKind = 42;
  uint8_t m_flags[VP_FLAG_COUNT] = {};
  uint8_t m_hidden = 0;
  uint8_t m_vector = 0;
  int32_t m_location = 0;
  GUID m_uuid = GUID_NULL;
  int32_t m_index = 0;
  std::wstring m_guidText;
  double* m_values[3] = {nullptr, nullptr, nullptr};  // buffers of the set's cache
  int32_t m_counts[3] = {0, 0, 0};
  std::wstring m_formulaText;
  double m_min = 0.0;
  double m_max = 0.0;
  int32_t m_places[6] = {-1, -1, -1, -1, -1, -1};
  uint8_t m_rangeValid = 0;
  double* m_cvRanges = nullptr;  // (min, max) per item, a buffer of the cache
  int32_t m_cvRangesLength = 0;  // doubles
  uint8_t m_localPresent = 0;
  int32_t m_local[6] = {};

 private:
  ~CVisualizationParameter() override;
  void FillQuery(SFpInfo* q, const double* U, BRICK* cell, const double* point, CV* cv, FACE_W* face);
  double EvaluateQuery(SFpInfo* q);
  HRESULT Place(int extreme, double* x, double* y, double* z, LONG* kind);
  int RangeOfVelocity(bool symmetric);
  int32_t ExpectedCount(int slot) const;
  int ComputeWallVectorRange();
  int ComputeCvValues(bool solid);
  int ComputeCellValues();
  int ComputeFaceValues();
  bool FaceHasValue(int32_t f) const;
  void AssignTemperatureRange();
  void ResetRange();
};

// The module switch that lets component parameters (flag 9) store their
// values in the depository.
extern int32_t StoreComponentValues;

// Makes the parameter's values over the field present: depository kind 9,
// or computed here without a depository; 1 when they are.
int request_parameter_values(CVisualizationParameter* p);

// The depository rows of kinds 9 and 10, registered when the library loads.
void register_parameter_deposit_kinds();
// The library's count of reported non-finite values (at most ten lines).
extern int32_t NonFiniteReports;
