// RunCommand: the command identifiers of the feature context menus,
// performed with the document's own methods and the module's command
// exports. The dispatcher guards nothing itself: each method called applies
// its own conditions. Identifiers it does not know are left to the caller
// (the tree performs 1024, 1055, 1106 and 1111 itself).
#include <algorithm>
#include <iterator>
#include <new>
#include <string>

#include "platform/com/bstr.h"
#include "platform/export.h"
#include "post/document/cdoc.h"

// The module's command exports that the menus' ids name: each runs its
// command on the host's active post document.
QV_EXPORT void OnPalette();
QV_EXPORT void OnMesh3DView();
QV_EXPORT void OnMeshOutputToExcel();
QV_EXPORT void OnMeshOutputToAscii();
QV_EXPORT void OnResultsSummary();
QV_EXPORT void OnPlotManager();
QV_EXPORT void OnCustomParametersDialog();
QV_EXPORT void OnMinMaxDialog();
QV_EXPORT void OnRefTableDialog();
QV_EXPORT void OnSelectResults();
QV_EXPORT void OnBRP();

namespace {

// How the command's outcome shows in `handled`: always 1, or 1 only when
// the method called answered S_OK.
enum class EAnswer { kAlways, kStatus };

struct SCommandCall {
  CDoc* doc;
  IPostDoc* self;
  LONG kind;
  const std::wstring* id;
  // A new copy of the identifier for a method that frees it.
  BSTR Fresh() const { return qv::bstr_from_wstring(*id); }
};

struct SCommand {
  LONG id;
  EAnswer answer;
  HRESULT (*run)(const SCommandCall& c);
};

// A command export; its outcome is not reported.
template <void (*Export)()>
HRESULT RunExport(const SCommandCall&) {
  Export();
  return S_OK;
}

// Ordered by id.
constexpr SCommand kCommands[] = {
    {1069, EAnswer::kAlways, [](const SCommandCall& c) { return c.self->UnloadResults(); }},
    {1086, EAnswer::kAlways, [](const SCommandCall& c) {
       c.doc->EditDefaultWallTref();
       return S_OK;
     }},
    {1087, EAnswer::kStatus, [](const SCommandCall& c) { return c.self->InsertFeature(c.kind); }},
    {1088, EAnswer::kAlways, RunExport<OnPalette>},
    {1089, EAnswer::kAlways, RunExport<OnMesh3DView>},
    {1090, EAnswer::kAlways, RunExport<OnMeshOutputToExcel>},
    {1091, EAnswer::kAlways, RunExport<OnMeshOutputToAscii>},
    {1092, EAnswer::kAlways, RunExport<OnResultsSummary>},
    {1093, EAnswer::kAlways, RunExport<OnPlotManager>},
    {1094, EAnswer::kAlways, RunExport<OnCustomParametersDialog>},
    {1095, EAnswer::kAlways, RunExport<OnMinMaxDialog>},
    {1096, EAnswer::kAlways, RunExport<OnRefTableDialog>},
    {1097, EAnswer::kAlways, RunExport<OnSelectResults>},
    {1098, EAnswer::kStatus, [](const SCommandCall& c) { return c.self->ShowExportDialog(c.kind, c.Fresh(), nullptr); }},
    {1099, EAnswer::kStatus, [](const SCommandCall& c) { return c.self->OnRunFeature(c.kind, c.Fresh()); }},
    {1100, EAnswer::kStatus, [](const SCommandCall& c) { return c.self->InsertFeature(c.kind); }},
    {1101, EAnswer::kStatus, [](const SCommandCall& c) { return c.self->OnEditFeature(c.kind, c.Fresh()); }},
    {1102, EAnswer::kStatus, [](const SCommandCall& c) { return c.self->OnShowFeature(c.kind, c.Fresh()); }},
    {1103, EAnswer::kStatus, [](const SCommandCall& c) { return c.self->OnHideFeature(c.kind, c.Fresh()); }},
    {1104, EAnswer::kStatus, [](const SCommandCall& c) { return c.self->OnClearFeature(c.kind, c.Fresh()); }},
    {1105, EAnswer::kStatus, [](const SCommandCall& c) { return c.self->OnCopyFeature(c.kind, c.Fresh()); }},
    {1107, EAnswer::kStatus, [](const SCommandCall& c) { return c.self->OnShowAllFeatures(c.kind); }},
    {1108, EAnswer::kStatus, [](const SCommandCall& c) { return c.self->OnHideAllFeatures(c.kind); }},
    {1109, EAnswer::kStatus, [](const SCommandCall& c) { return c.self->OnClearAllFeatures(c.kind); }},
    {1110, EAnswer::kStatus, [](const SCommandCall& c) { return c.self->OnActivateFeature(c.kind, c.Fresh()); }},
    {1114, EAnswer::kStatus, [](const SCommandCall& c) { return c.doc->EditParticleStudy(c.kind, c.Fresh()); }},
    {1123, EAnswer::kAlways, RunExport<OnBRP>},
    {1167, EAnswer::kStatus, [](const SCommandCall& c) { return c.self->OnAnimateFeature(c.kind, c.Fresh()); }},
};

const SCommand* FindCommand(LONG id) {
  const auto found = std::lower_bound(std::begin(kCommands), std::end(kCommands), id,
                                      [](const SCommand& c, LONG value) { return c.id < value; });
  return found != std::end(kCommands) && found->id == id ? found : nullptr;
}

}  // namespace

HRESULT CDoc::RunCommand(LONG command, LONG kind, BSTR key, VARIANT_BOOL* handled) {  // slot 167
  if (handled == nullptr) return E_POINTER;
  try {
    const std::wstring id = qv::bstr_to_wstring(key);
    *handled = 1;
    const SCommand* found = FindCommand(command);
    if (found == nullptr) {
      *handled = 0;
      return S_OK;
    }
    const HRESULT hr = found->run({this, static_cast<IPostDoc*>(this), kind, &id});
    if (found->answer == EAnswer::kStatus) *handled = hr == S_OK ? 1 : 0;
  } catch (const std::bad_alloc&) {
    // The identifier could not be copied: nothing ran.
    *handled = 0;
  }
  return S_OK;
}
