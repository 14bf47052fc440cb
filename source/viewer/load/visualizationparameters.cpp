// The visualization-parameter set (see visualizationparameters.h).
#include "viewer/load/visualizationparameters.h"

#include <algorithm>
#include <cstring>

#include "common/flowpar/fpar_catalogue.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/c_subdom_cmn.h"
#include "common/properties/substance.h"
#include "common/runtime/m_alloc.h"
#include "common/runtime/qvutil_reg.h"
#include "platform/export.h"
#include "platform/win/wtext.h"
#include "viewer/eval/gradient_par.h"
#include "viewer/load/AdvancedField.h"
#include "viewer/load/field_regions.h"
#include "viewer/load/w_main.h"
#include "viewer/load/paramcollection.h"

// Holds the parameters a viewer can show: lasting lists built once from static tables, and for a
// loaded field two maps, scalars and vectors, of copies that pass the field's switches.
// SetupForField refills the maps, and the interface methods then find parameters there by
// identifier or id. SelectCurrent makes one of them current and sets the display range. Computed
// values live in a small set of shared buffer slots that ages its entries and evicts the oldest
// owner. ReleaseAll has to run before a field goes, since buffers, ranges and the current
// parameter belong to it.
CVisualizationParameters* VisParams = nullptr;
// Owns one reference, taken in SelectCurrent and dropped on replacement, in ReleaseAll and in the
// set's destructor. It can therefore outlive the map entry it was found in.
CVisualizationParameter* CurrentParameter = nullptr;
// These three are written together at the end of SelectCurrent, with the span equal to maximum
// minus minimum. Code that changes one bound must recompute the span.
double DisplayMinimum = 0.0;
double DisplayMaximum = 0.0;
double DisplaySpan = 0.0;

// Derives the UTF-16 name and the call thunk from one token, so the two cannot drift apart when a
// method is renamed.
#define VP_ENTRY(name) {u## #name, qv::DispatchMethod<&IVisualizationParameters::name>::invoke}
// The bound is explicit: a 31st entry fails to compile until it is raised, while a removed one
// leaves an empty entry at the end.
const qv::DispatchEntry VisualizationParametersDispatch[30] = {
    VP_ENTRY(GetParameters),         VP_ENTRY(GetParameterByGUID),          VP_ENTRY(GetParameterByID),
    VP_ENTRY(ResetHiddenFlags),      VP_ENTRY(GetVisibleCount),             VP_ENTRY(GetFlagByGUID),
    VP_ENTRY(GetUnitKindByGUID),     VP_ENTRY(GetNameByGUID),               VP_ENTRY(GetShortNameByGUID),
    VP_ENTRY(GetIDByGUID),           VP_ENTRY(GetHiddenByGUID),             VP_ENTRY(SetHiddenByGUID),
    VP_ENTRY(GetMinMaxByGUID),       VP_ENTRY(GetCatalogue),                VP_ENTRY(GetDefaultViewParameter),
    VP_ENTRY(SetDefaultViewParameter), VP_ENTRY(GetAllParameters),          VP_ENTRY(AddCustomParameter),
    VP_ENTRY(RemoveCustomParameter), VP_ENTRY(GetDefaultViewParameterGUID), VP_ENTRY(ResetMinMaxByGUID),
    VP_ENTRY(SetCurrentParameter),   VP_ENTRY(SetCurrentParameterByID),     VP_ENTRY(GetVisibleGUID),
    VP_ENTRY(GetVisibleIndex),       VP_ENTRY(GetParticleParameters),       VP_ENTRY(GetVectorParameters),
    VP_ENTRY(GetVisibleVectorGUID),  VP_ENTRY(GetVisibleVectorIndex),       VP_ENTRY(ClearCustomParameters),
};
#undef VP_ENTRY

namespace {

// Ids of the special parameters, in the order of ESpecialParam.
constexpr int32_t kSpecialIds[SP_COUNT] = {74, 75, 5, 6, 7, 8, 97, 93, 1, 0, 19};

// Identifiers of catalogue rows whose quantity is now a vector parameter.
const wchar_t* const kObsoleteIdentifiers[4][2] = {
    {L"BBB6B2F8-15C9-4015-B560-EA33C2C9116B", L"8A88FD9A-C36E-4151-864A-F5BC1C916074"},
    {L"6055C92D-6485-46ce-BB78-11DD8F73FE9F", L"53F1CD27-DBA9-4ddb-B3BD-649EEA3F64A3"},
    {L"530D8ED8-1584-4b64-B315-355E45A488E8", L"630E2B5B-2BCB-4778-A99F-75D99AD7AC06"},
    {L"8F9A23DF-B28F-41e4-99C0-197A82481367", L"97821FC0-5829-4c83-90F8-21A29B888042"},
};

// Upper bound on the species rows AddSpecies takes from a fraction table, whatever count the field
// reports.
constexpr int32_t kSpeciesLimit = 10;
const wchar_t* const kResultsKey = L"\\Results";
const wchar_t* const kDefaultViewSetting = L"DefaultViewParameter";

// Gives the client an object separate from the one in the set, so the set can drop its own at the
// next field without regard to the client.
HRESULT copy_out(const CVisualizationParameter* source, IVisualizationParameter** copy) {
  auto* p = new CVisualizationParameter;
  p->CopyFrom(*source);
  *copy = p;  // the caller's reference is the only one
  return S_OK;
}

// Drops the list's one reference per entry. An object that someone else still holds survives, and
// clearing the list keeps it from being released twice.
void release_all(std::vector<CVisualizationParameter*>* list) {
  for (CVisualizationParameter* p : *list) p->Release();
  list->clear();
}

// Shared path of the methods that take an identifier: exact text, no translation of obsolete
// identifiers. On a miss fn is not run, so the caller's outputs keep whatever they held before.
template <class Fn>
HRESULT with_field_parameter(const CVisualizationParameters* set, BSTR identifier, Fn&& fn) {
  CVisualizationParameter* p = set->Lookup(qv::bstr_to_wstring(identifier), false);
  return p != nullptr ? fn(p) : S_FALSE;
}

}  // namespace

/* ============================ building ============================ */

CVisualizationParameters::CVisualizationParameters() {
  // A row with a null name ends the table; the other tables read here end the same way.
  for (const SFparDesc* row = FparScalarTable; row->name != nullptr; ++row) {
    auto* p = new CVisualizationParameter;
    p->InitFromRow(*row, true);
    // Hidden is the inverse of the shown flag: a row with VF_SHOWN set starts with m_hidden 0.
    p->m_hidden = p->m_flags[VF_SHOWN] ? 0 : 1;
    m_catalogue.push_back(p);
  }
  // Tables and target lists are paired by position: index 0 is mass, index 1 is volume. AddSpecies
  // relies on the same pairing.
  const SFparDesc* fractions[2] = {FparMassFractionTable, FparVolumeFractionTable};
  std::vector<CVisualizationParameter*>* lists[2] = {&m_massFractions, &m_volumeFractions};
  for (int t = 0; t < 2; ++t)
    for (int32_t k = 0; fractions[t][k].name != nullptr; ++k) {
      auto* p = new CVisualizationParameter;
      p->InitFromRow(fractions[t][k], true);
      // The row number is the species number, which AddSpecies also uses as the position in the
      // list, so rows must be stored without gaps.
      p->m_index = k;
      lists[t]->push_back(p);
    }
  for (const SFparDesc* row = FparVectorTable; row->name != nullptr; ++row) {
    auto* p = new CVisualizationParameter;
    p->InitFromRow(*row, true);
    p->m_vector = 1;
    p->m_hidden = p->m_flags[VF_SHOWN] ? 0 : 1;
    m_vectorParams.push_back(p);
  }
  // Runs after the lists are filled because it searches them. An id without a row leaves a null
  // entry, which users of m_special must test. The extra reference lets the destructor release
  // these entries separately from the lists that also hold them.
  for (int s = 0; s < SP_COUNT; ++s) {
    CVisualizationParameter* found = FindCatalogueParameterByID(kSpecialIds[s]);
    if (found != nullptr) found->AddRef();
    m_special[s] = found;
  }
}

CVisualizationParameters::~CVisualizationParameters() {
  // ResetField still calls into the objects in m_special, so it has to run before the references
  // to them are dropped below.
  ResetField();
  FreeAllBuffers();
  for (auto* list : {&m_catalogue, &m_massFractions, &m_volumeFractions, &m_vectorParams}) release_all(list);
  for (CVisualizationParameter*& p : m_special) {
    if (p != nullptr) p->Release();
    p = nullptr;
  }
  if (CurrentParameter != nullptr) CurrentParameter->Release();
  CurrentParameter = nullptr;
}

// Calling it again is harmless: an existing set is kept. The deposit kinds are registered before
// the set is constructed. False means that the set itself could not be allocated; an exception
// from the constructor's own allocations still reaches the caller.
bool create_visualization_parameters() {
  if (VisParams != nullptr) return true;
  register_parameter_deposit_kinds();
  register_vorticity_deposit_kind();
  VisParams = new (std::nothrow) CVisualizationParameters;
  return VisParams != nullptr;
}

// The last reference deletes the set: clients may still hold some when the
// library detaches. Their objects then no longer reach the set's cache.
void release_visualization_parameters() {
  // The local copy lets the global be cleared before the final Release. ReleaseAll still runs with
  // VisParams in place, while an object destroyed later finds null instead of a set that may
  // already be deleted.
  CVisualizationParameters* set = VisParams;
  if (set == nullptr) return;
  set->ReleaseAll();
  VisParams = nullptr;
  set->Release();
}

/* ============================ maps ============================ */

CVisualizationParameter* CVisualizationParameters::MapFind(const CParamMap& map, const std::wstring& id) const {
  // Linear search with an exact, case-sensitive comparison. The pointer returned is borrowed: the
  // map keeps its reference.
  for (CVisualizationParameter* p : map)
    if (p->m_guidText == id) return p;
  return nullptr;
}

// Takes over the caller's reference, so a freshly created object needs no Release afterwards. An
// entry with the same identifier is released and replaced in its place, which keeps identifiers
// unique within the map and its order unchanged.
void CVisualizationParameters::MapPut(CParamMap* map, CVisualizationParameter* parameter) {
  for (CVisualizationParameter*& p : *map)
    if (p->m_guidText == parameter->m_guidText) {
      p->Release();
      p = parameter;
      return;
    }
  map->push_back(parameter);
}

// Releases the map's reference before erasing the entry. Since MapPut keeps identifiers unique,
// stopping at the first match is enough.
bool CVisualizationParameters::MapRemove(CParamMap* map, const std::wstring& identifier) {
  for (auto it = map->begin(); it != map->end(); ++it)
    if ((*it)->m_guidText == identifier) {
      (*it)->Release();
      map->erase(it);
      return true;
    }
  return false;
}

// Scalars win over vectors if both maps hold the identifier. The result is borrowed and is valid
// for as long as the map keeps the entry.
CVisualizationParameter* CVisualizationParameters::Lookup(const std::wstring& identifier, bool translate) const {
  auto find = [this](const std::wstring& id) {
    CVisualizationParameter* p = MapFind(m_scalars, id);
    return p != nullptr ? p : MapFind(m_vectors, id);
  };
  if (!translate) return find(identifier);  // the caller's text as it stands, not copied
  // No replacement in the table is itself an obsolete identifier, so at most one row changes the
  // key. A new row that breaks this would make the result depend on the order of the rows.
  std::wstring key = identifier;
  for (const auto& row : kObsoleteIdentifiers)
    if (key == row[0]) key = row[1];
  return find(key);
}

// Unknown identifiers are skipped, so the output can be shorter than the input and positions need
// not correspond. Order is kept, and a repeated identifier gives a repeated pointer. The pointers
// are borrowed.
void CVisualizationParameters::LookupAll(const std::vector<std::wstring>& identifiers,
                                         std::vector<CVisualizationParameter*>* out, bool translate) const {
  out->clear();
  for (const std::wstring& id : identifiers)
    if (CVisualizationParameter* p = Lookup(id, translate)) out->push_back(p);
}

// The start index selects the order from one array: false starts at 1 and searches scalars, then
// vectors; true starts at 0 and searches vectors, then scalars. The final pass over the vectors
// then repeats a search that has already failed.
CVisualizationParameter* CVisualizationParameters::FindByID(int32_t id, bool vectors_first) const {
  const CParamMap* order[3] = {&m_vectors, &m_scalars, &m_vectors};
  for (int m = vectors_first ? 0 : 1; m < 3; ++m)
    for (CVisualizationParameter* p : *order[m])
      if (p->m_id == id) return p;
  return nullptr;
}

// Searches the lasting lists, not the field's maps, so it works without a field. Vector parameters
// are not covered: an id found only among them gives null.
CVisualizationParameter* CVisualizationParameters::FindCatalogueParameterByID(int32_t id) const {
  for (const auto* list : {&m_catalogue, &m_massFractions, &m_volumeFractions})
    for (CVisualizationParameter* p : *list)
      if (p->m_id == id) return p;
  return nullptr;
}

// Same lists and order as the search by id, with an exact comparison of the identifier text.
CVisualizationParameter* CVisualizationParameters::FindCatalogueParameterByGUID(const std::wstring& id) const {
  for (const auto* list : {&m_catalogue, &m_massFractions, &m_volumeFractions})
    for (CVisualizationParameter* p : *list)
      if (p->m_guidText == id) return p;
  return nullptr;
}

/* ============================ the field ============================ */

void CVisualizationParameters::ResetField() {
  release_all(&m_scalars);
  release_all(&m_vectors);
  // The special objects belong to the lasting lists and survive the change of field, so their
  // ranges are reset instead of the objects being released.
  for (CVisualizationParameter* p : m_special)
    if (p != nullptr) p->ResetMinMax();
}

// The ranges the set's own objects computed belong to the field released
// too: clients may have asked the catalogue's objects directly.
void CVisualizationParameters::ReleaseAll() {
  // Must come before ResetField: freeing the buffers calls DropBuffers on their owners, and
  // ResetField may delete those owners.
  ForgetRanges();
  ResetField();
  if (CurrentParameter != nullptr) CurrentParameter->Release();
  CurrentParameter = nullptr;
}

// For a field whose data changed while its parameters stay valid, as after UpdateSolverData. The
// objects remain in place; their cached values and range marks go, in the field's copies and the
// lasting lists alike.
void CVisualizationParameters::ForgetRanges() {
  FreeAllBuffers();
  for (const auto* list : {&m_scalars, &m_vectors, &m_catalogue, &m_massFractions, &m_volumeFractions, &m_vectorParams})
    for (CVisualizationParameter* p : *list) p->m_rangeValid = 0;
}

// The filter of SetupForField: switch i of the table is sw.s[i - 1].
bool CVisualizationParameters::Accepts(const CVisualizationParameter& p, const SFieldSwitches& sw) const {
  const uint8_t* f = p.m_flags;
  // This switch works the other way round from most below: when on, it rejects whatever lacks the
  // mesh flag.
  if (sw.s[0] && !f[VF_MESH]) return false;
  if (!sw.s[1] && f[VF_DIAGNOSTIC]) return false;
  if (!sw.s[2] && f[VF_WALL]) return false;
  if (!sw.s[3] && f[VF_COMPRESSIBLE]) return false;
  if (!sw.s[4] && f[VF_TURBULENCE]) return false;
  // Here the flag is required, not forbidden, when the switch is off. Index 5 is passed over
  // because it holds a species count, which AddSpecies reads.
  if (!sw.s[6] && !f[VF_FLUID]) return false;
  if (!sw.s[7] && f[VF_RADIATION]) return false;
  // The parameter with id VP_ID_TEMPERATURE is refused here even if its row carries the solid
  // flag.
  if (sw.s[8] && (!f[VF_SOLID] || p.m_id == VP_ID_TEMPERATURE)) return false;
  if (!sw.s[9] && f[VF_ROTATING]) return false;
  if (!sw.s[10] && f[VF_HUMIDITY]) return false;
  if (sw.s[11]) return true;
  return !f[VF_VAPOUR];
}

// The smallest of three limits ends the loop: the field's count, kSpeciesLimit and the table's
// length. With sw.s[5] = 12 and 20 rows, k runs from 0 to 9.
void CVisualizationParameters::AddSpecies(const SFieldSwitches& sw) {
  const std::vector<CVisualizationParameter*>* lists[2] = {&m_massFractions, &m_volumeFractions};
  const std::wstring* suffixes[2] = {&m_massSuffix, &m_volumeSuffix};
  for (int t = 0; t < 2; ++t)
    for (int32_t k = 0; k < sw.s[5] && k < kSpeciesLimit && k < static_cast<int32_t>(lists[t]->size()); ++k) {
      // A species not in use is skipped without renumbering, so k still matches both the table row
      // and the name looked up below.
      if (!field_uses_species(k)) continue;
      auto* copy = new CVisualizationParameter;
      copy->CopyFrom(*(*lists[t])[k]);
      // The suffix begins with its own space: the name and suffix join directly.
      const std::wstring species = field_species_name(k);
      // Without a species name the copy keeps the name it got from CopyFrom.
      if (!species.empty()) copy->m_name = species + *suffixes[t];
      // Mass and volume rows both go into the scalar map, which takes over the reference from new.
      MapPut(&m_scalars, copy);
    }
}

// Releases the previous field's parameters first, so borrowed pointers from an earlier Lookup or
// FindByID must not be kept across this call. The maps get copies, which leaves the lasting rows
// ready for the next field.
int CVisualizationParameters::SetupForField(const SFieldSwitches& sw) {
  ResetField();
  for (CVisualizationParameter* p : m_catalogue) {
    if (!Accepts(*p, sw)) continue;
    auto* copy = new CVisualizationParameter;
    copy->CopyFrom(*p);
    MapPut(&m_scalars, copy);
  }
  for (CVisualizationParameter* p : m_vectorParams) {
    if (!Accepts(*p, sw)) continue;
    auto* copy = new CVisualizationParameter;
    copy->CopyFrom(*p);
    MapPut(&m_vectors, copy);
  }
  // Fraction parameters are left out when switch 1 or switch 9 is on.
  if (sw.s[0] == 0 && sw.s[8] == 0) AddSpecies(sw);
  // Comes last because it looks up the lead parameters 27 and 37 in the finished maps.
  ResetHiddenFlags();
  return 1;
}

HRESULT CVisualizationParameters::ResetHiddenFlags() {
  for (CVisualizationParameter* p : m_scalars) {
    // These keep the hidden state they have; the reset does not touch them.
    if (p->m_id == -1 || p->m_flags[VF_FORMULA]) continue;
    std::wstring text = p->m_guidText;
    if (p->m_flags[VF_FOLLOWS_MASS] || p->m_flags[VF_FOLLOWS_VOLUME]) {
      // The mass flag takes precedence if both are set: the lead is then id 27, otherwise id 37.
      const CVisualizationParameter* lead = FindByID(p->m_flags[VF_FOLLOWS_MASS] ? 27 : 37, false);
      text = lead != nullptr ? lead->m_guidText : std::wstring();
    }
    // An empty text means shown. A follower whose lead is absent from the field is therefore shown
    // whatever its own flag says; with the lead present, its own VF_SHOWN decides.
    p->m_hidden = text.empty() || p->m_flags[VF_SHOWN] ? 0 : 1;
  }
  return S_OK;
}

// Affects the catalogue objects alone; copies already made for the field keep their state.
void CVisualizationParameters::ResetCatalogueHiddenFlags() {
  for (CVisualizationParameter* p : m_catalogue) p->m_hidden = p->m_flags[VF_SHOWN] ? 0 : 1;
}

// Orders by id first and filters afterwards. Entries of equal id keep their map order: ids 5, -1,
// 5 come out as second, first, third. Ids must be -1 or greater, since the outer loop ends only
// once every entry has been placed.
std::vector<CVisualizationParameter*> CVisualizationParameters::Visible(const CParamMap& map) const {
  std::vector<CVisualizationParameter*> ordered;
  for (int32_t id = -1; ordered.size() < map.size(); ++id)
    for (CVisualizationParameter* p : map)
      if (p->m_id == id) ordered.push_back(p);
  std::vector<CVisualizationParameter*> out;
  for (CVisualizationParameter* p : ordered)
    if (!p->m_hidden) out.push_back(p);
  return out;
}

/* ============================ collections ============================ */

HRESULT CVisualizationParameters::MakeCollection(const std::vector<CVisualizationParameter*>& members, bool by_id,
                                                 IParamCollection** list) {
  if (list == nullptr) return E_POINTER;
  auto* c = new CParamCollection;
  // Counting the added members ends the passes as soon as the last is placed, so here too ids must
  // not be below -1.
  size_t added = 0;
  // Passes for id = -1, 0, 1 ... each adding the members of that id in the container's order.
  for (int32_t id = -1; by_id && added < members.size(); ++id)
    for (CVisualizationParameter* p : members)
      if (p->m_id == id) {
        c->AddDispatch(p);
        ++added;
      }
  // Without by_id the members keep the order in which they were given.
  for (size_t i = 0; !by_id && i < members.size(); ++i) c->AddDispatch(members[i]);
  *list = c;
  return S_OK;
}

// The collection is given the set's own objects, hidden ones included, whereas GetParameterByGUID
// makes a copy.
HRESULT CVisualizationParameters::GetParameters(IParamCollection** list) { return MakeCollection(m_scalars, true, list); }
HRESULT CVisualizationParameters::GetCatalogue(IParamCollection** list) { return MakeCollection(m_catalogue, true, list); }
HRESULT CVisualizationParameters::GetVectorParameters(IParamCollection** list) {
  return MakeCollection(m_vectors, true, list);
}

HRESULT CVisualizationParameters::GetAllParameters(IParamCollection** list) {
  if (list == nullptr) return E_POINTER;
  std::vector<CVisualizationParameter*> chosen;
  // Particle rows are left out, and diagnostic rows appear only while the support flag is set.
  for (CVisualizationParameter* p : m_catalogue)
    if (!p->m_flags[VF_PARTICLE] && (QvSupportFlag != 0 || !p->m_flags[VF_DIAGNOSTIC])) chosen.push_back(p);
  HRESULT hr = MakeCollection(chosen, true, list);
  // The cast holds because MakeCollection creates a CParamCollection, and list was checked above,
  // so the call cannot have returned early.
  auto* c = static_cast<CParamCollection*>(*list);
  // Fractions are appended after the sorted part in table order, so the collection as a whole is
  // not sorted by id.
  for (const auto* fractions : {&m_massFractions, &m_volumeFractions})
    for (CVisualizationParameter* p : *fractions) c->AddDispatch(p);
  return hr;
}

// The particle-parameter table belongs to the particle studies, which this
// build does not have: the collection is empty.
HRESULT CVisualizationParameters::GetParticleParameters(IParamCollection** list) {
  return MakeCollection({}, true, list);
}

/* ============================ lookups by identifier ============================ */

HRESULT CVisualizationParameters::GetParameterByGUID(BSTR identifier, IVisualizationParameter** copy) {
  if (copy == nullptr) return E_POINTER;
  *copy = nullptr;
  return with_field_parameter(this, identifier, [&](CVisualizationParameter* p) { return copy_out(p, copy); });
}

// The same id may exist in both maps; the scalar is then the one copied. On a miss the output is
// null and the result S_FALSE.
HRESULT CVisualizationParameters::GetParameterByID(LONG id, IVisualizationParameter** copy) {
  if (copy == nullptr) return E_POINTER;
  *copy = nullptr;
  CVisualizationParameter* p = FindByID(id, false);
  return p != nullptr ? copy_out(p, copy) : S_FALSE;
}

// Counts scalars only, which matches the list GetVisibleGUID indexes: valid positions run from 0
// to the count minus 1.
HRESULT CVisualizationParameters::GetVisibleCount(LONG* count) {
  if (count == nullptr) return E_POINTER;
  *count = static_cast<LONG>(std::count_if(m_scalars.begin(), m_scalars.end(),
                                           [](const CVisualizationParameter* p) { return p->m_hidden == 0; }));
  return S_OK;
}

HRESULT CVisualizationParameters::GetFlagByGUID(BSTR identifier, LONG index, VARIANT_BOOL* value) {
  if (value == nullptr) return E_POINTER;
  return with_field_parameter(this, identifier, [&](CVisualizationParameter* p) { return p->GetFlag(index, value); });
}
HRESULT CVisualizationParameters::GetUnitKindByGUID(BSTR identifier, LONG* kind) {
  if (kind == nullptr) return E_POINTER;
  return with_field_parameter(this, identifier, [&](CVisualizationParameter* p) { return p->GetUnitKind(kind); });
}
HRESULT CVisualizationParameters::GetNameByGUID(BSTR identifier, BSTR* name) {
  if (name == nullptr) return E_POINTER;
  return with_field_parameter(this, identifier, [&](CVisualizationParameter* p) { return p->GetName(name); });
}
HRESULT CVisualizationParameters::GetShortNameByGUID(BSTR identifier, BSTR* name) {
  if (name == nullptr) return E_POINTER;
  return with_field_parameter(this, identifier, [&](CVisualizationParameter* p) { return p->GetShortName(name); });
}
HRESULT CVisualizationParameters::GetIDByGUID(BSTR identifier, LONG* id) {
  if (id == nullptr) return E_POINTER;
  return with_field_parameter(this, identifier, [&](CVisualizationParameter* p) { return p->GetID(id); });
}
// The output is preset to 1, so an unknown identifier reads as hidden along with S_FALSE.
HRESULT CVisualizationParameters::GetHiddenByGUID(BSTR identifier, VARIANT_BOOL* hidden) {
  if (hidden == nullptr) return E_POINTER;
  *hidden = 1;
  return with_field_parameter(this, identifier, [&](CVisualizationParameter* p) { return p->GetHidden(hidden); });
}
// Changes the field's own object, so the setting lasts until ResetHiddenFlags recomputes it or the
// next SetupForField replaces the object.
HRESULT CVisualizationParameters::SetHiddenByGUID(BSTR identifier, VARIANT_BOOL hidden) {
  return with_field_parameter(this, identifier, [&](CVisualizationParameter* p) { return p->SetHidden(hidden); });
}
// S_FALSE covers both an unknown identifier and a range that could not be obtained.
HRESULT CVisualizationParameters::GetMinMaxByGUID(BSTR identifier, double* minimum, double* maximum) {
  if (minimum == nullptr || maximum == nullptr) return E_POINTER;
  return with_field_parameter(this, identifier, [&](CVisualizationParameter* p) {
    return p->GetRange(minimum, maximum) == 1 ? S_OK : S_FALSE;
  });
}
HRESULT CVisualizationParameters::ResetMinMaxByGUID(BSTR identifier) {
  return with_field_parameter(this, identifier, [&](CVisualizationParameter* p) { return p->ResetMinMax(); });
}

// The index counts visible parameters in id order, so hiding or showing one shifts the positions
// after it. Indices should not be kept across such a change.
HRESULT CVisualizationParameters::GetVisibleGUID(LONG index, BSTR* identifier) {
  if (identifier == nullptr) return E_POINTER;
  const auto visible = Visible(m_scalars);
  if (index < 0 || index >= static_cast<LONG>(visible.size())) return S_FALSE;
  return visible[static_cast<size_t>(index)]->GetGUID(identifier);
}
// Inverse of GetVisibleGUID. A hidden parameter gives S_FALSE just like an unknown one, and index
// is left as it was.
HRESULT CVisualizationParameters::GetVisibleIndex(BSTR identifier, LONG* index) {
  if (index == nullptr) return E_POINTER;
  const auto visible = Visible(m_scalars);
  const std::wstring id = qv::bstr_to_wstring(identifier);
  for (size_t i = 0; i < visible.size(); ++i)
    if (visible[i]->m_guidText == id) return *index = static_cast<LONG>(i), S_OK;
  return S_FALSE;
}
// Positions are counted over the vector map alone; GetVisibleCount does not cover them.
HRESULT CVisualizationParameters::GetVisibleVectorGUID(LONG index, BSTR* identifier) {
  if (identifier == nullptr) return E_POINTER;
  const auto visible = Visible(m_vectors);
  if (index < 0 || index >= static_cast<LONG>(visible.size())) return S_FALSE;
  return visible[static_cast<size_t>(index)]->GetGUID(identifier);
}
HRESULT CVisualizationParameters::GetVisibleVectorIndex(BSTR identifier, LONG* index) {
  if (index == nullptr) return E_POINTER;
  const auto visible = Visible(m_vectors);
  const std::wstring id = qv::bstr_to_wstring(identifier);
  for (size_t i = 0; i < visible.size(); ++i)
    if (visible[i]->m_guidText == id) return *index = static_cast<LONG>(i), S_OK;
  return S_FALSE;
}

/* ============================ default view parameter ============================ */

CVisualizationParameter* CVisualizationParameters::DefaultViewParameter() const {
  if (m_catalogue.empty()) return nullptr;
  // A field with solid cells and no fluid ignores the stored choice. With no cells at all the sum
  // is 0, and the stored choice applies.
  if (nCV_fluid == 0 && nCV_fluid + nCV_solid > 0) {
    CVisualizationParameter* solid = FindCatalogueParameterByID(VP_ID_SOLID_TEMPERATURE);
    return solid != nullptr ? solid : m_catalogue.front();
  }
  // Compared without regard to case, unlike the map lookups. A stored identifier that is not in
  // the catalogue, such as that of a vector parameter, falls through to id 0 and then to the first
  // row.
  const std::wstring stored = GetRegString(kDefaultViewSetting, kResultsKey, HKEY_CURRENT_USER);
  if (!stored.empty())
    for (CVisualizationParameter* p : m_catalogue)
      if (qv::wcsicmp_qv(p->m_guidText, stored) == 0) return p;
  for (CVisualizationParameter* p : m_catalogue)
    if (p->m_id == 0) return p;
  return m_catalogue.front();
}

HRESULT CVisualizationParameters::GetDefaultViewParameter(IVisualizationParameter** copy) {
  if (copy == nullptr) return E_POINTER;
  *copy = nullptr;
  const CVisualizationParameter* p = DefaultViewParameter();
  return p != nullptr ? copy_out(p, copy) : S_FALSE;
}

HRESULT CVisualizationParameters::GetDefaultViewParameterGUID(BSTR* identifier) {
  if (identifier == nullptr) return E_POINTER;
  const CVisualizationParameter* p = DefaultViewParameter();
  if (p == nullptr) return S_FALSE;
  *identifier = qv::bstr_from_wstring(p->m_guidText);
  return S_OK;
}

// The text is stored unchecked; DefaultViewParameter copes with an unknown identifier when it
// reads the setting back.
HRESULT CVisualizationParameters::SetDefaultViewParameter(BSTR identifier) {
  if (identifier == nullptr) return S_FALSE;
  const std::wstring text = qv::bstr_to_wstring(identifier);
  SetUserSetting(kDefaultViewSetting, kResultsKey, &text, QV_SETTING_TEXT);
  return S_OK;
}

/* ============================ current parameter ============================ */

HRESULT CVisualizationParameters::SelectCurrent(CVisualizationParameter* found, LONG own_range, double minimum,
                                                double maximum) {
  if (found == nullptr) return S_FALSE;
  // A reversed range of the caller would give a negative display span.
  if (own_range == 0 && maximum < minimum) return E_INVALIDARG;
  // The reference is taken before the old one is released because both may be the same object,
  // which Release could otherwise delete.
  found->AddRef();
  if (CurrentParameter != nullptr) CurrentParameter->Release();
  CurrentParameter = found;
  // Values are computed only if none are held. On failure the new parameter is already current,
  // while the display range still has its earlier values.
  if (!found->HasValues() && found->ComputeValues() != 1) return S_FALSE;
  if (own_range == 0) {
    DisplayMinimum = minimum;
    DisplayMaximum = maximum;
  } else {
    found->GetRange(&DisplayMinimum, &DisplayMaximum);
  }
  // A range of 290 to 310 gives a span of 20. Equal bounds are accepted and give 0, so code
  // dividing by the span must allow for that.
  DisplaySpan = DisplayMaximum - DisplayMinimum;
  return S_OK;
}

HRESULT CVisualizationParameters::SetCurrentParameter(BSTR identifier, LONG own_range, double minimum,
                                                      double maximum) {
  return SelectCurrent(Lookup(qv::bstr_to_wstring(identifier), false), own_range, minimum, maximum);
}

HRESULT CVisualizationParameters::SetCurrentParameterByID(LONG id, LONG own_range, double minimum, double maximum) {
  return SelectCurrent(FindByID(id, false), own_range, minimum, maximum);
}

/* ============================ value-buffer cache ============================ */

void CVisualizationParameters::FreeSlot(SValueBuffer* slot) {
  // A free slot has no owner and the age VP_FREE_AGE, which the ageing loops test in order to
  // leave it alone.
  m_free(&slot->buffer);
  slot->owner = nullptr;
  slot->age = VP_FREE_AGE;
}

// Returns a buffer recorded for the owner, or null for a count of zero or less or a failed
// allocation. The set keeps control of the memory and may free it in a later call, telling the
// owner through DropBuffers.
double* CVisualizationParameters::TakeBuffer(CVisualizationParameter* owner, int32_t count) {
  if (count <= 0) return nullptr;
  int oldest = 0;
  uint32_t oldest_age = 0;
  bool any = false;
  for (int i = 0; i < VP_BUFFER_SLOTS; ++i) {
    SValueBuffer& s = m_slots[i];
    if (s.age == VP_FREE_AGE) continue;
    // Ages are compared before they are raised, and a tie keeps the lower slot: ages 3, 7, 7
    // choose slot 1 and become 4, 8, 8.
    if (!any || s.age > oldest_age) {
      oldest = i;
      oldest_age = s.age;
      any = true;
    }
    ++s.age;
  }
  int slot = -1;
  for (int i = 0; i < VP_BUFFER_SLOTS && slot < 0; ++i)
    if (m_slots[i].buffer == nullptr) slot = i;
  if (slot < 0) {
    // Kept in a local because FreeSlot clears the owner field. The evicted parameter loses all its
    // slots, not just the oldest, so it is not left with part of its values.
    CVisualizationParameter* evicted = m_slots[oldest].owner;
    for (SValueBuffer& s : m_slots)
      if (s.owner == evicted) FreeSlot(&s);
    // Its memory has just been freed, so the owner has to forget its pointers before anyone reads
    // through them.
    if (evicted != nullptr) evicted->DropBuffers();
    slot = oldest;
  }
  double* buffer = nullptr;
  if (!m_alloc_array_8(static_cast<uint32_t>(count), &buffer, mem__visualizationparameters__U_curs_arr)) return nullptr;
  // The slot is filled only after the allocation succeeded; a failure leaves it free.
  m_slots[slot] = {buffer, owner, 0};
  return buffer;
}

// Marks the owner's buffers as just used and ages the other occupied slots: ages 1, 2, 5 with the
// third touched become 2, 3, 0. The owner must not be null, because free slots have a null owner
// and would lose their free mark.
void CVisualizationParameters::TouchBuffers(const CVisualizationParameter* owner) {
  for (SValueBuffer& s : m_slots) {
    if (s.owner == owner) s.age = 0;
    else if (s.age != VP_FREE_AGE) ++s.age;
  }
}

// The owner must not be null. It is told to drop its pointers even if no slot was recorded for it.
void CVisualizationParameters::ReleaseBuffers(CVisualizationParameter* owner) {
  for (SValueBuffer& s : m_slots)
    if (s.owner == owner) FreeSlot(&s);
  owner->DropBuffers();
}

// An owner with several slots gets DropBuffers once per slot, so that call has to tolerate
// repetition. The owners must still be alive here.
void CVisualizationParameters::FreeAllBuffers() {
  for (SValueBuffer& s : m_slots) {
    if (s.owner != nullptr) s.owner->DropBuffers();
    if (s.buffer != nullptr || s.owner != nullptr) FreeSlot(&s);
  }
}

// The field's species are its fluid substances (block 124) in table order.
std::wstring field_species_name(int32_t k) {
  // An empty result stands for no table, a number out of range or an unnamed substance; AddSpecies
  // then keeps the name from the table row.
  if (FSubst == nullptr || k < 0 || k >= nFSubst || FSubst[k].name == nullptr) return std::wstring();
  return *FSubst[k].name;
}

/* ============================ export ============================ */

QV_EXPORT int32_t IGetVisualizationParameters(IUnknown** parameters) {
  if (parameters == nullptr) return 0;
  *parameters = nullptr;
  if (VisParams == nullptr) return 0;
  // A successful query adds a reference that the caller must release. Until then the set stays
  // alive even after release_visualization_parameters.
  VisParams->QueryInterface(IID_IVisualizationParameters, reinterpret_cast<void**>(parameters));
  return *parameters != nullptr ? 1 : 0;
}
