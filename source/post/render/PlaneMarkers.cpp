// The scene's drawing of the plane markers and the preview plane (see
// PlaneMarkers.h). Both are drawn over the scene, without depth testing:
// a rectangle across the model through the plane and, where asked, the
// arrow along its normal.
#include "post/render/PlaneMarkers.h"

#include <GL/gl.h>

#include "post/document/cdoc.h"
#include "post/render/COpenGL.h"
#include "post/render/GlyphPrimitives.h"

void COpenGL::DrawPlaneMarkers() {
  if (m_doc == nullptr) return;
  CDoc* doc = m_doc;
  doc->m_planeMarkers.ForEach([doc](const std::wstring&, const CPlaneMarker& marker) {
    glColor3fv(marker.colour);
    DrawPlaneFrame(doc, marker.direction, marker.normal, marker.origin, marker.offset);
    if (marker.arrowShown != 0)
      DrawNormalArrowOutline(doc, marker.direction, marker.normal, marker.origin, marker.offset, 1.0);
  });
}

void COpenGL::DrawCutPlanePreview() {
  if (m_doc == nullptr || !m_doc->m_cutPlanePreview || m_doc->m_animationPlayer != nullptr) return;
  const TCutPlaneData& plane = *m_doc->m_cutPlanePreview;
  glColor3fv(kPreviewPlaneColour);
  DrawPlaneFrame(m_doc, plane.axis, plane.normal, plane.origin, plane.offset);
  DrawNormalArrowOutline(m_doc, plane.axis, plane.normal, plane.origin, plane.offset, plane.scale);
}
