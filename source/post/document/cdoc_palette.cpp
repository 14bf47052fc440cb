// The document's services to the display palette sheet: whether a
// parameter of the loaded results is offered, the default parameters that
// replace one that is not, and the record of which post dialogs are open.
#include <vector>

#include "common/results/fieldviewer_objects.h"
#include "hostapi/IHostEntity.h"
#include "hostapi/IHostModelDoc.h"
#include "hostapi/IHostModelTree.h"
#include "hostapi/IHostSelectionMgr.h"
#include "platform/com/bstr.h"
#include "post/core/App.h"
#include "post/core/HostCalls.h"
#include "post/core/ParamCollectionItem.h"
#include "post/document/cdoc.h"

namespace {

using Parameter = qv::ComPtr<IVisualizationParameter>;

// The display palette sheet's kind among the post dialogs.
constexpr int32_t kPaletteSheetKind = 15;
// Flag 3 keeps a parameter out of the isosurface defaults.
constexpr LONG kNoIsoSurfaceFlag = 3;

bool Listed(const Parameter& p) {
  VARIANT_BOOL hidden = VARIANT_TRUE;
  return p && SUCCEEDED(p->GetHidden(&hidden)) && hidden == VARIANT_FALSE;
}

bool FlagSet(const Parameter& p, LONG index) {
  VARIANT_BOOL value = VARIANT_FALSE;
  return p && SUCCEEDED(p->GetFlag(index, &value)) && value != VARIANT_FALSE;
}

std::wstring IdOf(const Parameter& p) {
  qv::Bstr id;
  if (!p || FAILED(p->GetGUID(id.out()))) return {};
  return id.str();
}

// The identifier of the first listed parameter that `skip` lets pass.
template <class Skip>
std::wstring FirstListed(IVisualizationParameters* set, Skip skip) {
  qv::ComPtr<IParamCollection> list;
  LONG count = 0;
  if (set == nullptr || FAILED(set->GetParameters(list.out())) || !list || FAILED(list->Count(&count))) return {};
  for (LONG i = 1; i <= count; ++i) {
    Parameter p = ParamCollectionItem(list.get(), i);
    if (Listed(p) && !skip(p)) return IdOf(p);
  }
  return {};
}

}  // namespace

BOOL CDoc::IsParameterAvailable(const std::wstring& name) {
  IVisualizationParameters* set = GetResultsParameters();
  if (set == nullptr || name.empty()) return FALSE;
  const qv::Bstr id(name);
  Parameter p;
  if (FAILED(set->GetParameterByGUID(id.get(), p.out()))) return FALSE;
  return Listed(p) ? TRUE : FALSE;
}

std::wstring CDoc::GetDefaultParameter() {
  return FirstListed(GetResultsParameters(), [](const Parameter&) { return false; });
}

std::wstring CDoc::GetDefaultIsoSurfaceParameter() {
  return FirstListed(GetResultsParameters(), [](const Parameter& p) { return FlagSet(p, kNoIsoSurfaceFlag); });
}

// The post-dialogs object hears of the display palette sheet through its
// palette notice (1 open, 0 closed).
void CDoc::OnDialogOpened(int32_t kind) {
  if (kind < 0 || kind > 31) return;
  m_openDialogKinds |= 1u << kind;
  if (kind == kPaletteSheetKind) theApp.NotifyPostDialogs3(1);
}

void CDoc::OnDialogClosed(int32_t kind) {
  if (kind < 0 || kind > 31) return;
  m_openDialogKinds &= ~(1u << kind);
  if (kind == kPaletteSheetKind) theApp.NotifyPostDialogs3(0);
}

bool CDoc::IsDialogKindOpen(int32_t kind) const {
  return kind >= 0 && kind <= 31 && (m_openDialogKinds & (1u << kind)) != 0;
}

bool CDoc::DeselectCoordSys(const std::wstring& name) {
  IHostModelDoc* model = GetModelDoc();
  IHostSelectionMgr* manager = nullptr;
  if (model == nullptr || FAILED(model->GetSelectionManager(&manager)) || manager == nullptr) return false;
  LONG count = 0;
  std::vector<LONG> positions;
  if (SUCCEEDED(manager->GetSelectedObjectCount(&count))) {
    for (LONG i = 1; i <= count; ++i) {
      LONG type = 0;
      IDispatch* object = nullptr;
      if (FAILED(manager->GetSelectedObjectType(i, &type)) || type != kHostSelCoordSys ||
          FAILED(manager->GetSelectedObject(i, &object)) || object == nullptr)
        continue;
      IHostFeature* feature = qv::post::host::Query<IHostFeature>(object, IID_IHostFeature);
      object->Release();
      qv::Bstr text;
      if (feature != nullptr && SUCCEEDED(feature->GetName(text.out())) && text.str() == name) positions.push_back(i);
      if (feature != nullptr) feature->Release();
    }
  }
  VARIANT_BOOL done = VARIANT_FALSE;
  if (!positions.empty()) manager->DeSelect(static_cast<LONG>(positions.size()), positions.data(), &done);
  manager->Release();
  return !positions.empty();
}
