// The post document's model views.
#include "post/core/ModelViewMap.h"

#include "post/document/cdoc.h"
#include "post/document/cdoc_host.h"
#include "post/render/ModelView.h"

// The derived document part is already destroyed here, so the OnViewDeleting calls reach this
// class's empty body. A document that keeps data for its views has to empty the map before this
// point.
CModelViewMap::~CModelViewMap() { RemoveAllViews(); }

CModelView* CModelViewMap::FindView(IHostModelView* hostView) {
  // The map answers the address of its slot. The pointer is copied out, since a later change of
  // the map may move or free the slot.
  CModelView** found = m_views.find(hostView);
  return found ? *found : nullptr;
}

// The order comes from the host pointers, not from the order of adding: key 0x120 gives 18 mod 17
// = bucket 1 and key 0x100 gives bucket 16, so 0x120 is walked first.
std::vector<CModelView*> CModelViewMap::GetViews() const {
  std::vector<CModelView*> views;
  for (const auto& [host, view] : m_views.entries()) views.push_back(view);
  return views;
}

bool CModelViewMap::SelectView(IHostModelView* hostView) {
  CModelView* view = FindView(hostView);
  if (view == nullptr) return false;
  // The new view is current before the calls below, so whatever they reach through GetModelView is
  // already the new one.
  CModelView* previous = std::exchange(m_currentView, view);
  if (view != previous) {
    view->UpdateResultsState();
    static_cast<CDoc*>(this)->RedrawViews();
    PostDialogsViewChanged();
  }
  return true;
}

void CModelViewMap::AddView(IHostModelView* hostView, CModelView* view) {
  // Adding the same object again under its key must not delete it, hence the second test.
  if (CModelView* old = FindView(hostView); old != nullptr && old != view) {
    if (m_currentView == old) m_currentView = nullptr;
    OnViewDeleting(old);
    delete old;
  }
  m_views.set(hostView, view);
}

bool CModelViewMap::RemoveView(IHostModelView* hostView) {
  // Looked up first, because the removal erases the entry that holds the pointer.
  CModelView* view = FindView(hostView);
  if (!m_views.remove(hostView)) return false;
  OnViewDeleting(view);
  delete view;
  m_currentView = nullptr;
  return true;
}

void CModelViewMap::RemoveAllViews() {
  // No view being deleted may hand its objects to one deleted before it.
  m_currentView = nullptr;
  for (CModelView* view : GetViews()) {
    OnViewDeleting(view);
    delete view;
  }
  m_views.clear();
}

// Asked on every menu draw: the views are read in place.
bool CModelViewMap::IsAnyViewBusy() const {
  return m_views.any_value([](const CModelView* view) { return view->IsPalSheetOpen(); });
}

void CModelViewMap::RefreshPalSheets() {
  for (CModelView* view : GetViews()) {
    view->UpdatePalSheet();
    view->UpdatePalSheetPage();
  }
}

void CModelViewMap::ClosePalSheets() {
  for (CModelView* view : GetViews())
    if (view->IsPalSheetOpen()) view->ClosePalSheet();
}

bool CModelViewMap::ResetViews() {
  for (CModelView* view : GetViews()) {
    view->m_pendingReset = 0;
    view->ResetView(0);
  }
  return true;
}

void CModelViewMap::RefreshActivePalPages() {
  for (CModelView* view : GetViews()) view->RefreshActivePalPage();
}

CModelView* CModelViewMap::FindHostActiveView() {
  IHostModelView* active = ModelDocActiveView(static_cast<CDoc*>(this)->GetModelDoc());
  // Also null when the host's active view was never added to this map.
  return active ? FindView(active) : nullptr;
}
