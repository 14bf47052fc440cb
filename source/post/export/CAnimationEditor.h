// The animation editor window of a post document: made for a model view
// when an animation is prepared, it holds the animation being edited (one
// reference) and hands it to the host's animation control, which closes
// the editor when the user is done. The document's model part holds the
// editor (one reference) while it is open; the document closes it before
// it goes.
#pragma once

#include <cstdint>

#include "platform/com/comobj.h"
#include "postapi/IQVAnimationEditor.h"

class CDoc;
class CModelView;

class CAnimationEditor final : public qv::ComObject<IQVAnimationEditor> {
 public:
  // A new editor (one reference) of `doc` for `view`, holding a reference
  // of `animation` (its IAnimation).
  static CAnimationEditor* Create(CDoc* doc, CModelView* view, IUnknown* animation);

  HRESULT GetAnimation(IUnknown** animation) override;
  HRESULT GetDocument(IUnknown** document) override;
  // Asks the document to close its editor (CDoc::CloseAnimationEditor),
  // which calls Release of this object's document part.
  HRESULT Close() override;

  // The document's part of closing: the animation is released and the
  // document forgotten. Later calls answer S_FALSE.
  void Detach();
  bool IsOpen() const { return m_doc != nullptr; }
  CModelView* GetView() const { return m_view; }
  IUnknown* GetAnimationObject() const { return m_animation; }

  uint8_t busy = 0;       // set while the editor records
  uint8_t recording = 0;  // the editor records frames

 protected:
  ~CAnimationEditor() override;

 private:
  CAnimationEditor(CDoc* doc, CModelView* view, IUnknown* animation);

  CDoc* m_doc;
  CModelView* m_view;
  IUnknown* m_animation;  // one reference while open
};
