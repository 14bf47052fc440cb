// The preview parameter table. See c_preview_param_table.h.
#include "common/results/c_preview_param_table.h"

#include <algorithm>
#include <cstring>

#include "platform/win/wtext.h"

namespace {

// Keeps a fixed table of numbered parameters, each with a name, range, display flag and query key,
// and writes it out as one byte block. Entry n lives in array element n - 1, and count bounds the
// numbers that Resolve accepts. Set leaves the id map alone, so BuildIdMap has to run after ids
// change and before number 0 is looked up.
constexpr size_t kEntriesAt = 8;
// The entries end where the keys begin, at 8 + 200 * 544 = 108808; the keys take 200 * 12 bytes,
// up to 111208, and the map's 200 * 4 bytes end the block at 112008.
constexpr size_t kKeysAt = 108808;
constexpr size_t kMapAt = 111208;

bool in_slots(int32_t v) { return v >= 0 && v < PREVIEW_SLOTS; }

// The first 255 units of the name, without a lone high surrogate at the cut.
std::u16string entry_name(const std::wstring& name) {
  std::u16string text = qv::to_utf16(name);
  if (text.size() < PREVIEW_NAME_UNITS) return text;
  text.resize(PREVIEW_NAME_UNITS - 1);
  if (text.back() >= 0xD800 && text.back() <= 0xDBFF) text.pop_back();
  return text;
}

template <class T>
void put(std::vector<uint8_t>* out, size_t at, T value) {
  // Shifting puts the lowest byte first whatever the machine's own byte order.
  for (size_t i = 0; i < sizeof(T); ++i) (*out)[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

void put_double(std::vector<uint8_t>* out, size_t at, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  put(out, at, bits);
}

}  // namespace

CPreviewParamTable::CPreviewParamTable() {
  for (SFparKey& k : keys) k = {-1, 0, -2};
  std::fill(std::begin(idMap), std::end(idMap), 0);
}

int CPreviewParamTable::Set(int32_t index, int32_t id, const std::wstring& name, int32_t kind, double minimum,
                            double maximum) {
  if (index == 0) index = 1;
  if (!in_slots(index)) return 0;
  // The count only grows here: setting entry 5 of an empty table gives 5, and numbers 1 to 4 then
  // resolve as well.
  count = std::max(count, index);
  SPreviewEntry& e = entries[index - 1];
  e.name = entry_name(name);
  e.id = id;
  e.kind = kind;
  e.minimum = minimum;
  e.maximum = maximum;
  keys[index - 1] = {id, 0, -2};
  return 1;
}

HRESULT CPreviewParamTable::SetFromHost(int32_t index, int32_t id, BSTR name, int32_t kind, double minimum,
                                        double maximum, int32_t* result) {
  if (result == nullptr) return E_POINTER;
  *result = Set(index, id, qv::bstr_to_wstring(name), kind, minimum, maximum);
  // A rejected index still gives S_OK; only the 0 in *result tells the host.
  return S_OK;
}

int32_t CPreviewParamTable::Resolve(int32_t index) const {
  const int32_t k = index == 0 ? idMap[PREVIEW_DEFAULT_ID] : index;
  // The test against count also rejects a map value that outlived a Reset.
  return (k >= 1 && k < PREVIEW_SLOTS && k <= count) ? k : 0;
}

int CPreviewParamTable::GetRange(int32_t index, double* minimum, double* maximum) const {
  const int32_t k = Resolve(index);
  if (k == 0) return 0;
  *minimum = entries[k - 1].minimum;
  *maximum = entries[k - 1].maximum;
  return 1;
}

HRESULT CPreviewParamTable::SetDisplay(int32_t index, uint8_t flag, int16_t* ok) {
  if (ok == nullptr) return E_POINTER;
  const int32_t k = Resolve(index);
  *ok = k != 0 ? 1 : 0;
  if (k != 0) entries[k - 1].display = flag;
  return S_OK;
}

SFparKey* CPreviewParamTable::GetKey(int32_t index) {
  if (index == 0) index = 1;
  return (index >= 1 && index < PREVIEW_SLOTS) ? &keys[index - 1] : nullptr;
}

HRESULT CPreviewParamTable::BuildIdMap() {
  std::fill(std::begin(idMap), std::end(idMap), 0);
  // The last entry wins when ids repeat: with id 7 in entries 2 and 4, idMap[7] ends as 4.
  for (int32_t slot = 0; slot < count; ++slot)
    if (in_slots(entries[slot].id)) idMap[entries[slot].id] = slot + 1;
  return S_OK;
}

HRESULT CPreviewParamTable::Reset() {
  // Entries, keys and map keep their contents; a count of 0 is enough to make Resolve refuse every
  // number.
  count = 0;
  return S_OK;
}

std::vector<uint8_t> CPreviewParamTable::ToBytes() const {
  std::vector<uint8_t> out(PREVIEW_TABLE_BYTES, 0);
  put(&out, 0, count);
  for (int32_t slot = 0; slot < PREVIEW_SLOTS; ++slot) {
    const SPreviewEntry& e = entries[slot];
    const size_t at = kEntriesAt + PREVIEW_ENTRY_BYTES * static_cast<size_t>(slot);
    // A name has at most 255 units, so the last of its 256 zeroed units remains as the terminator.
    for (size_t i = 0; i < e.name.size(); ++i) put(&out, at + 2 * i, static_cast<uint16_t>(e.name[i]));
    put(&out, at + 512, e.id);
    put(&out, at + 516, e.kind);
    out[at + 520] = e.display;
    put_double(&out, at + 528, e.minimum);
    put_double(&out, at + 536, e.maximum);
    const size_t key = kKeysAt + 12 * static_cast<size_t>(slot);
    put(&out, key, keys[slot].slot);
    put(&out, key + 4, keys[slot].component);
    put(&out, key + 8, keys[slot].cache);
    put(&out, kMapAt + 4 * static_cast<size_t>(slot), idMap[slot]);
  }
  return out;
}
