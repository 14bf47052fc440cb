// Solution preview pictures (see c_preview.h).
#include "common/results/c_preview.h"

#include <algorithm>
#include <cstring>

#include "common/runtime/m_alloc.h"
#include "common/services/c_solver_log.h"
#include "common/services/c_terminal.h"
#include "common/services/slv_run_state.h"
#include "hostapi/IQVPreviewGeometry.h"
#include "hostapi/IQVProject.h"
#include "platform/com/safearray.h"
#include "platform/com/variant.h"
#include "platform/win/wtext.h"

namespace {

// Wire offsets of the table and of an entry.
constexpr uint32_t kEntriesAt = 8, kEntryBytes = 544, kKeysAt = 108808, kMapAt = 111208;
constexpr uint32_t kNameBytes = 512, kIdAt = 512, kPropertyAt = 516, kFlagAt = 520, kMinAt = 528, kMaxAt = 536;
// The parameter whose entry stands for entry number 0.
constexpr int32_t kDefaultParameter = 5;

template <class T>
void put(uint8_t* at, T value) {
  std::memcpy(at, &value, sizeof value);
}

template <class T>
T take(const uint8_t* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// Request fields: offset of each 32-bit field, in the order of the record.
constexpr uint32_t kRequestInts[] = {0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40};

}  // namespace

/* ============================ the table ============================ */

int SPreviewTable::SetEntry(int32_t k, int32_t id, std::wstring_view name, int32_t property, double min, double max) {
  if (k >= kEntries) return 0;
  if (k <= 0) k = 1;
  if (count < k) count = k;
  SPreviewEntry& e = entries[k];
  e.name.assign(name.substr(0, kNameLength));
  e.id = id;
  e.property = property;
  e.min = min;
  e.max = max;
  keys[k] = SPreviewKey{id, 0, -2};
  return 1;
}

void SPreviewTable::SetRange(int32_t i, double min, double max, uint8_t extend) {
  const int32_t k = i + 1;
  if (k < 1 || k >= kEntries) return;
  SPreviewEntry& e = entries[k];
  e.min = extend ? std::min(e.min, min) : min;
  e.max = extend ? std::max(e.max, max) : max;
}

SPreviewKey* SPreviewTable::GetKey(int32_t k) { return k >= 0 && k < kEntries ? &keys[k] : nullptr; }

int32_t SPreviewTable::Resolve(int32_t k) const { return k == 0 ? idMap[kDefaultParameter] : k; }

int SPreviewTable::GetRange(int32_t k, double* min, double* max) const {
  if (k >= kEntries) return 0;
  k = Resolve(k);
  if (k > count || k < 1 || k >= kEntries) return 0;
  if (min != nullptr) *min = entries[k].min;
  if (max != nullptr) *max = entries[k].max;
  return 1;
}

HRESULT SPreviewTable::SetEntryFlag(int32_t k, uint8_t flag, int16_t* result) {
  if (result == nullptr) return E_POINTER;
  if (k >= 0 && k < kEntries) k = Resolve(k);
  *result = 0;
  if (k > kEntries - 1 || k > count || k < 1) return S_OK;
  entries[k].flag = flag;
  *result = 1;
  return S_OK;
}

void SPreviewTable::RebuildIdMap() {
  std::fill(std::begin(idMap), std::end(idMap), 0);
  for (int32_t k = 1; k <= count && k < kEntries; ++k) {
    const int32_t id = entries[k].id;
    if (id >= 0 && id < kEntries) idMap[id] = k;  // other ids have no slot in the map
  }
}

std::vector<uint8_t> SPreviewTable::Bytes() const {
  std::vector<uint8_t> block(kBytes, 0);
  put<int32_t>(&block[0], count);
  for (int32_t k = 1; k < kEntries; ++k) {
    uint8_t* e = &block[kEntriesAt + uint32_t(k - 1) * kEntryBytes];
    const std::vector<uint8_t> name = qv::to_utf16le_bytes(entries[k].name, true);
    std::memcpy(e, name.data(), std::min<size_t>(name.size(), kNameBytes));
    put(e + kIdAt, entries[k].id);
    put(e + kPropertyAt, entries[k].property);
    e[kFlagAt] = entries[k].flag;
    put(e + kMinAt, entries[k].min);
    put(e + kMaxAt, entries[k].max);
  }
  for (int32_t k = 0; k < kEntries; ++k) {
    uint8_t* key = &block[kKeysAt + uint32_t(k) * 12];
    put(key, keys[k].id);
    put(key + 4, keys[k].option);
    put(key + 8, keys[k].cached);
    put(&block[kMapAt + uint32_t(k) * 4], idMap[k]);
  }
  return block;
}

/* ============================ requests ============================ */

bool SPreviewRequest::Parse(const uint8_t* bytes, uint32_t size, SPreviewRequest* r) {
  if (bytes == nullptr || size < kBytes || r == nullptr) return false;
  std::memcpy(r->raw, bytes, kBytes);
  int32_t* fields[] = {&r->id, &r->mode, &r->entry, &r->parameter, &r->option, &r->disabled,
                       &r->useTableRange, &r->onDemand, &r->iteration, &r->width, &r->height};
  for (size_t i = 0; i < std::size(fields); ++i) *fields[i] = take<int32_t>(bytes + kRequestInts[i]);
  for (int i = 0; i < 4; ++i) r->options[i] = take<int16_t>(bytes + 44 + 2 * i);
  r->time = take<double>(bytes + 56);
  r->realSetting = take<double>(bytes + 64);
  r->min = take<double>(bytes + 72);
  r->max = take<double>(bytes + 80);
  std::memcpy(r->viewKey, bytes + 144, sizeof r->viewKey);
  return true;
}

void SPreviewRequest::Write(uint8_t out[kBytes]) const {
  std::memcpy(out, raw, kBytes);
  const int32_t fields[] = {id, mode, entry, parameter, option, disabled, useTableRange, onDemand, iteration, width, height};
  for (size_t i = 0; i < std::size(fields); ++i) put(out + kRequestInts[i], fields[i]);
  for (int i = 0; i < 4; ++i) put(out + 44 + 2 * i, options[i]);
  put(out + 56, time);
  put(out + 64, realSetting);
  put(out + 72, min);
  put(out + 80, max);
  std::memcpy(out + 144, viewKey, sizeof viewKey);
}

namespace {

bool skipped(const SPreviewRequest& r, int32_t selector) {
  return r.disabled != 0 || (selector > 0 && r.id != selector) || (selector == 0 && r.onDemand != 0) ||
         r.width <= 0 || r.height <= 0;
}

int32_t drawing_side(int32_t requested) { return std::clamp(requested, kPreviewMinSide, kPreviewMaxSide); }

void log_drawing_error(int error) {
  switch (error) {
    case 1: slv_printf("MakeImage returns 0\n"); break;
    case 2: slv_printf("Null pointer in MakeImage\n"); break;
    case 4: slv_printf("Exception while getting triangulation\n"); break;
    default: slv_printf("Unknown integer exception in MakeImage: %d\n", error); break;
  }
}

}  // namespace

int32_t ServePreviewRequests(CTerminal* terminal, const SPreviewTable* table, int32_t selector, PreviewDrawer drawer,
                             void* context) {
  if (terminal == nullptr || drawer == nullptr) return 0;
  terminal->ProjectPreviewBegin();
  if (terminal->HasPreviewRequests() == 0) return 0;
  terminal->SetBusy(1);
  terminal->RewindPreviewRequests();
  int32_t sent = 0;
  uint8_t bytes[SPreviewRequest::kBytes];
  while (terminal->NextPreviewRequest(bytes) == 1) {
    SPreviewRequest r;
    if (!SPreviewRequest::Parse(bytes, sizeof bytes, &r) || skipped(r, selector)) continue;
    r.time = SolverRunState.physicalTime;
    r.iteration = SolverRunState.iteration;
    if (r.useTableRange != 0 && table != nullptr) table->GetRange(r.entry, &r.min, &r.max);
    const int error = drawer(r, drawing_side(r.width), drawing_side(r.height), context);
    if (error != 0) {
      log_drawing_error(error);
      break;
    }
    r.Write(bytes);
    terminal->SendPicture(r.id, bytes, sizeof bytes);
    ++sent;
  }
  terminal->SetBusy(0);
  return sent;
}

/* ============================ the view's geometry ============================ */

CSharedBuffer::~CSharedBuffer() {
  m_free(&vertices);
  m_free(&elements);
}

bool CSharedBuffer::Assign(const uint8_t* bytes, uint64_t size, int32_t nv, int32_t nt) {
  if (nv < 0 || nt < 0 || nv > kPreviewMaxCount || nt > kPreviewMaxCount) return false;
  const uint64_t vertexBytes = uint64_t(nv) * kVertexBytes, elementBytes = uint64_t(nt) * kElementBytes;
  if (vertexBytes + elementBytes != size || (size > 0 && bytes == nullptr)) return false;
  if (nv > 0) {
    vertices = static_cast<float*>(m_malloc(uint32_t(vertexBytes), mem__c_monitorl2__s_X));
    if (vertices == nullptr) return false;
    std::memcpy(vertices, bytes, vertexBytes);
  }
  if (nt > 0) {
    elements = static_cast<uint8_t*>(m_malloc(uint32_t(elementBytes), mem__c_monitorl2__s_L));
    if (elements == nullptr) return false;
    std::memcpy(elements, bytes + vertexBytes, elementBytes);
  }
  vertexCount = nv;
  elementCount = nt;
  return true;
}

namespace {

// The bytes of a one-dimensional byte array variant; false for anything else.
bool byte_array(const VARIANT* v, const uint8_t** bytes, uint64_t* size) {
  if (V_VT(v) != (VT_ARRAY | VT_UI1) || V_ARRAY(v) == nullptr || V_ARRAY(v)->cDims != 1) return false;
  *bytes = static_cast<const uint8_t*>(V_ARRAY(v)->pvData);
  *size = V_ARRAY(v)->rgsabound[0].cElements;
  return *bytes != nullptr || *size == 0;
}

bool read_items(IQVPreviewGeometry* g, SPreviewGeometry* out) {
  for (int32_t group = 0; group < SPreviewGeometry::kGroups; ++group) {
    int32_t count = 0;
    if (FAILED(g->GetItemCount(group, &count)) || count < 0 || count > kPreviewMaxItems) return false;
    for (int32_t item = 0; item < count; ++item) {
      int32_t nv = 0, nt = 0;
      qv::Variant bytes;
      const uint8_t* data = nullptr;
      uint64_t size = 0;
      if (FAILED(g->GetItem(group, item, &nv, &nt, bytes.get())) || !byte_array(bytes.get(), &data, &size))
        return false;
      auto buffer = std::make_shared<CSharedBuffer>();
      if (!buffer->Assign(data, size, nv, nt)) return false;
      out->groups[group].push_back(std::move(buffer));
    }
  }
  return true;
}

bool read_view(IQVPreviewGeometry* g, SPreviewGeometry* out) {
  qv::Variant record;
  if (FAILED(g->GetView(record.get())) || V_VT(record.get()) == VT_EMPTY) return true;  // no view record
  const uint8_t* data = nullptr;
  uint64_t size = 0;
  if (!byte_array(record.get(), &data, &size) || size < 144) return false;
  std::memcpy(out->view, data, sizeof out->view);
  std::memcpy(out->viewMiddle, data + 72, sizeof out->viewMiddle);
  std::memcpy(out->viewEnd, data + 96, sizeof out->viewEnd);
  out->hasView = true;
  return true;
}

}  // namespace

int GetPreviewGeometry(CTerminal* terminal, const uint8_t key[128], SPreviewGeometry* out) {
  if (terminal == nullptr || key == nullptr || out == nullptr || terminal->GetProject() == nullptr) return 0;
  *out = SPreviewGeometry{};
  qv::ComPtr<IUnknown> object;
  if (FAILED(terminal->GetProject()->GetPreviewGeometry(std::vector<uint8_t>(key, key + 128), object.out())) ||
      !object)
    return 0;
  qv::ComPtr<IQVPreviewGeometry> geometry = object.as<IQVPreviewGeometry>();
  if (!geometry || !read_items(geometry.get(), out) || !read_view(geometry.get(), out)) {
    *out = SPreviewGeometry{};
    return 0;
  }
  return 1;
}
