/*
 * Keeps one heap record per model view and frees by hand the two things a record holds as raw
 * pointers, the isosurface request and the map array. Because the map stores pointers to records,
 * a reference from Of stays good until Forget or destruction.
 */
#include "post/geometry/ViewPlotGeometry.h"

#include "common/runtime/m_alloc.h"
#include "post/core/FieldLink.h"
#include "viewer/fieldviewer_api.h"

CViewPlotGeometry::~CViewPlotGeometry() {
  for (auto& [view, record] : m_views) {
    ReleaseIsoRequest(*record, nullptr);
    m_free(&record->mapViewArray);
  }
}

void CViewPlotGeometry::Forget(const CModelView* view, CFieldLink* link) {
  const auto found = m_views.find(view);
  if (found == m_views.end()) return;
  ReleaseIsoRequest(*found->second, link);
  m_free(&found->second->mapViewArray);
  m_views.erase(found);
}

SViewPlotGeometry& CViewPlotGeometry::Of(const CModelView* view) {
  std::unique_ptr<SViewPlotGeometry>& record = m_views[view];
  if (!record) record = std::make_unique<SViewPlotGeometry>();
  return *record;
}

const SViewPlotGeometry* CViewPlotGeometry::Find(const CModelView* view) const {
  const auto found = m_views.find(view);
  return found != m_views.end() ? found->second.get() : nullptr;
}

void CViewPlotGeometry::ReleaseIsoRequest(SViewPlotGeometry& record, CFieldLink* link) {
  if (!record.isoRequest) return;
  // The library call needs the request struct intact, so it comes before the delete.
  if (link && link->FREE_isosurface) link->FREE_isosurface(record.isoRequest);
  delete record.isoRequest;
  record.isoRequest = nullptr;
}
