/*
 * Implements the surface plot's document binding, copying, stream, conversion from a stored record
 * and plot-mode rules. Loading and AssignFromRecord both replace the references and media held.
 * The mode methods share one path: find the view that is still live, take the plot's CMediaData
 * record, settle which side's key it belongs under, then filter its PlotMode entries by what
 * SPlotModeView allows for that side. They run inside Guarded, so an exception ends as a journal
 * line and S_FALSE.
 */
#include "post/plots/CQVPostSurfacePlot.h"

#include <algorithm>

#include "post/core/PostJournal.h"
#include "post/document/cdoc.h"
#include "post/plots/plot_records.h"
#include "post/render/CMediaData.h"
#include "post/render/ModelView.h"

namespace {

// The mode arrays here share one column order: contours, isolines, vectors, mesh.
constexpr int32_t kModes = 4;

void Put(VARIANT_BOOL* out, bool value) {
  if (out != nullptr) *out = value ? VARIANT_TRUE : VARIANT_FALSE;
}

// A missing document, a failed query and a zero flag all count as false.
bool QueryTrue(CDoc* doc, HRESULT (CDoc::*query)(VARIANT_BOOL*)) {
  VARIANT_BOOL flag = 0;
  return doc != nullptr && SUCCEEDED((doc->*query)(&flag)) && flag != 0;
}

// Keeps exceptions from crossing the COM interface. S_FALSE is a success code, so a caller testing
// with SUCCEEDED cannot tell this outcome from S_OK.
template <class Body>
HRESULT Guarded(const char* method, Body&& body) {
  try {
    return body();
  } catch (...) {
    PostJournal("ERROR in CQVPostSurfacePlot::%s\n", method);
    return S_FALSE;
  }
}

// The reference type of an old plane entry: kinds 1, 2, 3 are a face, a
// reference entity of host type 27 and a solid body.
void SetRefTypeOfKind(CRefItem& item, int32_t kind) {
  switch (kind) {
    case 1: item.refType = qvRefFace; break;
    case 2: item.refType = qvRefEntity27; break;
    case 3: item.refType = qvRefSolidBody; break;
    default: break;
  }
}

}  // namespace

void CQVPostSurfacePlot::SetDoc(CDoc* doc) {
  CQVPostPlot::SetDoc(doc);
  CQVPostColorGeomPlot::SetDoc(doc);
}

CQVPostSurfacePlot& CQVPostSurfacePlot::operator=(const CQVPostSurfacePlot& source) {
  if (&source == this) return *this;
  CQVPostRefList::operator=(source);
  CQVPostColorGeomPlot::operator=(source);
  surfaceOption = source.surfaceOption;
  return *this;
}

void CQVPostSurfacePlot::Serialize(CArchive& ar) {
  // Storing writes this value; loading overwrites it, and the branch below follows the number
  // read.
  int32_t version = CQVPostPlot::kStreamVersion;
  ar.Exchange(version);
  if (ar.IsStoring() || version >= kGeometryPartVersion) {
    ar.Exchange(surfaceOption);
    CQVPostColorGeomPlot::Serialize(ar);
  } else {
    ar.Exchange(useSolidColor).Exchange(solidColor).Exchange(extraOption1).Exchange(surfaceOption);
    ar.Exchange(extraOption2).Exchange(drawSurface).Exchange(box);
    SerializeMedias(ar);  // the old list form; it replaces the media held
  }
  // The number must still be taken from the stream, or the plot base would start reading one
  // integer too early.
  int32_t second = CQVPostPlot::kStreamVersion;
  ar.Exchange(second);  // read and ignored
  CQVPostPlot::Serialize(ar);
  SerializeReferences(ar);
}

void CQVPostSurfacePlot::AssignFromRecord(const TSurfPlotData& record) {
  AssignPlotBaseFromRecord(*this, record, title);
  hidden = record.hidden;
  drawSurface = record.drawSurface;
  useSolidColor = record.useSolidColor;
  extraOption1 = record.extraOption1;
  solidColor = static_cast<uint32_t>(record.solidColor);
  extraOption2 = record.extraOption2;
  surfaceOption = record.surfaceOption;
  std::copy(record.box, record.box + 6, box);
  // Emptied first, so that the record's planes replace the references held instead of joining
  // them.
  RemoveAllReferences();
  record.planes.ForEach([this](const std::wstring&, const TCutPlaneData& plane) {
    CRefItemEx* item = CRefItemEx::CreateObject();
    item->AssignFromRecord(plane);
    // Runs after AssignFromRecord so that a known refKind has the last word on refType; any other
    // kind leaves the type as it is.
    SetRefTypeOfKind(*item, plane.refKind);
    AddReference(item);
  });
  RemoveAllMedias();
  record.medias.ForEach([this](const int32_t& key, const TMediaData& stored) {
    auto* media = new CMediaData();
    std::copy(stored.PlotMode, stored.PlotMode + kModes, media->PlotMode);
    SetMedia(key, media);
  });
}

int32_t CQVPostSurfacePlot::GetSide() const {
  const auto entries = medias.entries();
  return entries.empty() ? -1 : entries.back().first;
}

// PutSurfaceOption widens VARIANT_TRUE (-1) to 0xFFFFFFFF; the mask leaves 0xFFFF, which becomes
// -1 again. Only the low 16 bits are reported, so a stored 0x10000 reads as 0.
HRESULT CQVPostSurfacePlot::GetSurfaceOption(VARIANT_BOOL* out) {
  if (out == nullptr) return E_POINTER;
  *out = static_cast<VARIANT_BOOL>(surfaceOption & 0xFFFF);
  return S_OK;
}

HRESULT CQVPostSurfacePlot::PutSurfaceOption(VARIANT_BOOL value) {
  surfaceOption = value;
  return S_OK;
}

// ----------------------------------------------------- the plot-mode rules

int32_t CQVPostSurfacePlot::ParameterSide(CModelView* view) {
  const bool fluid = SPlotModeView::ContoursHas(*view, 2), solid = SPlotModeView::ContoursHas(*view, 1);
  // Equal answers mean both sides or neither, so the parameter decides nothing. When ContoursHas
  // is true for 2 and false for 1, the result is key 0.
  if (fluid == solid) return -1;
  return fluid ? 0 : 1;
}

// An existing record stays in the map, so a caller that changes its key must remove the old entry
// first. A new record is not in the map yet: the caller has to hand it to SetMedia. A last entry
// holding null counts as no record.
CMediaData* CQVPostSurfacePlot::TakeRecord(int32_t* key, bool* isNew) {
  const auto entries = medias.entries();
  *isNew = entries.empty() || entries.back().second == nullptr;
  if (!*isNew) {
    *key = entries.back().first;
    return entries.back().second;
  }
  *key = 0;
  auto* media = new CMediaData();
  media->Clear();
  return media;
}

HRESULT CQVPostSurfacePlot::GetUpdateModeAllowance(VARIANT_BOOL* contours, VARIANT_BOOL* isolines,
                                                   VARIANT_BOOL* vectors, VARIANT_BOOL* mesh,
                                                   VARIANT_BOOL* sideByChoice) {
  return Guarded("GetUpdateModeAllowance", [&]() -> HRESULT {
    CModelView* view = LiveModelView(document);
    if (view == nullptr) return S_FALSE;
    int32_t x[3][4];
    for (int32_t key = 0; key < 3; ++key) SPlotModeView::Allowed(*view, key, x[key]);
    bool any[kModes];
    // One key that allows a mode is enough to offer it.
    for (int i = 0; i < kModes; ++i) any[i] = x[0][i] || x[1][i] || x[2][i];
    if (sideByChoice != nullptr) {
      const bool bothRegions = QueryTrue(document, &CDoc::GetIntFlag88) && QueryTrue(document, &CDoc::GetRealFlag117);
      Put(sideByChoice, bothRegions && SPlotModeView::ContoursHas(*view, 2) && SPlotModeView::ContoursHas(*view, 1));
    }
    if (SPlotModeView::ContoursHas(*view, 22)) any[0] = any[1] = false;
    if (interpolateResults == 0) {
      any[1] = false;
      // The stored records lose their isolines too, so this query can change the plot.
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

HRESULT CQVPostSurfacePlot::GetPlotMode(VARIANT_BOOL* contours, VARIANT_BOOL* isolines, VARIANT_BOOL* vectors,
                                        VARIANT_BOOL* mesh, LONG* side) {
  VARIANT_BOOL* outs[kModes] = {contours, isolines, vectors, mesh};
  // Cleared before the view is looked up, so an early return reports no modes; side is not written
  // in that case.
  for (VARIANT_BOOL* out : outs) Put(out, false);
  return Guarded("GetPlotMode", [&]() -> HRESULT {
    CModelView* view = LiveModelView(document);
    if (view == nullptr) return S_FALSE;
    int32_t x[2][4];
    for (int32_t key = 0; key < 2; ++key) SPlotModeView::Allowed(*view, key, x[key]);
    int32_t key = 0;
    bool isNew = false;
    CMediaData* media = TakeRecord(&key, &isNew);
    // The same object goes back in through SetMedia, perhaps under another key, so remove is
    // relied on to detach the record without deleting it.
    if (!isNew) medias.remove(key);
    const int32_t fixed = ParameterSide(view);
    if (fixed >= 0) key = fixed;
    SetMedia(key, media);
    // The table x has rows for keys 0 and 1 only; a record under another key reports no modes and
    // no side.
    if (key != 0 && key != 1) return S_OK;
    for (int j = 0; j < kModes; ++j) {
      // The mode is cleared in the record itself, not just in the answer, so it stays off even if
      // the view allows it again later.
      if (x[key][j] == 0) media->PlotMode[j] = 0;
      Put(outs[j], media->PlotMode[j] != 0);
    }
    if (side != nullptr) *side = key == 0 ? kFluidSide : kSolidSide;
    return S_OK;
  });
}

HRESULT CQVPostSurfacePlot::PutPlotMode(VARIANT_BOOL contours, VARIANT_BOOL isolines, VARIANT_BOOL vectors,
                                        VARIANT_BOOL mesh, LONG side) {
  return Guarded("PutPlotMode", [&]() -> HRESULT {
    // A view the document has closed allows nothing: nothing is changed.
    CModelView* view = LiveModelView(document);
    if (view == nullptr) return S_FALSE;
    int32_t key = 0;
    bool isNew = false;
    CMediaData* media = TakeRecord(&key, &isNew);
    int32_t x[2][4];
    for (int32_t k = 0; k < 2; ++k) SPlotModeView::Allowed(*view, k, x[k]);
    const int32_t fixed = ParameterSide(view);
    // The parameter's side wins over the caller's. With no fixed side, 2 selects key 1 and any
    // other value selects key 0.
    const int32_t target = fixed >= 0 ? fixed : (side == kSolidSide ? 1 : 0);
    if (target != key || isNew) {
      if (!isNew) medias.remove(key);
      SetMedia(target, media);
      media->needRebuild = true;
    }
    const VARIANT_BOOL asked[kModes] = {contours, isolines, vectors, mesh};
    // A mode the target side does not allow is stored as 0, and the call still returns S_OK.
    for (int i = 0; i < kModes; ++i) media->PlotMode[i] = x[target][i] ? asked[i] : 0;
    return S_OK;
  });
}
