// The animation editor window (see CAnimationEditor.h).
#include "post/export/CAnimationEditor.h"

#include <utility>

#include "post/document/cdoc.h"

// Keeps an animation object alive for a host control while its document has the editor open. The
// document and view are plain pointers, the animation is held by a reference, and Detach drops all
// three, so a null document marks a closed editor.
CAnimationEditor* CAnimationEditor::Create(CDoc* doc, CModelView* view, IUnknown* animation) {
  return new CAnimationEditor(doc, view, animation);
}

CAnimationEditor::CAnimationEditor(CDoc* doc, CModelView* view, IUnknown* animation)
    : m_doc(doc), m_view(view), m_animation(animation) {
  if (m_animation != nullptr) m_animation->AddRef();
}

CAnimationEditor::~CAnimationEditor() { Detach(); }

HRESULT CAnimationEditor::GetAnimation(IUnknown** animation) {
  if (animation == nullptr) return E_POINTER;
  *animation = m_animation;
  if (m_animation == nullptr) return S_FALSE;
  m_animation->AddRef();
  return S_OK;
}

HRESULT CAnimationEditor::GetDocument(IUnknown** document) {
  if (document == nullptr) return E_POINTER;
  *document = nullptr;
  if (m_doc == nullptr) return S_FALSE;
  return m_doc->QueryInterface(IID_IPostDoc, reinterpret_cast<void**>(document));
}

HRESULT CAnimationEditor::Close() {
  if (m_doc == nullptr) return S_FALSE;
  // The document drops its reference to this object: keep one meanwhile.
  AddRef();
  m_doc->CloseAnimationEditor();
  Detach();
  Release();
  return S_OK;
}

void CAnimationEditor::Detach() {
  m_doc = nullptr;
  m_view = nullptr;
  // The member is already null when Release runs, so Detach may be called again, as from Close and
  // then the destructor, and still gives up one reference.
  if (m_animation != nullptr) std::exchange(m_animation, nullptr)->Release();
}
