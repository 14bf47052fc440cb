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

namespace {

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

int32_t ServePreviewRequests(CTerminal* terminal, const CPreviewParamTable* table, int32_t selector, PreviewDrawer drawer,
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

namespace {

// The bytes of a one-dimensional byte array variant; false for anything else.
bool byte_array(const VARIANT* v, const uint8_t** bytes, uint64_t* size) {
  if (V_VT(v) != (VT_ARRAY | VT_UI1) || V_ARRAY(v) == nullptr || V_ARRAY(v)->cDims != 1) return false;
  *bytes = static_cast<const uint8_t*>(V_ARRAY(v)->pvData);
  *size = V_ARRAY(v)->rgsabound[0].cElements;
  return *bytes != nullptr || *size == 0;
}

// Copies the host's nv vertices and the nt elements that follow them into
// the record's points and lines; false when the counts do not match the
// bytes (the record then frees what it took when it is destroyed).
bool fill_item(const uint8_t* bytes, uint64_t size, int32_t nv, int32_t nt, CMonitorL2Data* item) {
  if (nv < 0 || nt < 0 || nv > kPreviewMaxCount || nt > kPreviewMaxCount) return false;
  const uint64_t vertexBytes = uint64_t(nv) * SPreviewGeometry::kVertexBytes;
  const uint64_t elementBytes = uint64_t(nt) * SPreviewGeometry::kElementBytes;
  if (vertexBytes + elementBytes != size || (size > 0 && bytes == nullptr)) return false;
  if (nv > 0) {
    item->points = static_cast<float*>(m_malloc(uint32_t(vertexBytes), mem__c_monitorl2__s_X));
    if (item->points == nullptr) return false;
    std::memcpy(item->points, bytes, vertexBytes);
  }
  if (nt > 0) {
    item->lines = m_malloc(uint32_t(elementBytes), mem__c_monitorl2__s_L);
    if (item->lines == nullptr) return false;
    std::memcpy(item->lines, bytes + vertexBytes, elementBytes);
  }
  item->pointCount = nv;
  item->lineCount = nt;
  return true;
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
      auto record = std::make_unique<CMonitorL2Data>();
      if (!fill_item(data, size, nv, nt, record.get())) return false;
      out->groups[group].push_back(std::move(record));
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
