// CModelViewMap: the first base of every post document. It maps the host's
// views of the document to the module's per-view objects (owned) and keeps
// the view the commands work in.
#pragma once

#include <vector>

#include "post/core/PtrHashMap.h"

struct IHostModelView;
class CModelView;

class CModelViewMap {
 public:
  CModelViewMap() = default;
  CModelViewMap(const CModelViewMap&) = delete;
  CModelViewMap& operator=(const CModelViewMap&) = delete;
  virtual ~CModelViewMap();

  // The current model view; null when none.
  CModelView* GetModelView() const { return m_currentView; }
  CModelView* FindView(IHostModelView* hostView);

  // Makes the view of `hostView` current: false when it is not a key. A
  // change to another view updates its results state, redraws the
  // document and tells the post dialogs.
  bool SelectView(IHostModelView* hostView);
  // Adds the pair or replaces the value of an existing key (the old view
  // object is deleted).
  void AddView(IHostModelView* hostView, CModelView* view);
  // Deletes the view object of the key and clears the current view; false
  // when the key is absent.
  bool RemoveView(IHostModelView* hostView);
  void RemoveAllViews();

  // True when a view's display property sheet is open.
  bool IsAnyViewBusy() const;
  void RefreshPalSheets();
  void ClosePalSheets();
  // Clears every view's pending reset and releases its display lists.
  bool ResetViews();
  void RefreshActivePalPages();
  // The model view of the host document's active view; null when none.
  CModelView* FindHostActiveView();

  // The views at the time of the call, in walk order.
  std::vector<CModelView*> GetViews() const;
  std::size_t GetViewCount() const { return m_views.size(); }

 protected:
  // Called before a view object is deleted (not from this class's own
  // destructor): the document drops what it keeps for the view.
  virtual void OnViewDeleting(CModelView* view) { (void)view; }

  qv::post::PtrHashMap<IHostModelView*, CModelView*> m_views;
  CModelView* m_currentView = nullptr;
};
