// The visualization-parameter set of a results-library instance: the whole
// catalogue, the species fractions, the vectors, the formula parameters,
// and after each load the parameters that the loaded field offers (field
// scalars and field vectors, keyed by identifier text). It keeps the
// current parameter with its display range, the default view parameter,
// the table of obsolete identifiers, and the fifteen value buffers in which
// parameters keep their values over the field.
//
// One set per instance: InitUserDLL3 creates it, IGetVisualizationParameters
// hands it out, process detach releases the module's reference.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/dispatch_table.h"
#include "viewer/load/VisualizationParameter.h"
#include "viewer/fieldviewer_com.h"

inline constexpr int VP_BUFFER_SLOTS = 15;
inline constexpr uint32_t VP_FREE_AGE = 0xFFFFFFFFu;

// One slot of the value-buffer cache.
struct SValueBuffer {
  double* buffer = nullptr;
  CVisualizationParameter* owner = nullptr;
  uint32_t age = VP_FREE_AGE;
};

// The field maps keep their insertion order: collections list members in
// the container's own order.
using CParamMap = std::vector<CVisualizationParameter*>;

// The eleven special parameters, found by id when the catalogue is built.
enum ESpecialParam : int {
  SP_FLUID_TEMPERATURE,
  SP_SOLID_TEMPERATURE,
  SP_VELOCITY,
  SP_VX,
  SP_VY,
  SP_VZ,
  SP_SOUND_SPEED,
  SP_HEAT_RATIO,
  SP_TOTAL_PRESSURE,
  SP_PRESSURE,
  SP_SHEAR_STRESS,
  SP_COUNT
};

// The twelve switches of SetupForField, in their order.
struct SFieldSwitches {
  int32_t s[12] = {};
};

extern const qv::DispatchEntry VisualizationParametersDispatch[30];

class CVisualizationParameters final
    : public qv::ComObject<qv::DualDispatch<IVisualizationParameters, VisualizationParametersDispatch>> {
 public:
  CVisualizationParameters();

  // ---- IVisualizationParameters ----
  HRESULT GetParameters(IParamCollection** list) override;
  HRESULT GetParameterByGUID(BSTR identifier, IVisualizationParameter** copy) override;
  HRESULT GetParameterByID(LONG id, IVisualizationParameter** copy) override;
  HRESULT ResetHiddenFlags() override;
  HRESULT GetVisibleCount(LONG* count) override;
  HRESULT GetFlagByGUID(BSTR identifier, LONG index, VARIANT_BOOL* value) override;
  HRESULT GetUnitKindByGUID(BSTR identifier, LONG* kind) override;
  HRESULT GetNameByGUID(BSTR identifier, BSTR* name) override;
  HRESULT GetShortNameByGUID(BSTR identifier, BSTR* name) override;
  HRESULT GetIDByGUID(BSTR identifier, LONG* id) override;
  HRESULT GetHiddenByGUID(BSTR identifier, VARIANT_BOOL* hidden) override;
  HRESULT SetHiddenByGUID(BSTR identifier, VARIANT_BOOL hidden) override;
  HRESULT GetMinMaxByGUID(BSTR identifier, double* minimum, double* maximum) override;
  HRESULT GetCatalogue(IParamCollection** list) override;
  HRESULT GetDefaultViewParameter(IVisualizationParameter** copy) override;
  HRESULT SetDefaultViewParameter(BSTR identifier) override;
  HRESULT GetAllParameters(IParamCollection** list) override;
  HRESULT AddCustomParameter(BSTR identifier) override;
  HRESULT RemoveCustomParameter(BSTR identifier) override;
  HRESULT GetDefaultViewParameterGUID(BSTR* identifier) override;
  HRESULT ResetMinMaxByGUID(BSTR identifier) override;
  HRESULT SetCurrentParameter(BSTR identifier, LONG own_range, double minimum, double maximum) override;
  HRESULT SetCurrentParameterByID(LONG id, LONG own_range, double minimum, double maximum) override;
  HRESULT GetVisibleGUID(LONG index, BSTR* identifier) override;
  HRESULT GetVisibleIndex(BSTR identifier, LONG* index) override;
  HRESULT GetParticleParameters(IParamCollection** list) override;
  HRESULT GetVectorParameters(IParamCollection** list) override;
  HRESULT GetVisibleVectorGUID(LONG index, BSTR* identifier) override;
  HRESULT GetVisibleVectorIndex(BSTR identifier, LONG* index) override;
  HRESULT ClearCustomParameters() override;

  // ---- lookups used inside the library ----
  CVisualizationParameter* FindByID(int32_t id, bool vectors_first) const;
  // Field lookup (scalars, then vectors) by exact identifier text; with
  // `translate`, an obsolete identifier is replaced by its new one first.
  CVisualizationParameter* Lookup(const std::wstring& identifier, bool translate) const;
  void LookupAll(const std::vector<std::wstring>& identifiers, std::vector<CVisualizationParameter*>* out,
                 bool translate) const;
  CVisualizationParameter* FindCatalogueParameterByID(int32_t id) const;
  CVisualizationParameter* FindCatalogueParameterByGUID(const std::wstring& identifier) const;
  CVisualizationParameter* Special(ESpecialParam which) const { return m_special[which]; }
  const std::vector<CVisualizationParameter*>& Catalogue() const { return m_catalogue; }
  const CParamMap& FieldScalars() const { return m_scalars; }
  const CParamMap& FieldVectors() const { return m_vectors; }

  // Parameters that a feature of the library offers beside the field's
  // own (the kinetics values), by key: an added one takes the caller's
  // reference and replaces one of the same key; removing an absent key
  // does nothing.
  void AddFeatureParameter(CVisualizationParameter* parameter) { MapPut(&m_scalars, parameter); }
  bool RemoveFeatureParameter(const std::wstring& identifier) { return MapRemove(&m_scalars, identifier); }

  int SetupForField(const SFieldSwitches& switches);
  void ResetField();
  void ResetCatalogueHiddenFlags();
  // Frees all buffers, resets the field and releases the current parameter.
  void ReleaseAll();
  // Frees all buffers and marks every range invalid, keeping the field's
  // parameters (the solver's values changed under them).
  void ForgetRanges();

  // ---- the value-buffer cache ----
  double* TakeBuffer(CVisualizationParameter* owner, int32_t count);
  void TouchBuffers(const CVisualizationParameter* owner);
  void ReleaseBuffers(CVisualizationParameter* owner);
  void FreeAllBuffers();
  const SValueBuffer& Slot(int i) const { return m_slots[i]; }

  // ---- formula parameters ----
  void RegisterFormulaVariables();
  int32_t m_formulaVariables = 0;

 private:
  ~CVisualizationParameters() override;
  CVisualizationParameter* MapFind(const CParamMap& map, const std::wstring& identifier) const;
  static void MapPut(CParamMap* map, CVisualizationParameter* parameter);
  static bool MapRemove(CParamMap* map, const std::wstring& identifier);
  bool Accepts(const CVisualizationParameter& p, const SFieldSwitches& sw) const;
  void AddSpecies(const SFieldSwitches& sw);
  CVisualizationParameter* DefaultViewParameter() const;
  HRESULT MakeCollection(const std::vector<CVisualizationParameter*>& members, bool by_id, IParamCollection** list);
  HRESULT SelectCurrent(CVisualizationParameter* found, LONG own_range, double minimum, double maximum);
  std::vector<CVisualizationParameter*> Visible(const CParamMap& map) const;
  void FreeSlot(SValueBuffer* slot);

  CParamMap m_scalars;
  CParamMap m_vectors;
  CVisualizationParameter* m_special[SP_COUNT] = {};
  std::vector<CVisualizationParameter*> m_catalogue;
  std::vector<CVisualizationParameter*> m_massFractions;
  std::vector<CVisualizationParameter*> m_volumeFractions;
  std::vector<CVisualizationParameter*> m_vectorParams;
  std::wstring m_massSuffix = L" Mass Fraction";
  std::wstring m_volumeSuffix = L" Volume Fraction";
  SValueBuffer m_slots[VP_BUFFER_SLOTS];
};

// The instance's set (null before InitUserDLL3 and after detach).
extern CVisualizationParameters* VisParams;
// The current parameter (one reference held) and the display range; a
// span of 0 is a constant field, never a divisor.
extern CVisualizationParameter* CurrentParameter;
extern double DisplayMinimum;
extern double DisplayMaximum;
extern double DisplaySpan;

// Creates the set when none exists; false when it cannot be made.
bool create_visualization_parameters();
// Releases the module's reference to the set (process detach).
void release_visualization_parameters();
// The species names of the loaded field (block 124), when known; empty otherwise.
std::wstring field_species_name(int32_t k);
