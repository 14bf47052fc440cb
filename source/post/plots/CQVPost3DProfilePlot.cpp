/*
 * Keeps the display records of a relief plot in step with what its model view allows per region,
 * and copies, loads and stores the plot. UpdateMedias creates, rewrites or removes the records;
 * the mode methods only read or set the mesh switch in records that already exist. The view is
 * looked up through the document before it is asked for anything.
 */
#include "post/plots/CQVPost3DProfilePlot.h"

#include <algorithm>

#include "post/core/PostJournal.h"
#include "post/document/cdoc.h"
#include "post/render/CMediaData.h"
#include "post/render/ModelView.h"

void CQVPost3DProfilePlot::SetDoc(CDoc* doc) {
  CQVPostPlot::SetDoc(doc);
  CQVPostGeomPlot::SetDoc(doc);
}

CQVPost3DProfilePlot& CQVPost3DProfilePlot::operator=(const CQVPost3DProfilePlot& source) {
  if (&source == this) return *this;
  CQVPostPlanePlot::operator=(source);
  CQVPostGeomPlot::operator=(source);
  profileColour = source.profileColour;
  return *this;
}

void CQVPost3DProfilePlot::Serialize(CArchive& ar) {
  int32_t version = CQVPostPlot::kStreamVersion;
  ar.Exchange(version);
  // Old layouts add up, and the later value wins: a version 140 stream holds the skipped bytes,
  // spacing and colour, then spacing and colour again. Version 200 holds spacing and colour,
  // version 302 the colour alone.
  if (ar.IsLoading() && version < kEarlyColourBelow) {
    ar.Skip(8);
    ar.Exchange(spacing).Exchange(profileColour);
  }
  if (ar.IsLoading() && version < kSpacingBelow) ar.Exchange(spacing);
  ar.Exchange(profileColour);
  CQVPostPlanePlot::Serialize(ar);
  CQVPostGeomPlot::Serialize(ar);
}

CModelView* CQVPost3DProfilePlot::GetModelView() {
  if (CModelView* view = LiveModelView(document)) return view;
  PostJournal("Error in CQVPost3DProfilePlot::GetModelView ModelView is not valid\n");
  return nullptr;
}

bool CQVPost3DProfilePlot::AnyMesh() const {
  for (const auto& entry : medias.entries())
    if (entry.second != nullptr && entry.second->PlotMode[CMediaData::kMesh] != 0) return true;
  return false;
}

void CQVPost3DProfilePlot::UpdateMedias(CModelView* view) {
  if (view == nullptr) view = modelView;
  const auto views = document != nullptr ? document->GetViews() : decltype(document->GetViews()){};
  // The pointer is only compared with the document's views until it is found there, so a view
  // already destroyed is not dereferenced. Without a document the list is empty and this branch is
  // taken.
  if (view == nullptr || std::find(views.begin(), views.end(), view) == views.end()) {
    PostJournal("ERROR in CQVPost3DProfilePlot::UpdateMedias ModelView is not valid\n");
    return;
  }
  // Read before the loop, because RemoveMedia may drop the one record that carries the mesh
  // switch.
  const int32_t mesh = AnyMesh() ? VARIANT_TRUE : 0;
  for (int32_t key = 0; key < 3; ++key) {
    int32_t allowed[4];
    SPlotModeView::Allowed(*view, key, allowed);
    // With the profile not allowed, a region keeps a record only for a mesh that is both allowed
    // and on.
    if (allowed[CMediaData::kContours] == 0 && (allowed[CMediaData::kMesh] == 0 || mesh == 0)) {
      RemoveMedia(key);
      continue;
    }
    CMediaData* media = GetMedia(key);
    if (media == nullptr) {
      media = new CMediaData();
      SetMedia(key, media);
    }
    const int32_t modes[4] = {allowed[CMediaData::kContours], 0, 0, mesh};
    std::copy(modes, modes + 4, media->PlotMode);
  }
}

HRESULT CQVPost3DProfilePlot::GetUpdateModeAllowance(VARIANT_BOOL*, VARIANT_BOOL*, VARIANT_BOOL*, VARIANT_BOOL*,
                                                     VARIANT_BOOL*) {
  return S_OK;
}

HRESULT CQVPost3DProfilePlot::GetPlotMode(VARIANT_BOOL*, VARIANT_BOOL*, VARIANT_BOOL*, VARIANT_BOOL* mesh, LONG*) {
  if (mesh != nullptr) *mesh = AnyMesh() ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT CQVPost3DProfilePlot::PutPlotMode(VARIANT_BOOL, VARIANT_BOOL, VARIANT_BOOL, VARIANT_BOOL mesh, LONG) {
  // Creates no records: with none held, the mesh request leaves no trace.
  for (const auto& entry : medias.entries())
    if (entry.second != nullptr) entry.second->PlotMode[CMediaData::kMesh] = mesh;
  return S_OK;
}

HRESULT CQVPost3DProfilePlot::GetProfileColour(LONG* out) {
  if (out == nullptr) return E_POINTER;
  *out = static_cast<LONG>(profileColour);
  return S_OK;
}

HRESULT CQVPost3DProfilePlot::PutProfileColour(LONG value) {
  profileColour = static_cast<uint32_t>(value);
  return S_OK;
}

HRESULT CQVPost3DProfilePlot::GetViewDisplaySwitch(VARIANT_BOOL* out) {
  if (out == nullptr) return E_POINTER;
  *out = VARIANT_FALSE;
  CModelView* view = LiveModelView(document);
  if (view == nullptr) return S_FALSE;
  *out = SPlotModeView::ProfileSwitch(*view) ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}
