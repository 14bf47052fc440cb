// The batch job set (see BatchTaskList.h).
#include "post/core/BatchTaskList.h"

#include <new>
#include <string>
#include <utility>

#include "hostapi/IQVProject.h"
#include "platform/com/variant.h"
#include "platform/win/wtext.h"
#include "post/document/cdoc.h"

namespace {

// The indexes of Item: 100 x group + list, both from 1.
constexpr LONG kGroupStride = 100;

// The name of an object of the add-in (slot 155); empty when it has none.
std::wstring NameOf(IUnknown* object) {
  // Null is accepted because RunAll passes a null object for a list whose project could not be
  // read.
  if (object == nullptr) return {};
  IQVNamedObject* named = nullptr;
  if (FAILED(object->QueryInterface(IID_IQVNamedObject, reinterpret_cast<void**>(&named))) || named == nullptr)
    return {};
  BSTR name = nullptr;
  std::wstring text;
  if (SUCCEEDED(named->GetName(&name))) text = qv::bstr_to_wstring(name);
  // Runs on failure too: name is then still null, which SysFreeString accepts.
  SysFreeString(name);
  named->Release();
  return text;
}

// Item `index` of a collection queried for interface I (one reference),
// or the failing call's HRESULT.
template <class I>
HRESULT ItemAs(IQVItemCollection* collection, LONG index, I** out) {
  *out = nullptr;
  VARIANT at;
  VariantInit(&at);
  at.vt = VT_I4;
  at.lVal = index;
  IDispatch* item = nullptr;
  HRESULT hr = collection->Item(at, &item);
  if (FAILED(hr)) return hr;
  if (item == nullptr) return E_FAIL;
  hr = item->QueryInterface(qv::InterfaceId<I>, reinterpret_cast<void**>(out));
  // The queried interface holds its own reference, so the one from Item can go whether or not the
  // query succeeded.
  item->Release();
  return FAILED(hr) ? hr : (*out == nullptr ? E_NOINTERFACE : S_OK);
}

CBRPBatch* BatchObject(IBRPBatch* list) {
  // An unchecked downcast through the dispatch base: it is valid only if the list really is a
  // CBRPBatch, so an IBRPBatch of another class must never get into the groups.
  return static_cast<CBRPBatch*>(static_cast<CPostDispatch<IBRPBatch>*>(list));
}

bool IsEnabled(IBRPBatch* list) {
  VARIANT_BOOL enabled = 0;
  // A list that cannot answer counts as disabled, and RunAll leaves it out.
  return SUCCEEDED(list->get_Enabled(&enabled)) && enabled != 0;
}

}  // namespace

// Returns null when memory runs out instead of throwing; the caller owns the first reference.
CBatchJobSet* CBatchJobSet::Create() { return new (std::nothrow) CPostObject<CBatchJobSet, IBatchJobSet>(); }

CBatchJobSet::~CBatchJobSet() {
  ReleaseGroups(m_groups);
  ReleaseGroups(m_savedGroups);
  if (m_source != nullptr) m_source->Release();
}

void CBatchJobSet::ReleaseGroup(SGroup& group) {
  for (IBRPBatch* list : group.lists) list->Release();
  group.lists.clear();
  // The pointer is cleared before Release is called. A half-built group without an item is fine
  // too, which Build relies on when BuildGroup fails.
  if (group.item != nullptr) std::exchange(group.item, nullptr)->Release();
}

void CBatchJobSet::ReleaseGroups(std::vector<SGroup>& groups) {
  for (SGroup& group : groups) ReleaseGroup(group);
  groups.clear();
}

// On failure the group keeps whatever was collected so far, and the caller has to release it. On
// success item is never null, which Save depends on.
HRESULT CBatchJobSet::BuildGroup(IDispatch* entry, SGroup* group) {
  HRESULT hr = entry->QueryInterface(IID_IQVBatchGroupItem, reinterpret_cast<void**>(&group->item));
  if (FAILED(hr) || group->item == nullptr) return FAILED(hr) ? hr : E_NOINTERFACE;
  IQVItemCollection* lists = nullptr;
  hr = group->item->GetLists(&lists);
  if (FAILED(hr) || lists == nullptr) return FAILED(hr) ? hr : E_FAIL;
  LONG count = 0;
  hr = lists->Count(&count);
  // Collection indexes start at 1. The test of hr ends the loop at the first list that fails and
  // skips it when Count failed.
  for (LONG i = 1; SUCCEEDED(hr) && i <= count; ++i) {
    IBRPBatch* list = nullptr;
    hr = ItemAs(lists, i, &list);
    if (SUCCEEDED(hr)) group->lists.push_back(list);
  }
  lists->Release();
  return hr;
}

// All or nothing for the groups: one failing entry empties m_groups again. The source stays held
// even then, and saved copies from an earlier Save are not touched.
HRESULT CBatchJobSet::Build(IQVBatchSource* source) {
  ReleaseGroups(m_groups);
  if (m_source != nullptr) std::exchange(m_source, nullptr)->Release();
  if (source == nullptr) return E_FAIL;
  source->AddRef();
  m_source = source;
  IQVItemCollection* groups = nullptr;
  HRESULT hr = source->GetGroups(&groups);
  if (FAILED(hr) || groups == nullptr) return FAILED(hr) ? hr : E_FAIL;
  LONG count = 0;
  hr = groups->Count(&count);
  for (LONG i = 1; SUCCEEDED(hr) && i <= count; ++i) {
    IDispatch* entry = nullptr;
    hr = ItemAs(groups, i, &entry);
    if (FAILED(hr)) break;
    SGroup group;
    hr = BuildGroup(entry, &group);
    entry->Release();
    if (FAILED(hr)) {
      ReleaseGroup(group);
      break;
    }
    // The references move into the vector with the group, so nothing is added or released here.
    m_groups.push_back(std::move(group));
  }
  groups->Release();
  if (FAILED(hr)) ReleaseGroups(m_groups);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CBatchJobSet::Source(IUnknown** source) {
  if (source == nullptr) return E_INVALIDARG;
  *source = m_source;
  // Without a source the caller gets null and S_FALSE, which SUCCEEDED accepts, so callers must
  // test the pointer as well.
  if (m_source == nullptr) return S_FALSE;
  m_source->AddRef();
  return S_OK;
}

HRESULT CBatchJobSet::Item(LONG index, IBRPBatch** list) {
  if (list == nullptr) return E_INVALIDARG;
  *list = nullptr;
  const std::vector<SGroup>& groups = ActiveGroups();
  // Index 203 gives group 2 and member 3, stored at groups[1].lists[2]. Index 200 has member 0 and
  // is refused, so only the first 99 lists of a group can be reached.
  const LONG group = index / kGroupStride, member = index % kGroupStride;
  if (group < 1 || member < 1 || group > static_cast<LONG>(groups.size())) return E_INVALIDARG;
  const std::vector<IBRPBatch*>& lists = groups[static_cast<size_t>(group - 1)].lists;
  if (member > static_cast<LONG>(lists.size())) return E_INVALIDARG;
  *list = lists[static_cast<size_t>(member - 1)];
  (*list)->AddRef();
  return S_OK;
}

// The lists of the current configuration run first, as they are; every
// other enabled list is made current through its group and run once, and
// the first current object is current again at the end.
HRESULT CBatchJobSet::RunAll() {
  if (m_source == nullptr) return E_FAIL;
  IQVCurrentHolder* holder = nullptr;
  IQVNamedObject* current = nullptr;
  if (FAILED(m_source->GetCurrentHolder(&holder)) || holder == nullptr) return E_FAIL;
  const HRESULT got = holder->GetCurrent(&current);
  holder->Release();
  if (FAILED(got) || current == nullptr) return E_FAIL;
  // Read before anything is switched, as it decides which lists belong to the object that is
  // current now.
  const std::wstring currentName = NameOf(current);

  // Each list with its project object and that object's name.
  struct SEntry {
    IQVBatchGroupItem* item;
    IBRPBatch* list;
    IUnknown* object;
    bool same;
  };
  // Enabled states, projects and names are all read before the first Run, so a run that changes
  // them does not alter the selection.
  std::vector<SEntry> entries;
  for (const SGroup& group : ActiveGroups())
    for (IBRPBatch* list : group.lists) {
      if (!IsEnabled(list)) continue;
      IUnknown* object = nullptr;
      if (FAILED(list->get_Project(&object))) object = nullptr;
      // Matching goes by name, not by object, and ignores case: "Default" and "DEFAULT" are the
      // same configuration. A list without a readable project has an empty name.
      entries.push_back({group.item, list, object, qv::wcsicmp_qv(NameOf(object), currentName) == 0});
    }
  for (const SEntry& entry : entries)
    if (entry.same) {
      entry.list->Run(argument);
      break;
    }
  IQVBatchGroupItem* switched = nullptr;
  for (const SEntry& entry : entries) {
    if (entry.same) continue;
    entry.item->MakeCurrent(entry.object);
    entry.list->Run(argument);
    // Keeps the last group that switched, and the original object is made current again through
    // it. If it stays null, nothing was switched and nothing needs undoing.
    switched = entry.item;
  }
  if (switched != nullptr) switched->MakeCurrent(current);
  for (const SEntry& entry : entries)
    if (entry.object != nullptr) entry.object->Release();
  current->Release();
  // The results of the single runs are not collected: a failing list does not stop the later ones,
  // and S_OK means only that the batch was carried through.
  return S_OK;
}

HRESULT CBatchJobSet::Save() {
  // Drops an earlier saved set first, so the move into m_savedGroups below overwrites an empty
  // vector and loses no references.
  Restore(0);
  std::vector<SGroup> saved;
  for (const SGroup& group : m_groups) {
    SGroup copy;
    copy.item = group.item;
    // The group item is shared with the live group and gets one more reference; only the lists are
    // cloned.
    copy.item->AddRef();
    for (IBRPBatch* list : group.lists) {
      IBRPBatch* clone = nullptr;
      if (FAILED(list->Clone(&clone)) || clone == nullptr) {
        // The group in progress is not yet in `saved`, so it needs its own release. After this
        // failure useSaved is 0 and no saved set exists.
        ReleaseGroup(copy);
        ReleaseGroups(saved);
        return E_OUTOFMEMORY;
      }
      copy.lists.push_back(clone);
    }
    saved.push_back(std::move(copy));
  }
  // Stored only once every clone exists, so a partial set is never visible.
  m_savedGroups = std::move(saved);
  useSaved = 1;
  return S_OK;
}

HRESULT CBatchJobSet::Restore(LONG apply) {
  useSaved = 0;
  // Copying back needs the same number of groups, and below it the same number of lists per group.
  // Build can change the live groups after a Save; with 3 live and 2 saved groups nothing is
  // copied, yet the saved set is released and S_OK returned.
  if (apply != 0 && m_savedGroups.size() == m_groups.size())
    for (size_t g = 0; g < m_groups.size(); ++g) {
      std::vector<IBRPBatch*>& lists = m_groups[g].lists;
      const std::vector<IBRPBatch*>& saved = m_savedGroups[g].lists;
      if (lists.size() != saved.size()) continue;
      for (size_t m = 0; m < lists.size(); ++m) {
        CBRPBatch* live = BatchObject(lists[m]);
        // The values are copied into the existing object, so pointers handed out by Item stay
        // valid and see the restored state. notifyChanges is 1 during the assignment and then gets
        // its former value back, whatever the saved copy held.
        const uint8_t notify = std::exchange(live->notifyChanges, 1);
        *live = *BatchObject(saved[m]);
        live->notifyChanges = notify;
      }
    }
  ReleaseGroups(m_savedGroups);
  return S_OK;
}

HRESULT CBatchJobSet::get_Option(VARIANT_BOOL* out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = option != 0 ? -1 : 0;
  return S_OK;
}

HRESULT CBatchJobSet::put_Option(VARIANT_BOOL value) {
  // Any nonzero value is stored as 1 and read back as -1, the COM value for true: putting 5
  // returns -1.
  option = value != 0 ? 1 : 0;
  return S_OK;
}

HRESULT CreateBatchJobSet(CDoc* doc, IBatchJobSet** out) {
  if (out == nullptr) return E_FAIL;
  *out = nullptr;
  IQVProject* project = doc != nullptr ? doc->GetProjectInterface() : nullptr;
  if (project == nullptr) return E_FAIL;
  IQVBatchSource* source = nullptr;
  HRESULT hr = project->QueryInterface(IID_IQVBatchSource, reinterpret_cast<void**>(&source));
  if (FAILED(hr) || source == nullptr) return FAILED(hr) ? hr : E_NOINTERFACE;
  CBatchJobSet* set = CBatchJobSet::Create();
  if (set == nullptr) {
    source->Release();
    return E_OUTOFMEMORY;
  }
  hr = set->Build(source);
  // Build took its own reference, so this one is released whether or not it succeeded.
  source->Release();
  if (FAILED(hr)) {
    // Gives up the creation reference, and with it the half-filled set and the source it holds;
    // *out is still null.
    set->Release();
    return hr;
  }
  *out = set;  // the creation reference goes to the caller
  return S_OK;
}
