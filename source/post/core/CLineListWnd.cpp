// The line-list window's data; see CLineListWnd.h.
#include "post/core/CLineListWnd.h"

CLineImageList::~CLineImageList() {
  for (HBITMAP image : m_images)
    if (image != nullptr) DeleteObject(image);
}
