/*
 * Gives back what the records own: the face reference, both arrays and, for a list, the records
 * themselves.
 */
#include "post/geometry/CFaceTriangleList.h"

#include "common/runtime/m_alloc.h"
#include "hostapi/IHostModeler.h"

CFaceTriangles::~CFaceTriangles() {
  if (face) face->Release();
  m_free(&positions);
  m_free(&normals);
}

CFaceTriangleList::~CFaceTriangleList() { DeleteAll(); }

void CFaceTriangleList::DeleteAll() {
  for (int32_t i = 0; i < GetCount(); ++i) delete (*this)[i];
  Free();
}
