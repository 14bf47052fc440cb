// Solution preview pictures (see c_preview.h).
#include "common/results/c_preview.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "common/flowpar/fpar_accum.h"
#include "common/flowpar/fpar_catalogue.h"
#include "common/flowpar/fpar_query_list.h"
#include "common/flowpar/fpar_slots.h"
#include "common/mesh/3d_mesh.h"
#include "common/results/b_io_2005.h"
#include "common/results/c_face_aver.h"
#include "common/results/fld_from_solver.h"
#include "common/runtime/m_alloc.h"
#include "common/runtime/mem_owners.h"
#include "common/services/c_solver_log.h"
#include "common/services/c_terminal.h"
#include "common/services/slv_run_state.h"
#include "hostapi/IQVPreviewGeometry.h"
#include "hostapi/IQVProject.h"
#include "platform/com/safearray.h"
#include "platform/com/variant.h"
#include "common/results/fieldviewer_objects.h"

namespace {

// The byte records give no promise of alignment, so values are read and written through memcpy
// rather than through a cast pointer. The bytes keep the machine's own order.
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
  // The size is only a lower limit: a longer buffer is accepted and what lies past kBytes is
  // ignored. On false the request is left as it was.
  if (bytes == nullptr || size < kBytes || r == nullptr) return false;
  // The whole record is kept because Write starts from it. Bytes 52 to 55 and 88 to 143 belong to
  // no field here and survive only through this copy.
  std::memcpy(r->raw, bytes, kBytes);
  // The order must match kRequestInts and the list in Write, since the index alone ties a field to
  // its offset: index 8, iteration, is read from byte 32.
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
  // The raw bytes go first and the fields over them. In the other order the host's old time,
  // iteration and range would overwrite the values set since Parse.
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
  // A request with id 5 and onDemand set is served for selector -1 and for 5, but not for 0. Sides
  // of zero or less must be dropped here, because drawing_side would otherwise raise them to the
  // smallest side and a picture would be drawn.
  return r.disabled != 0 || (selector > 0 && r.id != selector) || (selector == 0 && r.onDemand != 0) ||
         r.width <= 0 || r.height <= 0;
}

// Only the size handed to the drawer is clamped. A request 120 wide is drawn at 200, while its
// record goes back to the host still saying 120.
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
  // Leaving here, before SetBusy(1), keeps the busy state paired: past this point every way out of
  // the loop reaches SetBusy(0).
  if (terminal->HasPreviewRequests() == 0) return 0;
  terminal->SetBusy(1);
  terminal->RewindPreviewRequests();
  int32_t sent = 0;
  uint8_t bytes[SPreviewRequest::kBytes];
  while (terminal->NextPreviewRequest(bytes) == 1) {
    SPreviewRequest r;
    // A request that is skipped gets no answer at all; the loop goes on to the next one.
    if (!SPreviewRequest::Parse(bytes, sizeof bytes, &r) || skipped(r, selector)) continue;
    // Time, iteration and range are settled before the drawing, so the drawer works with the same
    // values that Write puts into the returned record. Without a table, or with useTableRange at
    // 0, the host's own min and max stand.
    r.time = SolverRunState.physicalTime;
    r.iteration = SolverRunState.iteration;
    if (r.useTableRange != 0 && table != nullptr) table->GetRange(r.entry, &r.min, &r.max);
    const int error = drawer(r, drawing_side(r.width), drawing_side(r.height), context);
    if (error != 0) {
      log_drawing_error(error);
      // One failed drawing ends the pass and leaves the later requests unserved. It is a break and
      // not a return so that the busy state is still cleared and the pictures already sent are
      // still counted.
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
  // The type must match exactly, so a by-reference array is refused as well. The pointer handed
  // out is borrowed from the variant and holds only as long as the variant keeps its array.
  if (V_VT(v) != (VT_ARRAY | VT_UI1) || V_ARRAY(v) == nullptr || V_ARRAY(v)->cDims != 1) return false;
  *bytes = static_cast<const uint8_t*>(V_ARRAY(v)->pvData);
  *size = V_ARRAY(v)->rgsabound[0].cElements;
  // A null data pointer is acceptable only for an array of no elements.
  return *bytes != nullptr || *size == 0;
}

// Copies the host's nv vertices and the nt elements that follow them into
// the record's points and lines; false when the counts do not match the
// bytes (the record then frees what it took when it is destroyed).
bool fill_item(const uint8_t* bytes, uint64_t size, int32_t nv, int32_t nt, CMonitorL2Data* item) {
  // The counts are checked before they are multiplied, and the products are 64-bit, so the
  // comparison with the size cannot wrap. With nv = 4 and nt = 2 the item must be exactly 48 + 48
  // = 96 bytes: vertices in bytes 0 to 47, elements in 48 to 95.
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
  // The counts are set last, once both arrays hold their data.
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
      // Each item gets a fresh variant. The data pointer taken from it leads into its array, so
      // fill_item has to copy the bytes before this scope ends.
      qv::Variant bytes;
      const uint8_t* data = nullptr;
      uint64_t size = 0;
      if (FAILED(g->GetItem(group, item, &nv, &nt, bytes.get())) || !byte_array(bytes.get(), &data, &size))
        return false;
      auto record = std::make_unique<CMonitorL2Data>();
      // The items read before a failure stay in the groups; GetPreviewGeometry clears them by
      // assigning an empty geometry.
      if (!fill_item(data, size, nv, nt, record.get())) return false;
      out->groups[group].push_back(std::move(record));
    }
  }
  return true;
}

bool read_view(IQVPreviewGeometry* g, SPreviewGeometry* out) {
  qv::Variant record;
  // A view record that cannot be had is no failure: hasView stays false and the items already read
  // are kept. Only a record of the wrong type or shorter than 144 bytes makes the whole read fail.
  if (FAILED(g->GetView(record.get())) || V_VT(record.get()) == VT_EMPTY) return true;  // no view record
  const uint8_t* data = nullptr;
  uint64_t size = 0;
  if (!byte_array(record.get(), &data, &size) || size < 144) return false;
  // The three parts lie one after another, 72 + 24 + 48 = 144 bytes, which is the least size
  // accepted above. Further bytes are ignored.
  std::memcpy(out->view, data, sizeof out->view);
  std::memcpy(out->viewMiddle, data + 72, sizeof out->viewMiddle);
  std::memcpy(out->viewEnd, data + 96, sizeof out->viewEnd);
  out->hasView = true;
  return true;
}

}  // namespace

int GetPreviewGeometry(CTerminal* terminal, const uint8_t key[128], SPreviewGeometry* out) {
  // With a null argument or no project the output is not touched. Every later failure leaves it
  // empty instead, so a caller that reuses a geometry must look at the result.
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

/* ====================== the parameters a preview shows ====================== */

namespace {

const char kSourceName[] = "c_preview.cpp";
// The solid temperature, evaluated besides the table's parameters when heat
// conduction in solids is on; the fluid temperature's entry falls back on it.
constexpr int32_t kSolidTemperatureId = 211;
constexpr int32_t kTemperatureId = 3;
// IVisualizationParameter flags that keep a parameter out of the preview.
constexpr LONG kHiddenFlags[] = {3, 14};

visualization_parameters_getter bound_parameters = nullptr;

// Releases a COM pointer at the end of its scope.
template <class T>
struct SReleased {
  // The pointer is public so that its address can be passed to calls that return an interface. It
  // must be null at that time, or the reference it held is never released.
  T* p = nullptr;
  SReleased() = default;
  // A copy would hold the same pointer without a reference of its own, and the object would be
  // released twice.
  SReleased(const SReleased&) = delete;
  SReleased& operator=(const SReleased&) = delete;
  ~SReleased() {
    if (p != nullptr) p->Release();
  }
};

bool shown(IVisualizationParameter* parameter, int32_t* id) {
  for (LONG flag : kHiddenFlags) {
    // The result of GetFlag is not looked at, so a call that fails without writing counts as a
    // clear flag and does not hide the parameter.
    VARIANT_BOOL set = 0;
    parameter->GetFlag(flag, &set);
    if (set != 0) return false;
  }
  LONG value = -1;
  if (FAILED(parameter->GetID(&value)) || value == -1) return false;
  *id = value;
  // The id has been written by now even if the answer is false, so it means something to the
  // caller only when true is returned.
  return PreviewQueryList().HasParam(value) != 0;
}

// Returns a reference that the caller must release, or null on failure. The item's own reference
// is dropped at the end of the scope; the one from QueryInterface keeps the parameter alive.
IVisualizationParameter* collection_item(IParamCollection* collection, LONG b) {
  VARIANT index;
  VariantInit(&index);
  index.vt = VT_I4;
  index.lVal = b;
  SReleased<IUnknown> item;
  if (FAILED(collection->Item2(index, &item.p)) || item.p == nullptr) return nullptr;
  IVisualizationParameter* parameter = nullptr;
  if (FAILED(item.p->QueryInterface(IID_IVisualizationParameter, reinterpret_cast<void**>(&parameter))))
    return nullptr;
  return parameter;
}

}  // namespace

void preview_bind_parameters(visualization_parameters_getter getter) { bound_parameters = getter; }

CFparQueryList& PreviewQueryList() {
  static CFparQueryList list;
  // The list is made on first use. While it has no table, each call clears it again before handing
  // it out.
  if (list.table == nullptr) list.Clear();
  return list;
}

bool ForEachPreviewParameter(preview_parameter_visitor visit, void* context) {
  SReleased<IUnknown> object;
  if (bound_parameters == nullptr || bound_parameters(&object.p) == 0 || object.p == nullptr) return false;
  SReleased<IVisualizationParameters> parameters;
  if (FAILED(object.p->QueryInterface(IID_IVisualizationParameters, reinterpret_cast<void**>(&parameters.p))))
    return false;
  SReleased<IParamCollection> collection;
  LONG count = 0;
  if (FAILED(parameters.p->GetParameters(&collection.p)) || collection.p == nullptr ||
      FAILED(collection.p->Count(&count)) || count < 1)
    return false;
  // The collection counts from 1, so the last index is count itself. Items that cannot be fetched
  // or are not shown are passed over, and the result is true even if nothing was visited.
  for (LONG b = 1; b <= count; ++b) {
    SReleased<IVisualizationParameter> parameter;
    parameter.p = collection_item(collection.p, b);
    int32_t id = -1;
    // The visitor only borrows the parameter, which is released at the end of this turn. A visitor
    // that wants to keep it has to take its own reference.
    if (parameter.p != nullptr && shown(parameter.p, &id)) visit(parameter.p, id, context);
  }
  return true;
}

/* ============================ preview data ============================ */

SPreviewData PreviewData;

namespace {

struct STableFill {
  CPreviewParamTable* table;
  // The next free table entry. It starts at 1, so after the visit it is the number of entries plus
  // one.
  int32_t next;
};

void add_table_entry(IVisualizationParameter* parameter, int32_t id, void* context) {
  auto* fill = static_cast<STableFill*>(context);
  // Once the table is full, further parameters are dropped without a message. The highest entry
  // filled is PREVIEW_SLOTS - 1.
  if (fill->next >= PREVIEW_SLOTS) return;
  VARIANT_BOOL hidden = 0;
  parameter->GetHidden(&hidden);
  BSTR name = nullptr;
  parameter->GetName(&name);
  LONG kind = 0;
  parameter->GetUnitKind(&kind);
  const int32_t k = fill->next++;
  fill->table->Set(k, id, qv::bstr_to_wstring(name), kind, 0.0, 0.0);
  SysFreeString(name);
  int16_t ok = 0;
  // AddParam is called for hidden parameters too, so they also enter the query list; being hidden
  // only turns off their display. A negative result means the parameter cannot be evaluated, and
  // it is then listed but not displayed.
  const bool evaluable = PreviewQueryList().AddParam(id, 0) >= 0;
  fill->table->SetDisplay(k, hidden == 0 && evaluable ? 1 : 0, &ok);
}

void take_table_ranges(CPreviewParamTable* table) {
  const int32_t n = table->Count();
  if (n < 1) return;
  std::vector<SFparDesc> items(static_cast<size_t>(n) + 1, SFparDesc{});
  for (int32_t k = 1; k <= n; ++k) items[k - 1].slot = table->Entry(k).id;
  // There is one descriptor more than there are entries, and its slot of -1 closes the list. With
  // n = 3, items 0 to 2 carry table entries 1 to 3 and item 3 is the end mark.
  items[n].slot = -1;
  std::vector<double> minima(n), maxima(n);
  // If the evaluation fails, the ranges stay as add_table_entry set them, 0 to 0.
  if (CalcFparListMinMax(items.data(), n, minima.data(), maxima.data()) != 1) return;
  // Entry counts from 1 but UpdateRange from 0, hence the k - 1.
  for (int32_t k = 1; k <= n; ++k) table->UpdateRange(k - 1, minima[k - 1], maxima[k - 1], false);
}

void send_table(CTerminal* terminal, const CPreviewParamTable* table) {
  if (terminal == nullptr || table == nullptr) return;
  const std::vector<uint8_t> bytes = table->ToBytes();
  terminal->SendPreviewTable(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// The value of a table key in an evaluated set: a component of a vector
// parameter is read from its base parameter's record. False when no valid
// record holds it.
// The catalogue's component aliases, built once: they never change.
const SFparAlias* component_aliases() {
  static const std::vector<SFparAlias> aliases = [] {
    std::vector<SFparAlias> a(FPAR_SLOT_COUNT);
    fpar_build_alias_array(a.data());
    return a;
  }();
  return aliases.data();
}

// The list entry of a key; a cached index that no longer fits the list
// (rebuilt since it was taken) is looked up again.
int32_t entry_of(CFparQueryList* values, SFparKey* key) {
  // The key's cached place was found in whatever list it last met: an
  // absence there says nothing of this list, so it is looked up again too.
  int32_t at = values->FindParam(key);
  const int32_t n = static_cast<int32_t>(values->entries.size());
  // The position is checked against the list itself, since a cached one may lie past the end or
  // now belong to another slot or component.
  if (at < 0 || at >= n ||
      values->entries[size_t(at)].slot != key->slot || values->entries[size_t(at)].component != key->component) {
    // -2 marks a key that has not been looked up, which makes FindParam search instead of
    // answering from the cache.
    key->cache = -2;
    at = values->FindParam(key);
  }
  return at >= 0 && at < n ? at : -1;
}

// Where a key's value is read: its entry position (-1 none) and, for a
// component of a vector parameter, the component of its base entry.
SPreviewSource source_of(CFparQueryList* values, SFparKey* key) {
  const SFparAlias* aliases = component_aliases();
  const bool component =
      key->slot >= 0 && key->slot < FPAR_SLOT_COUNT && aliases[key->slot].component >= 0 && aliases[key->slot].baseSlot >= 0;
  // If a slot's alias names base slot 10 and component 2, the value is read as vector[2] of the
  // entry for slot 10. The base key is a temporary, so its cached place is lost on return; a key
  // that is no alias keeps its own cache between calls.
  SFparKey base{component ? aliases[key->slot].baseSlot : key->slot, key->component, -2};
  const int32_t at = entry_of(values, component ? &base : key);
  return {at, component ? aliases[key->slot].component : -1, at >= 0 ? values->entries[size_t(at)].slot : -1,
          at >= 0 ? values->entries[size_t(at)].component : -1};
}

// Where a source's entry is defined: its slot mask, every place for an
// entry that names none, nothing without an entry.
uint32_t places_of(const CFparQueryList* values, const SPreviewSource& source) {
  if (source.at < 0) return 0;
  const uint32_t mask = values->entries[size_t(source.at)].mask;
  return mask != 0 ? mask : ~uint32_t{0};
}

// The value at a source among the list's entries; false when no valid
// record holds it.
bool value_at(const SFparEntry* entries, const SPreviewSource& source, double* value) {
  // The output may have been overwritten with a NaN or an infinity even though false is returned,
  // so callers must not use it then.
  if (source.at < 0 || entries[source.at].active == 0) return false;
  const SFparEntry& e = entries[source.at];
  *value = source.component >= 0 ? e.vector[source.component] : e.value;
  return std::isfinite(*value);
}

}  // namespace

void SPreviewData::Init(CTerminal* terminal) {
  if (table == nullptr) table = new (std::nothrow) CPreviewParamTable();
  if (table == nullptr) return;
  try {
    table->Reset();
    STableFill fill{table, 1};
    ForEachPreviewParameter(add_table_entry, &fill);
    m_free(&flags);
    // Entries count from 1, so three parameters give a count of 4 and four flag bytes. Byte 0 is
    // unused, which lets the entry number index the flags directly.
    count = fill.next;
    // Without flags the count drops to 0, which turns UpdateRanges and the later SendPreviewTable
    // into no-ops. The table itself is still given its ranges and sent below.
    if (!m_alloc_array_1a(static_cast<uint32_t>(count), &flags, mem__c_preview__m_init)) count = 0;
    table->BuildIdMap();
    take_table_ranges(table);
  } catch (...) {
    table->Reset();
    slv_printf("Exception in SPreviewData::Init %s(%d)\n", kSourceName, __LINE__);
  }
  send_table(terminal, table);
}

void SPreviewData::ResetFlags() {
  if (flags != nullptr && count > 0) std::fill(flags, flags + count, uint8_t{0});
  resolvedFor = nullptr;
}

// Every table key's source in the list, and the solid temperature's for a
// temperature entry: looked up once per scan instead of once per element.
void SPreviewData::ResolveSources(CFparQueryList* values, int32_t n) {
  sources.assign(static_cast<size_t>(n), SPreviewSource{});
  solidSources.assign(static_cast<size_t>(n), SPreviewSource{});
  read.clear();
  rowsAt.clear();
  // lastRows points into rowsAt, so it must be dropped together with it; otherwise UpdateRanges
  // could follow it into freed rows.
  lastRows = nullptr;
  anyReadPlace = 0;
  for (int32_t b = 1; b <= n; ++b) {
    sources[size_t(b - 1)] = source_of(values, table->GetKey(b));
    // Only the temperature entry gets a second source, and only with conduction in solids on. For
    // the others the solid source keeps its position of -1 and yields no value.
    if (solid_conduction_flag != 0 && table->Entry(b).id == kTemperatureId) {
      SFparKey solid{kSolidTemperatureId, 0, -2};
      solidSources[size_t(b - 1)] = source_of(values, &solid);
    }
    const SPreviewSource& source = sources[size_t(b - 1)];
    const SPreviewSource& solid = solidSources[size_t(b - 1)];
    if (source.at >= 0 || solid.at >= 0) {
      // The places of both sources are joined. If the fluid source is defined at mask 1 and the
      // solid one at mask 2, the row has mask 3 and is visited at either place. Entries with
      // neither source never get a row.
      read.push_back(SReadRow{b, places_of(values, source) | places_of(values, solid), source, solid});
      anyReadPlace |= read.back().places;
    }
  }
  resolvedFor = values;
  resolvedRevision = values->revision;
}

bool SPreviewData::SourcesFit(const CFparQueryList* values, int32_t n) const {
  // The pointer alone is not enough, because the same list can be refilled: the revision catches
  // that, and the size catches a table with another number of entries.
  return resolvedFor == values && resolvedRevision == values->revision && sources.size() == size_t(n);
}

const std::vector<SPreviewData::SReadRow>& SPreviewData::RowsAt(uint32_t places) {
  lastPlaces = places;
  for (const SPlaceRows& at : rowsAt)
    if (at.places == places) return *(lastRows = &at.rows);
  // Growing rowsAt can move its elements, so a reference from an earlier call does not outlast
  // this one. lastRows is set anew on the way out and so never keeps an old address.
  SPlaceRows& at = rowsAt.emplace_back(SPlaceRows{places, {}});
  for (const SReadRow& r : read)
    if ((r.places & places) != 0) at.rows.push_back(r);
  return *(lastRows = &at.rows);
}

void SPreviewData::UpdateRanges(CFparQueryList* values, uint32_t places) {
  if (flags == nullptr || count == 0 || table == nullptr || values == nullptr) return;
  // The flags hold count bytes and are indexed by rows from 1, so rows may go no further than
  // count - 1 even if the table has more entries.
  const int32_t n = std::min(table->Count(), count - 1);
  if (!SourcesFit(values, n)) ResolveSources(values, n);
  if ((anyReadPlace & places) == 0) return;
  // The list keeps its revision and entries through a scan: the sources
  // found for it hold for every element, and the rows read do not write it.
  const SFparEntry* entries = values->entries.data();
  CPreviewParamTable* ranges = table;
  uint8_t* seen = flags;
  // lastPlaces alone cannot tell whether the shortcut holds: it keeps its old value when
  // ResolveSources discards the rows, so lastRows must be tested first.
  const std::vector<SReadRow>& rows = lastRows != nullptr && lastPlaces == places ? *lastRows : RowsAt(places);
  for (const SReadRow& r : rows) {
    double value = 0.0;
    // The fluid value comes first and the solid one is read only when the former is inactive or
    // not finite. With neither, the row's range and flag stay as they are.
    if (!value_at(entries, r.source, &value) && !value_at(entries, r.solid, &value)) continue;
    if (seen[r.row] != 0) {
      ranges->UpdateRange(r.row - 1, value, value, true);
      continue;
    }
    // The first value replaces the range left from before, later ones only widen it: the values 5,
    // 3 and 8 give 5 to 5, then 3 to 5, then 3 to 8.
    ranges->UpdateRange(r.row - 1, value, value, false);
    seen[r.row] = 1;
  }
}

void SPreviewData::Free() {
  m_free(&flags);
  // The sources were found for the keys of the table deleted below, so the next scan has to look
  // them up again.
  resolvedFor = nullptr;
  count = 0;
  delete table;
  table = nullptr;
}

void SendPreviewTable(CTerminal* terminal) {
  if (PreviewData.table != nullptr && PreviewData.count > 0) send_table(terminal, PreviewData.table);
}

void PreparePreviews(CTerminal* terminal) {
  PreviewData.Init(terminal);
  if (terminal == nullptr) return;
  terminal->NotifyState(23);
  terminal->SetBusy(0);
}

/* ============================ the drawing pass ============================ */

namespace {

const SPreviewLibrary* bound_library = nullptr;
bool first_call_done = false;
bool monitor_mode = false;  // QVMONITOR was set at the first call

// Results-library settings the pass writes.
enum : int32_t {
  kIntDrawingMode = 2,
  kIntMode0Option = 5,
  kIntMode1Option = 9,
  kIntMonitor = 66,
  kIntWidth = 70,
  kIntHeight = 71,
  kIntUseTableRange = 104,
  kIntDrawingOption = 105,
  kFltRealSetting = 48,
};

struct SPass {
  CTerminal* terminal;
  // Set by draw_request when it swaps the face-averaged velocities in, and read by
  // MakePreviewImage after the pass to know whether they must be swapped back.
  bool swapped;
};

int draw_in_library(const SPreviewRequest& r, int32_t width, int32_t height) {
  const SPreviewLibrary* lib = bound_library;
  // All four entries are checked before the first setting is written, so an incomplete library is
  // left with its settings unchanged.
  if (lib->set_v_int_arr == nullptr || lib->set_v_flt_arr == nullptr || lib->SetCurPar2 == nullptr ||
      lib->MakeImage == nullptr)
    return 2;
  // MakeImage takes no arguments and draws from the library's current settings, so all of them
  // have to be written before it is called.
  lib->set_v_int_arr(kIntMonitor, 1);
  lib->set_v_flt_arr(kFltRealSetting, r.realSetting);
  lib->set_v_int_arr(kIntDrawingOption, r.option);
  lib->set_v_int_arr(kIntUseTableRange, r.useTableRange);
  lib->set_v_int_arr(kIntWidth, width);
  lib->set_v_int_arr(kIntHeight, height);
  lib->SetCurPar2(r.parameter, 0, r.min, r.max);
  lib->set_v_int_arr(kIntDrawingMode, r.mode);
  if (r.mode == 0) lib->set_v_int_arr(kIntMode0Option, 254);
  if (r.mode == 1) lib->set_v_int_arr(kIntMode1Option, 50);
  return lib->MakeImage() == 0 ? 1 : 0;
}

// The library's records over the view's copied items: PREVIEW_ITEMs point
// into the items' arrays, the lists into the item pointers.
struct SPreviewView {
  std::vector<PREVIEW_ITEM> items[SPreviewGeometry::kGroups];
  std::vector<PREVIEW_ITEM*> pointers[SPreviewGeometry::kGroups];
  // The record points into the vectors above and, through the items, into the arrays of the
  // geometry. Both must outlive the library's call, and a copy of this object would still point
  // into the one it was copied from.
  PREVIEW_GEOMETRY record;

  explicit SPreviewView(const SPreviewGeometry& g) {
    for (int k = 0; k < SPreviewGeometry::kGroups; ++k) {
      for (const auto& item : g.groups[k]) {
        PREVIEW_ITEM it;
        it.vertex_count = item->pointCount;
        it.vertices = item->points;
        it.segment_count = item->lineCount;
        it.segments = static_cast<float*>(item->lines);
        items[k].push_back(it);
      }
      // The addresses are taken in a second loop, once the vector has its final size; a push_back
      // after that could move the items and leave the pointers dangling.
      for (PREVIEW_ITEM& it : items[k]) pointers[k].push_back(&it);
      record.groups[k].items = pointers[k].empty() ? nullptr : pointers[k].data();
      record.groups[k].count = static_cast<int32_t>(pointers[k].size());
    }
    if (!g.hasView) return;
    std::memcpy(record.axes, g.view, sizeof record.axes);
    std::memcpy(record.origin, g.viewMiddle, sizeof record.origin);
    std::memcpy(record.domain_box, g.viewEnd, sizeof record.domain_box);
  }
};

// The drawing record of a view picture. Both sides are the drawing sizes
// (the request's, raised to the smallest side).
PREVIEW_REQUEST preview_request(const SPreviewRequest& r, int32_t width, int32_t height) {
  PREVIEW_REQUEST q;
  q.param_id = r.parameter;
  q.min_value = r.min;
  q.max_value = r.max;
  q.width = width;
  q.height = height;
  // The options are not passed on in their own order: the second fills fit_to_section and the
  // first goes to reserved.
  q.fit_to_section = r.options[1];
  q.reserved = r.options[0];
  q.draw_mesh = r.options[2];
  // Mode 1 always interpolates; the host's fourth option counts only in the other modes.
  q.interpolate = r.mode == 1 ? 1 : r.options[3];
  q.vector_density = r.realSetting;
  q.kind = r.mode;
  return q;
}

// The picture of the view's geometry, drawn by the library's
// MakeFishPreview: 0 drawn, 1 nothing drawn, 2 no parameter or record.
int draw_view_preview(const SPreviewRequest& r, int32_t width, int32_t height, SPass* pass) {
  const SPreviewLibrary* lib = bound_library;
  if (lib->MakeFishPreview == nullptr) return 2;
  SPreviewGeometry geometry;
  // The result is not needed: without a readable geometry the structure is empty, and the library
  // is then called with three empty groups.
  GetPreviewGeometry(pass->terminal, r.viewKey, &geometry);
  SPreviewView view(geometry);
  PREVIEW_REQUEST request = preview_request(r, width, height);
  const int32_t result = lib->MakeFishPreview(&view.record, &request);
  if (result == 1) return 0;
  return result == PREVIEW_NULL_POINTER ? 2 : 1;
}

int draw_request(const SPreviewRequest& r, int32_t width, int32_t height, void* context) {
  auto* pass = static_cast<SPass*>(context);
  // The swap waits for the first request that is really drawn, so a pass that skips everything
  // leaves the cells alone. The flag keeps a second picture from swapping again.
  if (!pass->swapped) {
    SwapFaceAveraged(1);
    pass->swapped = true;
  }
  return monitor_mode ? draw_in_library(r, width, height) : draw_view_preview(r, width, height, pass);
}

}  // namespace

// Only the pointer is kept, so the record must stay alive for as long as it is bound.
void preview_bind_library(const SPreviewLibrary* library) { bound_library = library; }

void preview_reset_first_call() {
  first_call_done = false;
  monitor_mode = false;
}

int32_t MakePreviewImage(CTerminal* terminal, int32_t selector) {
  const bool loaded = bound_library != nullptr && bound_library->loaded;
  if (!first_call_done) {
    first_call_done = true;
    if (!loaded) {
      if (bound_library != nullptr && bound_library->report_binding_error != nullptr)
        bound_library->report_binding_error(kSourceName, __LINE__);
      return 0;
    }
    // The variable is read once, and only if the library is loaded at the first call. Setting it
    // later changes nothing, and with a library that is bound only later the mode stays off until
    // preview_reset_first_call.
    monitor_mode = std::getenv("QVMONITOR") != nullptr;
  } else {
    if (!loaded) return 0;
    UpdateSolverField();
  }
  SPass pass{terminal, false};
  const int32_t sent = ServePreviewRequests(terminal, PreviewData.table, selector, draw_request, &pass);
  // The flag decides, not the number sent: a first drawing that fails sends nothing, yet the cells
  // have already been swapped and must be put back.
  if (pass.swapped) {
    SwapFaceAveraged(0);
    FreeDepositoryArrays();
  }
  return sent;
}

/* ======================= the field lent to the library ======================= */

int LoadSolverField(const std::wstring& projectFolder, int32_t supportFlag) {
  const SPreviewLibrary* lib = bound_library;
  if (lib == nullptr || !lib->loaded || lib->LoadFldFromSolver == nullptr) return 0;
  FLD_FROM_SOLVER record{};
  fld_record_fill(&record);
  std::u16string name;
  // The folder C:\work\p1 becomes C:?work?p1?output, a name that only labels the lent field.
  for (wchar_t c : projectFolder) name += c == L'\\' ? u'?' : static_cast<char16_t>(c);
  name += u"?output";
  // This entry is optional: a library without it is still given the field.
  if (lib->set_QVSUPPORT != nullptr) lib->set_QVSUPPORT(supportFlag);
  return lib->LoadFldFromSolver(name.c_str(), &record) == 1 ? 1 : 0;
}

int UpdateSolverField() {
  const SPreviewLibrary* lib = bound_library;
  if (lib == nullptr || !lib->loaded || lib->UpdateSolverData == nullptr) return 0;
  SOLVER_DATA_UPDATE update{};
  update.size = sizeof update;
  update.version = FLD_FROM_SOLVER_VERSION;
  update.a_arr = a_arr;
  update.I_arr = I_arr;
  update.run_time = SolverRunState.physicalTime;
  // The lengths come from the destination fields, so mesh_identity and solution_identity must each
  // hold at least that many bytes.
  std::memcpy(update.mesh_uuid, mesh_identity, sizeof update.mesh_uuid);
  std::memcpy(update.results_uuid, solution_identity, sizeof update.results_uuid);
  return lib->UpdateSolverData(&update) == 1 ? 1 : 0;
}
