// The post document's slots on its model views: the check of the views'
// parameter names.
#include <algorithm>

#include "platform/com/bstr.h"
#include "post/core/AddInLink.h"
#include "post/core/App.h"
#include "post/document/cdoc.h"
#include "post/export/CAnimationPlayer.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/render/ModelView.h"

namespace {

// Replaces `name` by the first of `names` when the list lacks it; true
// when it changed.
bool KeepListed(std::wstring& name, const std::vector<std::wstring>& names) {
  if (names.empty() || std::find(names.begin(), names.end(), name) != names.end()) return false;
  name = names.front();
  return true;
}

}  // namespace

// Every view's contours, isolines and isosurface parameters must be among
// the first parameter list and its vectors parameter among the second; a
// view with a name missing takes the lists' first names, rebuilds its
// plots and regenerates.
HRESULT CDoc::ValidateViewParameters() {  // slot 187
  bool changedAny = false;
  for (CModelView* view : GetViews()) {
    CQVPostViewSettings& settings = view->Settings();
    std::wstring names[4] = {settings.contoursParam, settings.isolinesParam, settings.isosurfaceParam,
                             settings.vectorsParam};
    bool changed = false;
    for (int i = 0; i < 3; ++i) changed = KeepListed(names[i], m_parameterNamesA) || changed;
    changed = KeepListed(names[3], m_parameterNamesB) || changed;
    if (!changed) continue;
    settings.contoursParam = names[0];
    settings.isolinesParam = names[1];
    settings.isosurfaceParam = names[2];
    settings.vectorsParam = names[3];
    view->RebuildAll();
    m_scene.GLRegenerate6(view);
    changedAny = true;
  }
  if (changedAny) {
    if (CAddInLink* link = theApp.addInLink()) link->SetSaveFlag();
    theApp.NotifyPostDialogs();
  }
  return S_OK;
}

void CDoc::OnViewDeleting(CModelView* view) {
  OnPlayerViewDeleting(this, view);
  m_viewGeometry.Forget(view, GetFieldLink());
}
