// The context menus of the host's feature tree: the entries of a kind's
// folder (GetFeatureFolderMenu) and of one feature (GetFeatureMenu). An
// entry is offered when the state method of its command answers 1 now, so
// the menu holds only what can run; RunCommand performs the chosen id.
#include <new>
#include <string>
#include <vector>

#include "hostapi/IPostItemCollection.h"
#include "hostapi/IQVProject.h"
#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "post/core/AddInLink.h"
#include "post/core/App.h"
#include "post/core/PostExports.h"
#include "post/core/PostResScope.h"
#include "post/document/cdoc.h"
#include "post/plots/CVariantArray.h"
#include "post/render/ModelView.h"

BSTR (*CDoc::s_allocMenuText)(const std::wstring& text) = [](const std::wstring& text) {
  return qv::bstr_from_wstring(text);
};

struct CDoc::SMenuState {
  bool trajectoriesUnavailable = false;
  int32_t selectionCount = 1;
  bool meshEditorOpen = false;  // editor code 10
  bool limitedResults = false;
};

namespace {

constexpr int32_t kSeparator = -1;

// Command identifiers (performed by RunCommand or, for the last four, by
// the tree itself).
enum : int32_t {
  kInsertReport = 1087, kMeshDisplay = 1089, kMeshToSpreadsheet = 1090, kMeshToText = 1091, kExport = 1098,
  kRun = 1099, kInsert = 1100, kEdit = 1101, kShow = 1102, kHide = 1103, kClear = 1104, kCopy = 1105,
  kShowAll = 1107, kHideAll = 1108, kClearAll = 1109, kActivate = 1110, kEditStudy = 1114, kAnimate = 1167,
  kProperties = 1024, kDelete = 1055, kDeleteAll = 1106, kRename = 1111,
};

// Resource numbers of the entry texts.
enum : unsigned {
  kTextInjections = 44, kTextRename = 45, kTextAnimate = 50, kTextRun = 51, kTextParticleStudy = 613,
  kTextInsert = 639, kTextHide = 640, kTextShow = 641, kTextHideAll = 642, kTextShowAll = 643, kTextDelete = 644,
  kTextDeleteAll = 645, kTextClear = 646, kTextInsertReport = 647, kTextRunStudy = 648, kTextProperties = 649,
  kTextCopy = 650, kTextMeshDisplay = 651, kTextMeshToSpreadsheet = 652, kTextMeshToText = 653, kTextExport = 654,
  kTextEdit = 655, kTextClearAll = 656, kTextActivate = 657, kTextInsertInjection = 658, kTextEditStudy = 681,
};

std::wstring Text(unsigned id) { return LoadPostString(id); }
std::wstring Joined(unsigned first, unsigned second) { return Text(first) + L" " + Text(second); }
// The folder commands of a study's injections carry the injections' name.
std::wstring ForInjections(unsigned id) { return Joined(id, kTextInjections); }


// The entries in menu order, the state methods asked on the document's own
// interface with the kind and a fresh copy of the identifier (which each
// state method frees; null for the folders' per-feature states).
class CMenuBuild {
 public:
  CMenuBuild(IPostDoc* doc, LONG kind, const std::wstring* id) : m_doc(doc), m_kind(kind), m_id(id) {}

  void Add(int32_t command, std::wstring text) {
    m_ids.push_back(command);
    m_texts.push_back(std::move(text));
  }
  void Separator() { Add(kSeparator, std::wstring()); }

  // A state method's answer for the menu's kind (and feature); the
  // methods answer in 32 or 16 bits.
  template <class Answer>
  bool Asks(HRESULT (IPostDoc::*state)(LONG, BSTR, Answer*)) const { return Asks(state, m_kind); }
  template <class Answer>
  bool Asks(HRESULT (IPostDoc::*state)(LONG, BSTR, Answer*), LONG kind) const {
    Answer answer = 0;
    (m_doc->*state)(kind, Fresh(), &answer);
    return answer != 0;
  }
  template <class Answer>
  bool Asks(HRESULT (IPostDoc::*state)(LONG, Answer*)) const { return Asks(state, m_kind); }
  template <class Answer>
  bool Asks(HRESULT (IPostDoc::*state)(LONG, Answer*), LONG kind) const {
    Answer answer = 0;
    (m_doc->*state)(kind, &answer);
    return answer != 0;
  }
  bool AsksExport() const {
    LONG answer = 0;
    m_doc->GetExportFeatureState(m_kind, Fresh(), &answer);
    return answer != 0;
  }
  BSTR Fresh() const { return m_id != nullptr ? qv::bstr_from_wstring(*m_id) : nullptr; }

  LONG kind() const { return m_kind; }
  const std::vector<int32_t>& ids() const { return m_ids; }
  const std::vector<std::wstring>& texts() const { return m_texts; }

 private:
  IPostDoc* m_doc;
  LONG m_kind;
  const std::wstring* m_id;
  std::vector<int32_t> m_ids;
  std::vector<std::wstring> m_texts;
};

// Insert, then one group of hide-all, show-all and clear-all between
// separators, then delete-all.
void AddFolderEntries(CMenuBuild& m) {
  if (m.Asks(&IPostDoc::GetInsertFeatureState)) m.Add(kInsert, Text(kTextInsert));
  bool grouped = false;
  if (m.Asks(&IPostDoc::On_HideAllFeatures)) {
    m.Separator();
    m.Add(kHideAll, Text(kTextHideAll));
    grouped = true;
  }
  if (m.Asks(&IPostDoc::On_ShowAllFeatures)) {
    if (!grouped) m.Separator();
    m.Add(kShowAll, Text(kTextShowAll));
    grouped = true;
  }
  if (m.Asks(&IPostDoc::On_DeleteAllFeatures)) {
    if (grouped) m.Separator();
    m.Add(kDeleteAll, Text(kTextDeleteAll));
  }
}

void AddIsosurfaceEntries(CMenuBuild& m, bool exportable) {
  if (m.Asks(&IPostDoc::On_EditFeature)) m.Add(kEdit, Text(kTextEdit));
  if (m.Asks(&IPostDoc::On_HideFeature)) m.Add(kHide, Text(kTextHide));
  if (m.Asks(&IPostDoc::On_ShowFeature)) m.Add(kShow, Text(kTextShow));
  if (m.Asks(&IPostDoc::On_AnimateFeature)) m.Add(kAnimate, Text(kTextAnimate));
  if (exportable) m.Add(kExport, Text(kTextExport));
}

// Kinds 0, 1, 2, 3, 5, 6, 9, 12, 13 and, after their prefix, 4 and 15.
void AddFeatureEntries(CMenuBuild& m, bool single, bool meshEditorOpen) {
  if ((m.kind() == qvPostFeatureFlowTraj || m.kind() == qvPostFeatureTransient) && single &&
      m.Asks(&IPostDoc::On_RunFeature)) {
    m.Add(kRun, Text(kTextRun));
    m.Separator();
  }
  bool any = false;
  const auto add = [&](int32_t command, unsigned text) {
    m.Add(command, Text(text));
    any = true;
  };
  if (single && m.Asks(&IPostDoc::On_EditFeature)) add(kEdit, kTextEdit);
  if (m.Asks(&IPostDoc::On_HideFeature)) add(kHide, kTextHide);
  if (m.Asks(&IPostDoc::On_ShowFeature)) add(kShow, kTextShow);
  if (single && m.Asks(&IPostDoc::On_AnimateFeature)) add(kAnimate, kTextAnimate);
  if (m.Asks(&IPostDoc::On_CopyFeature)) add(kCopy, kTextCopy);
  if (m.Asks(&IPostDoc::On_DeleteFeature)) add(kDelete, kTextDelete);
  if (single && m.AsksExport()) add(kExport, kTextExport);
  if (meshEditorOpen) return;
  if (any) m.Separator();
  m.Add(kProperties, Text(kTextProperties));
  if (m.kind() != qvPostFeatureParticleStudyItem) m.Add(kRename, Text(kTextRename));
}

// A study's own commands, then the folder commands of its injections
// (kind 13), then copy and delete. Insert and delete-all of the
// injections do not count for the separators that follow them.
void AddStudyEntries(CMenuBuild& m, CDoc* doc, bool single) {
  constexpr LONG kInjections = qvPostFeatureParticleStudyItem;
  bool any = false;
  const auto add = [&](int32_t command, std::wstring text) {
    m.Add(command, std::move(text));
    any = true;
  };
  if (single && m.Asks(&IPostDoc::On_ActivateFeature)) {
    add(kActivate, Joined(kTextActivate, kTextParticleStudy));
  } else {
    if (single && m.Asks(&IPostDoc::On_EditFeature)) add(kEdit, Text(kTextEdit));
    VARIANT_BOOL hasResults = 0;
    if (single) doc->HasParticleStudyResults(m.kind(), m.Fresh(), &hasResults);
    if (hasResults != 0) add(kEditStudy, Text(kTextEditStudy));
    if (single && m.Asks(&IPostDoc::On_RunFeature)) add(kRun, Text(kTextRunStudy));
    if (single && m.Asks(&IPostDoc::On_AnimateFeature)) add(kAnimate, Text(kTextAnimate));
    if (single && m.Asks(&IPostDoc::GetInsertFeatureState, kInjections)) {
      if (any) m.Separator();
      m.Add(kInsert, Text(kTextInsertInjection));
    }
    if (m.Asks(&IPostDoc::On_HideAllFeatures, kInjections)) add(kHideAll, ForInjections(kTextHideAll));
    if (m.Asks(&IPostDoc::On_ShowAllFeatures, kInjections)) add(kShowAll, ForInjections(kTextShowAll));
    if (m.Asks(&IPostDoc::On_DeleteAllFeatures, kInjections)) m.Add(kDeleteAll, ForInjections(kTextDeleteAll));
  }
  if (m.Asks(&IPostDoc::On_CopyFeature)) {
    if (any) m.Separator();
    add(kCopy, Text(kTextCopy));
  }
  if (m.Asks(&IPostDoc::On_DeleteFeature)) add(kDelete, Text(kTextDelete));
  if (any) m.Separator();
  m.Add(kProperties, Text(kTextProperties));
  m.Add(kRename, Text(kTextRename));
}

bool IsCommonFolderKind(LONG kind) {
  switch (kind) {
    case qvPostFeatureCutPlot: case qvPostFeatureSurfPlot: case qvPostFeatureSurfParams:
    case qvPostFeatureVolumeParams: case qvPostFeatureXYPlot: case qvPostFeaturePointParams:
    case qvPostFeatureProfile3D: case qvPostFeatureGoals: case qvPostFeatureTransient:
      return true;
    default: return false;
  }
}

bool IsCommonFeatureKind(LONG kind) {
  switch (kind) {
    case qvPostFeatureCutPlot: case qvPostFeatureSurfPlot: case qvPostFeatureSurfParams:
    case qvPostFeatureVolumeParams: case qvPostFeatureXYPlot: case qvPostFeaturePointParams:
    case qvPostFeatureProfile3D: case qvPostFeatureGoals: case qvPostFeatureParticleStudyItem:
    case qvPostFeatureTransient:
      return true;
    default: return false;
  }
}

bool NeedsTrajectories(LONG kind) { return kind == qvPostFeatureFlowTraj || kind == qvPostFeatureParticleStudy; }

// The identifiers as a VT_ARRAY|VT_I4 vector from 0 and the texts as a new
// variant array. On an allocation failure nothing is handed out: E_OUTOFMEMORY
// with `ids` as it was and `texts` null.
HRESULT HandOut(const CMenuBuild& m, VARIANT* ids, IQVVariantArray** texts) {
  if (m.ids().empty()) return S_FALSE;
  SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(m.ids().size()));
  if (array == nullptr) return E_OUTOFMEMORY;
  int32_t* data = nullptr;
  SafeArrayAccessData(array, reinterpret_cast<void**>(&data));
  for (size_t i = 0; i < m.ids().size(); ++i) data[i] = m.ids()[i];
  SafeArrayUnaccessData(array);
  CVariantArray* list = nullptr;
  try {
    list = CVariantArray::CreateObject();
  } catch (const std::bad_alloc&) {
    SafeArrayDestroy(array);
    return E_OUTOFMEMORY;
  }
  list->AddRef();  // held while it fills; the last release deletes it
  for (const std::wstring& text : m.texts()) {
    VARIANT item;
    VariantInit(&item);
    item.vt = VT_BSTR;
    item.bstrVal = CDoc::s_allocMenuText(text);
    if (item.bstrVal == nullptr) {
      list->Release();
      SafeArrayDestroy(array);
      return E_OUTOFMEMORY;
    }
    list->Add(item);
    VariantClear(&item);
  }
  V_VT(ids) = VT_ARRAY | VT_I4;
  V_ARRAY(ids) = array;
  const HRESULT hr = list->QueryInterface(IID_IQVVariantArray, reinterpret_cast<void**>(texts));
  list->Release();
  return hr;
}

// The project's selection count, 1 when it cannot be had.
int32_t SelectionCount(IQVProject* project) {
  int32_t count = 1;
  IUnknown* selection = nullptr;
  if (FAILED(project->GetSelectedItems(&selection)) || selection == nullptr) return count;
  IPostItemCollection* collection = nullptr;
  if (SUCCEEDED(selection->QueryInterface(IID_IPostItemCollection, reinterpret_cast<void**>(&collection))) &&
      collection != nullptr) {
    int32_t told = 1;
    if (SUCCEEDED(collection->GetCount(&told))) count = told;
    collection->Release();
  }
  selection->Release();
  return count;
}

}  // namespace

bool CDoc::RefusesContextMenu() {
  CAddInLink* link = theApp.addInLink();
  const bool blocking = link == nullptr || link->GetBlockingState() != 0;
  CModelView* view = GetModelView();
  const bool viewBusy = view != nullptr && view->IsPalSheetOpen();
  if (blocking && m_editorOpen[10] == 0 && !viewBusy) return true;
  for (int code : {0, 1, 2, 3, 5, 14})
    if (m_editorOpen[code] != 0) return true;
  // The animation editor's automation object sits in the last command word
  // while it is open.
  if (m_commandState[kCommandStateWords - 1] != 0) return true;
  return m_busy != 0;
}

CDoc::SMenuState CDoc::ReadMenuState(bool withSelection) {
  SMenuState state;
  state.meshEditorOpen = m_editorOpen[10] != 0;
  state.limitedResults = IsLimitedResults();
  IQVProject* project = nullptr;
  if (FAILED(GetProject(reinterpret_cast<void**>(&project))) || project == nullptr) return state;
  int16_t noFlow = 0;
  if (SUCCEEDED(project->GetFlag283(&noFlow))) state.trajectoriesUnavailable = noFlow != 0;
  if (withSelection) state.selectionCount = SelectionCount(project);
  project->Release();
  return state;
}

HRESULT CDoc::GetFeatureFolderMenu(LONG kind, VARIANT* ids, IQVVariantArray** texts) {  // slot 171
  if (ids == nullptr || texts == nullptr) return E_POINTER;
  *texts = nullptr;
  try {
    if (RefusesContextMenu()) return S_OK;
    const SMenuState state = ReadMenuState(false);
    CPostResScope scope;
    CMenuBuild menu(this, kind, nullptr);
    if (IsCommonFolderKind(kind) || (NeedsTrajectories(kind) && !state.trajectoriesUnavailable)) {
      AddFolderEntries(menu);
    } else if (kind == qvPostFeatureIsosurface) {
      AddIsosurfaceEntries(menu, IsResultLoaded() != 0 && !state.limitedResults && !state.meshEditorOpen);
    }
    return HandOut(menu, ids, texts);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CDoc::GetFeatureMenu(LONG kind, BSTR key, VARIANT* ids, IQVVariantArray** texts) {  // slot 166
  if (ids == nullptr || texts == nullptr) return E_POINTER;
  *texts = nullptr;
  try {
    if (RefusesContextMenu()) return S_OK;
    const SMenuState state = ReadMenuState(true);
    const std::wstring id = qv::bstr_to_wstring(key);
    const bool single = state.selectionCount == 1;
    CPostResScope scope;
    CMenuBuild menu(this, kind, &id);
    if (kind == qvPostFeatureParticleStudy) {
      if (!state.trajectoriesUnavailable) AddStudyEntries(menu, this, single);
    } else if (IsCommonFeatureKind(kind) || (kind == qvPostFeatureFlowTraj && !state.trajectoriesUnavailable)) {
      AddFeatureEntries(menu, single, state.meshEditorOpen);
    }
    return HandOut(menu, ids, texts);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}
