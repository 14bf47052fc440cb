// The view's side of its display palette sheet: opening it (or bringing
// the open one forward), the silent apply through a sheet without window,
// closing it with the view, and the comparison that tells Apply whether
// the display lists must be regenerated.
#include <cstring>

#include "post/core/PostResScope.h"
#include "post/dialogs/CPalSheet.h"
#include "post/document/cdoc.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/render/ModelView.h"

namespace {

// With equal counts, finding each key of `a` in `b` proves the key sets equal, so no reverse pass
// is needed. Values must match exactly, without tolerance.
bool SameMap(const CMapStringToValue& a, const CMapStringToValue& b) {
  if (a.GetCount() != b.GetCount()) return false;
  bool same = true;
  a.ForEach([&](const std::wstring& key, double value) {
    const double* other = b.Lookup(key);
    if (other == nullptr || *other != value) same = false;
  });
  return same;
}

// The levels are compared over the member's whole size, not just the first levelCount entries, so
// a difference beyond the count also reads as a change.
bool SameIsosurfaces(const CMapStringToIsosurface& a, const CMapStringToIsosurface& b) {
  if (a.GetCount() != b.GetCount()) return false;
  bool same = true;
  a.ForEach([&](const std::wstring& key, const TIsosurfaceData& value) {
    const TIsosurfaceData* other = b.Lookup(key);
    if (other == nullptr || other->levelCount != value.levelCount ||
        std::memcmp(other->levels, value.levels, sizeof value.levels) != 0)
      same = false;
  });
  return same;
}

// Both limit maps are compared whole, so a changed limit under any key counts, not only one for
// the current parameter.
bool SameContours(const CQVPostViewSettings& a, const CQVPostViewSettings& b) {
  return a.contoursParam == b.contoursParam && a.contoursLevels == b.contoursLevels &&
         a.contoursOption == b.contoursOption && SameMap(a.contoursMin, b.contoursMin) &&
         SameMap(a.contoursMax, b.contoursMax);
}

bool SameIsolines(const CQVPostViewSettings& a, const CQVPostViewSettings& b) {
  return a.isolinesParam == b.isolinesParam && a.isolinesCount == b.isolinesCount &&
         a.isolinesFlag == b.isolinesFlag && SameMap(a.isolinesMin, b.isolinesMin) &&
         SameMap(a.isolinesMax, b.isolinesMax);
}

bool SameVectors(const CQVPostViewSettings& a, const CQVPostViewSettings& b) {
  return a.vectorsParam == b.vectorsParam && a.vectorsOption == b.vectorsOption && a.vectorsFlag == b.vectorsFlag &&
         a.vectorsSize == b.vectorsSize && SameMap(a.vectorsMin, b.vectorsMin) && SameMap(a.vectorsMax, b.vectorsMax);
}

// clipBox is compared as raw bytes, while the isosurface values go key by key through
// SameIsosurfaces.
bool SameIsoSurface(const CQVPostViewSettings& a, const CQVPostViewSettings& b) {
  return a.isosurfaceParam == b.isosurfaceParam && a.isosurfaceFlag == b.isosurfaceFlag &&
         a.isosurfaceOption == b.isosurfaceOption && a.clipValue == b.clipValue &&
         std::memcmp(a.clipBox, b.clipBox, sizeof a.clipBox) == 0 &&
         SameIsosurfaces(a.isosurfaceValues, b.isosurfaceValues);
}

bool SameProfile(const CQVPostViewSettings& a, const CQVPostViewSettings& b) {
  return a.profile3DParam == b.profile3DParam && a.profile3DLevels == b.profile3DLevels &&
         a.profile3DScale == b.profile3DScale && a.profile3DFlag == b.profile3DFlag &&
         SameMap(a.profile3DMin, b.profile3DMin) && SameMap(a.profile3DMax, b.profile3DMax);
}

// The transform is compared as well as the name, so a system that keeps its name but moves still
// counts as changed.
bool SameCoordSys(const CQVPostViewSettings& a, const CQVPostViewSettings& b) {
  return a.coordSysName == b.coordSysName &&
         std::memcmp(a.coordSysTransform, b.coordSysTransform, sizeof a.coordSysTransform) == 0;
}

}  // namespace

// Only compares and marks; it does not copy `settings` into the view. Call it while the view still
// holds the old values, or no difference is found.
BOOL CModelView::ApplySettingsChanges(const CQVPostViewSettings& settings, BOOL isoSurfaceOnly) {
  const CQVPostViewSettings& current = Settings();
  bool changed = !SameContours(settings, current);
  // Each comparison stands before `|| changed`, so an earlier difference is carried along and
  // never overwritten.
  if (isoSurfaceOnly == FALSE) changed = !SameIsolines(settings, current) || changed;
  changed = !SameVectors(settings, current) || changed;
  changed = settings.firstFlag != current.firstFlag || changed;
  // Kept apart from `changed` because only an isosurface difference marks the isosurface records
  // for rebuild; for the other groups the caller acts on the returned TRUE.
  const bool isoSurface = !SameIsoSurface(settings, current);
  changed = isoSurface || !SameProfile(settings, current) || !SameCoordSys(settings, current) || changed;
  // The isosurface is built anew from the new settings.
  if (isoSurface) DisplayMap(kIsosurfaceMap).ForEach([](const std::wstring&, TFeatureDisplayRec& r) { r.rebuild = 1; });
  return changed ? TRUE : FALSE;
}

// Sets pointer and flag together, so IsPalSheetOpen agrees with m_palSheet; null marks the sheet
// closed.
void CModelView::SetPalSheet(CPalSheet* sheet) {
  m_palSheet = sheet;
  m_palSheetOpen = sheet != nullptr;
}

// Clears both members itself after closing, so the result does not depend on what the sheet does.
// With no sheet open it is harmless, as in the destructor.
void CModelView::ClosePalSheet() {
  if (m_palSheet != nullptr) m_palSheet->CloseWithoutApply();
  m_palSheet = nullptr;
  m_palSheetOpen = false;
}

// The sheet's own kind does not count among the document's open dialogs.
void CModelView::UpdatePalSheet() {
  if (m_palSheet == nullptr || m_doc == nullptr) return;
  // Masks out the sheet's own bit. If its kind were 3, open kinds 0b1010 would leave 0b0010 and
  // forward FALSE, while 0b1000 would leave 0 and forward TRUE.
  const uint32_t others = m_doc->m_openDialogKinds & ~(1u << CPalSheet::kDialogKind);
  m_palSheet->ForwardIsoSurfaceState(others == 0 ? TRUE : FALSE);
}

void CModelView::ShowPalSheet(int page, int applyOnly) {
  (void)page;
  // An open sheet wins over `applyOnly` too: it is brought forward and nothing is applied.
  if (m_palSheet != nullptr) {
    m_palSheet->BringToFront();
    return;
  }
  if (m_doc == nullptr) return;
  if (applyOnly != 0) {
    // A local that is never passed to SetPalSheet here, so it ends with this block.
    CPalSheet silent(L" ", nullptr, 0, m_doc, this, TRUE);
    silent.Apply(FALSE);
    return;
  }
  CPalSheet* sheet = nullptr;
  {
    CPostResScope scope;
    sheet = new CPalSheet(L" ", nullptr, 0, m_doc, this, FALSE);
    // A sheet that failed to open is deleted before SetPalSheet, so the view never keeps a pointer
    // to it.
    if (!sheet->IsOpen()) {
      delete sheet;
      return;
    }
    // Registered before the panel is added and the window shown, so the view already reports the
    // sheet open during those steps.
    SetPalSheet(sheet);
    sheet->AddButtonPanel();
    sheet->ShowWindow(qv::ui::SW_SHOW);
  }
  // Runs after the inner block has ended the CPostResScope, and only when a new sheet was opened.
  UpdatePalSheetPage();
}
