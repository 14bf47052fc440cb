// The feature editor of the outside post-dialogs object, as the post
// document sees it while the editor is open (the document's editor 11):
// the document tells it when another editor begins and ends and, when it
// closes, hands its text to the host model document.
// IID {7B9DD5C3-92B1-4172-B393-10BCF6C3424F}. Slots count from 0 with the
// three IUnknown methods first; the numbers are documentation only.
#pragma once

#include "platform/com/bstr.h"
#include "platform/com/comobj.h"

// {7B9DD5C3-92B1-4172-B393-10BCF6C3424F}
inline constexpr IID IID_IPostFeatureEditor = {0x7B9DD5C3, 0x92B1, 0x4172,
                                               {0xB3, 0x93, 0x10, 0xBC, 0xF6, 0xC3, 0x42, 0x4F}};

struct IPostFeatureEditor : IUnknown {
  // slot 3: the editor's current text (new; the caller frees it).
  virtual HRESULT GetText(BSTR* text) = 0;
  // slot 4: an editor of the document begins.
  virtual HRESULT Begin() = 0;
  // slot 5: an editor of the document ends.
  virtual HRESULT End() = 0;
};
