/*
 * Keeps a wall feature's parameters as reference-counted value objects in a map keyed by 16-bit
 * id, and saves, loads and copies them with the feature. The map holds one reference per entry, so
 * replacing, removing or clearing entries releases the objects. Construction puts in the
 * temperature entry, SetDoc adds further entries to the feature named "Default", and loading
 * replaces the whole map.
 */
#include "post/plots/CQVPostWallTref.h"

#include <utility>

#include "post/tasks/CXYData.h"

namespace {

// Entry of the "Default" table: id, and a boolean or a constant value.
struct SWallDefault {
  int16_t id;
  // Chooses how value is used: true turns it into a flag, so 1100 with 0.0 becomes VARIANT_FALSE;
  // false keeps it as a constant, so 1098 becomes 101325.0.
  bool boolean;
  double value;
};
constexpr SWallDefault kDefaults[] = {
    {1100, true, 0.0}, {1101, true, 0.0}, {1098, false, 101325.0}, {1099, false, 1.0}, {1102, false, 1.0},
};

CXYData* NewValue(int16_t id) {
  CXYData* data = CXYData::CreateObject();
  data->put_ParamId(id);
  data->put_Mode(0);
  return data;
}

}  // namespace

// -------------------------------------------------------------- CXYDataMap

CXYData* CXYDataMap::Lookup(int16_t id) const {
  CXYData* const* found = m_map.Lookup(id);
  return found != nullptr ? *found : nullptr;
}

void CXYDataMap::SetAt(int16_t id, CXYData* data) {
  CXYData*& slot = m_map[id];
  if (slot != nullptr && slot != data) slot->Release();
  slot = data;
}

bool CXYDataMap::RemoveKey(int16_t id) {
  // Fetched first, since the pointer is lost once the entry is gone.
  CXYData* held = Lookup(id);
  if (!m_map.RemoveKey(id)) return false;
  if (held != nullptr) held->Release();
  return true;
}

void CXYDataMap::RemoveAll() {
  // The entries move to a local map first, so the member is already empty while Release runs and
  // no lookup can reach a released object.
  CMap<int16_t, CXYData*> held = std::move(m_map);
  m_map.RemoveAll();
  held.ForEach([](int16_t, CXYData* data) {
    if (data != nullptr) data->Release();
  });
}

CXYDataMap& CXYDataMap::operator=(const CXYDataMap& source) {
  if (this == &source) return *this;
  RemoveAll();
  source.m_map.ForEach([this](int16_t id, CXYData* from) {
    CXYData* copy = CXYData::CreateObject();
    if (from != nullptr) *copy = *from;
    m_map.OrderedSlot(id) = copy;
  });
  return *this;
}

void CXYDataMap::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << static_cast<int32_t>(m_map.GetCount());
    m_map.ForEach([&](int16_t id, CXYData* data) {
      ar << id;
      data->Serialize(ar);
    });
    return;
  }
  RemoveAll();
  int32_t count = 0;
  ar >> count;
  if (count <= 0) return;
  ar.CheckCount(static_cast<uint64_t>(count), 2 + 4);
  for (int32_t i = 0; i < count; ++i) {
    CXYData* data = CXYData::CreateObject();
    int16_t id = 0;
    try {
      ar >> id;
      data->Serialize(ar);
    } catch (...) {
      // The object is not in the map yet, so nothing else would release it; entries read earlier
      // stay owned by the map.
      data->Release();
      throw;
    }
    CXYData*& slot = m_map.OrderedSlot(id);
    // An id that occurs twice in the stream keeps the later object.
    if (slot != nullptr) slot->Release();
    slot = data;
  }
}

// --------------------------------------------------------- CQVPostWallTref

CQVPostWallTref::CQVPostWallTref() {
  kind = kKind;
  CXYData* temperature = NewValue(kTemperatureId);
  temperature->put_Constant(kDefaultTemperature);
  parameters.SetAt(kTemperatureId, temperature);
}

void CQVPostWallTref::SetDoc(CDoc* doc) {
  CQVPostPlot::SetDoc(doc);
  if (!IsDefaultFeature()) return;
  for (const SWallDefault& entry : kDefaults) {
    // Entries already present, such as loaded ones, keep their values.
    if (parameters.Lookup(entry.id) != nullptr) continue;
    CXYData* data = NewValue(entry.id);
    if (entry.boolean) data->put_BoolValue(entry.value != 0.0 ? VARIANT_TRUE : VARIANT_FALSE);
    else data->put_Constant(entry.value);
    parameters.SetAt(entry.id, data);
  }
}

HRESULT CQVPostWallTref::IsDefault(VARIANT_BOOL* out) {
  if (out == nullptr) return E_POINTER;
  *out = IsDefaultFeature() ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT CQVPostWallTref::GetParameter(LONG id, IDispatch** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  CXYData* data = parameters.Lookup(static_cast<int16_t>(id));
  if (data == nullptr) return E_FAIL;
  // A found object is handed out with its own reference, which the caller must release.
  return data->QueryInterface(IID_IXYData, reinterpret_cast<void**>(out));
}

void CQVPostWallTref::Serialize(CArchive& ar) {
  if (ar.IsStoring()) ar << kStreamVersion;
  else ar.Skip(4);
  CQVPostPlot::Serialize(ar);
  references.Serialize(ar);
  parameters.Serialize(ar);
}

CQVPostWallTref& CQVPostWallTref::operator=(const CQVPostWallTref& source) {
  if (this == &source) return *this;
  CQVPostRefPlot::operator=(source);
  parameters = source.parameters;
  return *this;
}
