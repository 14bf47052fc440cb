/*
 * Decides which of the four plot modes each region of a cut plot may show, and keeps the regions'
 * display records within that; it also copies, loads and stores the plot. The view's allowed modes
 * are narrowed by the attributes of its contours and isolines parameters, one region at a time.
 * The reporting and storing methods take that allowance through RegionAllowances, which clears
 * forbidden switches in the records as it goes, so even a query can change them.
 * GetEffectivePlotModes asks without clearing.
 */
#include "post/plots/CQVPostCutPlot.h"

#include <algorithm>

#include "post/core/PostJournal.h"
#include "post/document/cdoc.h"
#include "post/plots/CQVPostViewSettings.h"
#include "post/plots/plot_records.h"
#include "post/render/CMediaData.h"
#include "post/render/ModelView.h"

namespace {

constexpr int32_t kModes = 4;

// VARIANT_TRUE is -1, so a plain bool converted to 1 would fail a caller's comparison with it.
VARIANT_BOOL Truth(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }

void Put(VARIANT_BOOL* out, bool value) {
  // Null outputs are skipped, which lets MeshByRegion and ReapplyPlotMode ask for a single value.
  if (out != nullptr) *out = Truth(value);
}

// The bit of a region's mesh in the mesh-region mask: the porous region
// shares the fluid's.
LONG MeshBitOfKey(int32_t key) { return key == 1 ? 2 : 1; }

// Whether the document's solid query (IPostDoc slot 201) answers true.
bool DocumentHasSolids(CDoc* doc) {
  VARIANT_BOOL solid = 0;
  return doc != nullptr && SUCCEEDED(doc->GetRealFlag117(&solid)) && solid != 0;
}

// Runs `body`; every exception becomes the journal line of `method` and
// S_FALSE.
template <class Body>
HRESULT Guarded(const char* method, Body&& body) {
  try {
    // What the body wrote before an exception stays written; nothing is rolled back.
    return body();
  } catch (...) {
    PostJournal("ERROR in CQVPostCutPlot::%s\n", method);
    return S_FALSE;
  }
}

}  // namespace

// ------------------------------------------------------------ SPlotRegion

int32_t SPlotRegion::KeyOfCode(int32_t regionCode) {
  switch (regionCode) {
    case kFluidCode: return 0;
    case kSolidCode: return 1;
    case kPorousCode: return 2;
    default: return -1;
  }
}

// ---------------------------------------------------------- SPlotModeView

void SPlotModeView::Allowed(CModelView& view, int32_t key, int32_t out[4]) {
  const int mask = view.GetAllowedPlotModes(key);
  // The order must match the PlotMode indices, since callers use the result position by position
  // against the records.
  const int bits[kModes] = {kPlotModeContours, kPlotModeIsolines, kPlotModeVectors, kPlotModeAdvancedMesh};
  for (int i = 0; i < kModes; ++i) out[i] = (mask & bits[i]) != 0 ? 1 : 0;
}

bool SPlotModeView::ContoursHas(CModelView& view, int32_t attribute) {
  switch (attribute) {
    case 1: return view.GetContoursParamAttr1() != 0;
    case 2: return view.GetContoursParamAttr2() != 0;
    case 3: return view.GetContoursParamAttr3() != 0;
    case 22: return view.GetContoursParamAttr22() != 0;
    default: return false;
  }
}

bool SPlotModeView::IsolinesHas(CModelView& view, int32_t attribute) {
  switch (attribute) {
    case 1: return view.GetIsolinesParamAttr1() != 0;
    case 2: return view.GetIsolinesParamAttr2() != 0;
    case 3: return view.GetIsolinesParamAttr3() != 0;
    default: return false;
  }
}

// The view keeps its three display switches in its settings: the
// isolines flag ties isolines to the contours parameter, the vectors flag
// colours vectors by it, and the flag the settings store first is the
// third switch.
bool SPlotModeView::IsolinesTied(CModelView& view) { return view.Settings().isolinesFlag != 0; }

bool SPlotModeView::VectorsColoured(CModelView& view) { return view.Settings().vectorsFlag != 0; }

// Only the low 16 bits count: a stored 0x10000 reads as off.
bool SPlotModeView::ProfileSwitch(CModelView& view) { return (view.Settings().firstFlag & 0xFFFF) != 0; }

// --------------------------------------------------------- CQVPostCutPlot

void CQVPostCutPlot::SetDoc(CDoc* doc) {
  CQVPostPlot::SetDoc(doc);
  CQVPostColorGeomPlot::SetDoc(doc);
}

CQVPostCutPlot& CQVPostCutPlot::operator=(const CQVPostCutPlot& source) {
  if (&source == this) return *this;
  CQVPostPlanePlot::operator=(source);
  CQVPostColorGeomPlot::operator=(source);
  cutOption = source.cutOption;
  cutOption2 = source.cutOption2;
  cutValue1 = source.cutValue1;
  cutValue2 = source.cutValue2;
  return *this;
}

void CQVPostCutPlot::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    int32_t version = CQVPostPlot::kStreamVersion;
    // cutOption2 goes before cutOption. LoadOldItems reads the pair in the same order, and a swap
    // would exchange the two silently.
    ar.Exchange(version).Exchange(cutOption2).Exchange(cutOption).Exchange(cutValue1).Exchange(cutValue2);
    CQVPostColorGeomPlot::Serialize(ar);
    CQVPostPlanePlot::Serialize(ar);
    return;
  }
  int32_t version = 0;
  ar.Exchange(version);
  // Needed for current streams too: it also reads the four cut items that every version holds.
  LoadOldItems(ar, version);
  if (version >= kGeometryPartVersion)
    CQVPostColorGeomPlot::Serialize(ar);
  else
    SerializeMedias(ar);  // the old list form; it replaces the media held
  CQVPostPlanePlot::Serialize(ar);
}

void CQVPostCutPlot::LoadOldItems(CArchive& ar, int32_t version) {
  // The archive is read in sequence, so each test must stand exactly where its items lie. Version
  // 141, for example, gives spacing, the two options, display option and range, the two cut
  // values, then line and view; version 230 gives only spacing, options and values.
  if (version < kGeometryPartVersion) {
    ar.Exchange(useSolidColor).Exchange(solidColor).Exchange(extraOption1).Exchange(extraOption2);
    ar.Exchange(drawSurface).Exchange(box);
  }
  if (version < kSpacingBelow) ar.Exchange(spacing);
  ar.Exchange(cutOption2).Exchange(cutOption);
  if (version < kRangeBelow) ar.Exchange(displayOption).Exchange(rangeMin).Exchange(rangeMax);
  ar.Exchange(cutValue1).Exchange(cutValue2);
  if (version < kViewBelow) {
    ar.Exchange(lineMode).Exchange(screenLine).Exchange(viewOrientation).Exchange(viewScale);
    ar.Exchange(viewTranslation);
  }
}

void CQVPostCutPlot::AssignFromRecord(const TCutPlotData& record) {
  AssignPlotBaseFromRecord(*this, record, title);
  hidden = record.hidden;
  useSolidColor = record.useSolidColor;
  extraOption1 = record.extraOption1;
  solidColor = static_cast<uint32_t>(record.solidColor);
  extraOption2 = record.extraOption2;
  std::copy(record.box, record.box + 6, box);
  drawSurface = record.drawSurface;
  cutOption = record.cutOption;
  cutOption2 = record.cutOption2;
  cutValue1 = record.cutValue1;
  cutValue2 = record.cutValue2;
  spacing = record.spacing;
  lineMode = record.lineMode;
  std::copy(record.screenLine, record.screenLine + 4, screenLine);
  displayOption = record.displayOption;
  rangeMin = record.rangeMin;
  rangeMax = record.rangeMax;
  std::copy(record.viewOrientation, record.viewOrientation + 16, viewOrientation);
  viewScale = record.viewScale;
  std::copy(record.viewTranslation, record.viewTranslation + 3, viewTranslation);
  // The record replaces the references and media held; without the two removals its planes would
  // be added to the old ones.
  RemoveAllReferences();
  record.planes.ForEach([this](const std::wstring&, const TCutPlaneData& plane) {
    CRefItemEx* item = CRefItemEx::CreateObject();
    item->AssignFromRecord(plane);
    // Kinds 0 and 1 set the reference type here; for any other kind it stays as AssignFromRecord
    // left it.
    if (plane.refKind == 0) item->refType = qvRefPlane;
    if (plane.refKind == 1) item->refType = qvRefPlanarFace;
    AddReference(item);
  });
  RemoveAllMedias();
  record.medias.ForEach([this](const int32_t& key, const TMediaData& stored) {
    auto* media = new CMediaData();
    std::copy(stored.PlotMode, stored.PlotMode + kModes, media->PlotMode);
    SetMedia(key, media);
  });
}

HRESULT CQVPostCutPlot::GetCutOption(VARIANT_BOOL* out) {
  if (out == nullptr) return E_POINTER;
  *out = static_cast<VARIANT_BOOL>(cutOption & 0xFFFF);
  return S_OK;
}

HRESULT CQVPostCutPlot::PutCutOption(VARIANT_BOOL value) {
  cutOption = value;
  return S_OK;
}

HRESULT CQVPostCutPlot::GetCutOption2(VARIANT_BOOL* out) {
  if (out == nullptr) return E_POINTER;
  *out = static_cast<VARIANT_BOOL>(cutOption2 & 0xFFFF);
  return S_OK;
}

HRESULT CQVPostCutPlot::PutCutOption2(VARIANT_BOOL value) {
  cutOption2 = value;
  return S_OK;
}

// ----------------------------------------------------- the plot-mode rules

BOOL CQVPostCutPlot::GetUpdateModeAllowance(int32_t regionCode, int32_t allowed[4], BOOL apply) {
  const int32_t key = SPlotRegion::KeyOfCode(regionCode);
  if (key < 0) return FALSE;
  CModelView* view = LiveModelView(document);
  if (view == nullptr) {
    PostJournal("ERROR in CQVPostCutPlot::GetUpdateModeAllowance\n");
    return FALSE;
  }
  int32_t a[kModes];
  SPlotModeView::Allowed(*view, key, a);
  const int32_t r = SPlotRegion::AttributeOfCode(regionCode);
  // Attributes 3 and 22 of the contours parameter rule modes out, while the region's own attribute
  // r (1 for solid, 2 for fluid and porous) must be present for isolines.
  const bool c3 = SPlotModeView::ContoursHas(*view, 3), c22 = SPlotModeView::ContoursHas(*view, 22);
  const bool cr = SPlotModeView::ContoursHas(*view, r), ir = SPlotModeView::IsolinesHas(*view, r);
  const bool i3 = SPlotModeView::IsolinesHas(*view, 3), tie = SPlotModeView::IsolinesTied(*view);
  a[0] = a[0] && !c3 && !c22;
  // Tied isolines are judged by the contours parameter, untied ones by their own; each bracket is
  // true at once in the other case. With the tie on and a contours parameter having attribute 1
  // but not 2, 3 or 22, the solid may keep isolines and the fluid may not. Attribute 22 bars them
  // either way.
  a[1] = a[1] && !c22 && (!tie || (!c3 && cr)) && (tie || (!i3 && ir));
  a[2] = a[2] && !(c3 && SPlotModeView::VectorsColoured(*view));
  // Written before the record is looked up, so the allowance is valid even when the result is
  // FALSE because `apply` is off or the region has no record.
  std::copy(a, a + kModes, allowed);
  CMediaData* media = apply ? GetMedia(key) : nullptr;
  if (media == nullptr) return FALSE;
  // Taken before the clearing, so TRUE can come back with every switch now off.
  const bool anyOn = std::any_of(media->PlotMode, media->PlotMode + kModes, [](int32_t m) { return m != 0; });
  for (int i = 0; i < kModes; ++i)
    if (a[i] == 0) media->PlotMode[i] = 0;
  return anyOn ? TRUE : FALSE;
}

void CQVPostCutPlot::RegionAllowances(int32_t allowed[3][4]) {
  for (int k = 0; k < 3; ++k) {
    // The allowance method leaves its output untouched when the view has gone; the zeros then
    // stand for nothing allowed.
    std::fill(allowed[k], allowed[k] + kModes, 0);
    GetUpdateModeAllowance(SPlotRegion::kCodes[k], allowed[k], TRUE);
  }
}

HRESULT CQVPostCutPlot::GetUpdateModeAllowance(VARIANT_BOOL* contours, VARIANT_BOOL* isolines,
                                               VARIANT_BOOL* vectors, VARIANT_BOOL* mesh,
                                               VARIANT_BOOL* meshByRegion) {
  return Guarded("GetUpdateModeAllowance", [&]() -> HRESULT {
    if (LiveModelView(document) == nullptr) {
      PostJournal("ERROR in CQVPostCutPlot::GetUpdateModeAllowance\n");
      return S_FALSE;
    }
    int32_t x[3][4];
    RegionAllowances(x);
    bool any[kModes];
    for (int i = 0; i < kModes; ++i) any[i] = x[0][i] || x[1][i] || x[2][i];
    // When no region allows the mesh, the caller's value is left alone, so it must be set
    // beforehand.
    if (meshByRegion != nullptr && any[3]) {
      *meshByRegion = VARIANT_FALSE;
      // Choosing by region makes sense only if the solid and at least one of fluid and porous
      // allow the mesh; the document is asked about solids only then.
      if (x[1][3] && (x[0][3] || x[2][3])) *meshByRegion = Truth(DocumentHasSolids(document));
    }
    // Without interpolated results isolines are reported as not allowed and also switched off in
    // every record, whatever the view allows.
    if (interpolateResults == 0) {
      any[1] = false;
      for (const auto& entry : medias.entries())
        if (entry.second != nullptr) entry.second->PlotMode[CMediaData::kIsolines] = 0;
    }
    Put(contours, any[0]);
    Put(isolines, any[1]);
    Put(vectors, any[2]);
    Put(mesh, any[3]);
    return S_OK;
  });
}

bool CQVPostCutPlot::MeshByRegion() {
  // The initial value is the answer when the view has gone or no region allows the mesh, as method
  // 48 then writes nothing.
  VARIANT_BOOL byRegion = VARIANT_FALSE;
  GetUpdateModeAllowance(nullptr, nullptr, nullptr, nullptr, &byRegion);
  return byRegion != 0;
}

HRESULT CQVPostCutPlot::GetPlotMode(VARIANT_BOOL* contours, VARIANT_BOOL* isolines, VARIANT_BOOL* vectors,
                                    VARIANT_BOOL* mesh, LONG* meshRegions) {
  VARIANT_BOOL* outs[kModes] = {contours, isolines, vectors, mesh};
  // Done ahead of the guarded part, so the four switches read false on the failure paths too.
  for (VARIANT_BOOL* out : outs) Put(out, false);
  return Guarded("GetPlotMode", [&]() -> HRESULT {
    if (LiveModelView(document) == nullptr) {
      PostJournal("ERROR in CQVPostCutPlot::GetPlotMode\n");
      return S_FALSE;
    }
    int32_t x[3][4];
    RegionAllowances(x);
    // Must precede the reading of the records: through method 48 it may still clear their isolines
    // switches.
    const bool byRegion = MeshByRegion();
    LONG mask = 0;
    for (int32_t key = 0; key < 3; ++key) {
      const CMediaData* media = GetMedia(key);
      if (media == nullptr) continue;
      for (int j = 0; j < kModes; ++j)
        if (x[key][j] && media->PlotMode[j] != 0 && outs[j] != nullptr) *outs[j] = VARIANT_TRUE;
      if (byRegion && media->PlotMode[CMediaData::kMesh] != 0) mask |= MeshBitOfKey(key);
    }
    // Mesh on in fluid and solid gives 1 | 2 = 3, in porous alone 1. When the mesh is not chosen
    // by region, the caller's mask is left as it was.
    if (byRegion && meshRegions != nullptr) *meshRegions = mask;
    return S_OK;
  });
}

HRESULT CQVPostCutPlot::PutPlotMode(VARIANT_BOOL contours, VARIANT_BOOL isolines, VARIANT_BOOL vectors,
                                    VARIANT_BOOL mesh, LONG meshRegions) {
  return Guarded("PutPlotMode", [&]() -> HRESULT {
    int32_t x[3][4];
    RegionAllowances(x);
    const bool byRegion = MeshByRegion();
    const VARIANT_BOOL asked[kModes] = {contours, isolines, vectors, mesh};
    for (int32_t key = 0; key < 3; ++key) {
      // meshRegions 2 leaves out fluid and porous, 1 the solid.
      const LONG excluding = key == 1 ? 1 : 2;
      int32_t modes[kModes];
      for (int i = 0; i < kModes; ++i) modes[i] = x[key][i] ? asked[i] : 0;
      // Only an exact 1 or 2 excludes anything; 3 keeps the mesh for all regions that allow it.
      if (byRegion && meshRegions == excluding) modes[CMediaData::kMesh] = 0;
      CMediaData* media = GetMedia(key);
      if (media == nullptr) {
        // A region without a record gets none just to hold four zeros, but an existing record is
        // overwritten with them.
        if (std::all_of(modes, modes + kModes, [](int32_t m) { return m == 0; })) continue;
        media = new CMediaData();
        media->Clear();
        SetMedia(key, media);
      }
      std::copy(modes, modes + kModes, media->PlotMode);
    }
    return S_OK;
  });
}

HRESULT CQVPostCutPlot::ReapplyPlotMode() {
  int32_t all[kModes];
  // The union must be taken first, since GetPlotMode clears forbidden switches. PutPlotMode then
  // offers it to all three regions, so a mode on in one record spreads to the others that allow
  // it.
  GetModesUnion(all);
  // GetPlotMode leaves the mask alone unless the mesh is chosen by region; 3 then excludes no
  // region.
  LONG mask = 3;
  GetPlotMode(nullptr, nullptr, nullptr, nullptr, &mask);
  return PutPlotMode(static_cast<VARIANT_BOOL>(all[0]), static_cast<VARIANT_BOOL>(all[1]),
                     static_cast<VARIANT_BOOL>(all[2]), static_cast<VARIANT_BOOL>(all[3]), mask);
}

void CQVPostCutPlot::GetEffectivePlotModes(int32_t out[4]) {
  int32_t all[kModes];
  GetModesUnion(all);
  // Zeroed because a call that finds no view writes nothing.
  int32_t x[3][4] = {};
  for (int k = 0; k < 3; ++k) GetUpdateModeAllowance(SPlotRegion::kCodes[k], x[k], FALSE);
  // The two conditions may be met by different regions: contours on in the fluid's record and
  // allowed only in the solid still give 1.
  for (int i = 0; i < kModes; ++i) out[i] = all[i] != 0 && (x[0][i] || x[1][i] || x[2][i]) ? 1 : 0;
}
