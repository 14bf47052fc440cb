// The host model's shading switch of the document's scene.
#include "hostapi/IHostModelDoc.h"
#include "post/document/cdoc.h"
#include "post/render/COpenGL.h"

// Keeps the shading state and hands it to the host model, except while an animation plays; the
// second flag inverts the old state, so it is set first.
void COpenGL::SetShaded(BOOL shaded, BOOL toggle) {
  if (m_doc != nullptr && m_doc->IsAnimationPlaying() != 0) return;
  if ((toggle & 0xFF) != 0) m_secondFlag = m_hostModelFlag == 0 ? 1 : 0;
  m_hostModelFlag = shaded;
  IHostModelDoc* model = m_doc != nullptr ? m_doc->GetModelDoc() : nullptr;
  if (model != nullptr) model->SetShadedDisplay(shaded != FALSE ? VARIANT_TRUE : VARIANT_FALSE);
}
