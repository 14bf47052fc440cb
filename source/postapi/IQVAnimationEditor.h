// The animation editor of a post document: the window made for a model
// view that holds the animation being edited while the host's animation
// control is bound. The control reaches the animation through it and
// closes it when the user is done. An interface of this build (no type
// library names it).
#pragma once

#include "platform/com/comobj.h"

// {CAD606F9-C7A1-4D06-8C9C-E7579108D298}
inline constexpr IID IID_IQVAnimationEditor = {0xCAD606F9, 0xC7A1, 0x4D06,
                                               {0x8C, 0x9C, 0xE7, 0x57, 0x91, 0x08, 0xD2, 0x98}};

struct IQVAnimationEditor : IUnknown {
  // 3: the animation being edited (its IAnimation, one reference); S_FALSE
  // with null once the editor is closed.
  virtual HRESULT GetAnimation(IUnknown** animation) = 0;
  // 4: the post document's IPostDoc (one reference); S_FALSE with null
  // once the editor is closed or the document is gone.
  virtual HRESULT GetDocument(IUnknown** document) = 0;
  // 5: closes the editor: the document forgets it and the animation
  // control; the animation is released. S_FALSE when already closed.
  virtual HRESULT Close() = 0;
};

template <>
inline constexpr const IID& qv::InterfaceId<IQVAnimationEditor> = IID_IQVAnimationEditor;
