#include "post/render/CTessData.h"

#include "common/runtime/m_alloc.h"

CFaceGeometry::~CFaceGeometry() {
  m_free(&normals);
  m_free(&positions);
  indexes.Free();
}

CTessData::CTessData() : sharedCount(new int32_t(1)) {}

CTessData::CTessData(const CTessData& other) : CTessData() { *this = other; }

CTessData::~CTessData() {
  Release();
  faces.Free();
}

CTessData& CTessData::operator=(const CTessData& other) {
  if (&other == this) return *this;
  Release();
  if (other.sharedCount != nullptr) {
    sharedCount = other.sharedCount;
    AddRef();
  } else {
    sharedCount = new int32_t(1);
  }
  CopyMembers(other);
  // The faces this buffer listed belonged to the group it has just left,
  // so a copy that cannot be grown leaves the list empty rather than
  // pointing at records that are no longer this buffer's.
  if (faces.CopyFrom(other.faces, false) == 0) faces.RemoveAll();
  return *this;
}

void CTessData::CopyMembers(const CTessData& other) {
  normalsSwitch = other.normalsSwitch;
  edgesSwitch = other.edgesSwitch;
  curvedFaceSwitch = other.curvedFaceSwitch;
  precisionSwitch = other.precisionSwitch;
  normalLayout = other.normalLayout;
  nX = other.nX;
  X = other.X;
  N = other.N;
  Xd = other.Xd;
  Nd = other.Nd;
  nL = other.nL;
  L = other.L;
  nPolylines = other.nPolylines;
  groupLengths = other.groupLengths;
  groupPoints = other.groupPoints;
  groupAttributes = other.groupAttributes;
  tolerance = other.tolerance;
  toleranceMode = other.toleranceMode;
}

int32_t CTessData::AddRef() {
  if (sharedCount == nullptr) sharedCount = new int32_t(0);
  return ++*sharedCount;
}

void CTessData::Release() {
  if (sharedCount == nullptr) return;
  if (--*sharedCount > 0) {
    // The group lives on in the other buffers: this one lets go of the
    // arrays too, so that it can neither free nor write them later.
    sharedCount = nullptr;
    DropArrays();
    return;
  }
  Free();
  delete sharedCount;
  sharedCount = nullptr;
}

void CTessData::Free() {
  normalsSwitch = edgesSwitch = curvedFaceSwitch = precisionSwitch = normalLayout = 0;
  nX = 0;
  m_free(&X);
  m_free(&N);
  m_free(&Xd);
  m_free(&Nd);
  nL = 0;
  m_free(&L);
  if (groupPoints != nullptr)
    for (int32_t g = 0; g < nPolylines; ++g) m_free(&groupPoints[g]);
  m_free(&groupLengths);
  m_free(&groupPoints);
  m_free(&groupAttributes);
  nPolylines = 0;
  for (int32_t f = 0; f < faces.GetCount(); ++f) delete faces[f];
  faces.Free();
  tolerance = 0.0;
  toleranceMode = 0;
}

void CTessData::DropArrays() {
  nX = 0;
  X = N = nullptr;
  Xd = Nd = nullptr;
  nL = 0;
  L = nullptr;
  nPolylines = 0;
  groupLengths = nullptr;
  groupPoints = nullptr;
  groupAttributes = nullptr;
  faces.RemoveAll();
}

void CTessData::Reset() {
  normalsSwitch = edgesSwitch = curvedFaceSwitch = precisionSwitch = normalLayout = 0;
  nX = 0;
  X = N = nullptr;
  Xd = Nd = nullptr;
  nL = 0;
  L = nullptr;
  nPolylines = 0;
  groupLengths = nullptr;
  groupPoints = nullptr;
  groupAttributes = nullptr;
  tolerance = 0.0;
  toleranceMode = 0;
}

bool CTessData::HasData() const { return nX != 0 || nL != 0 || nPolylines != 0 || faces.GetCount() != 0; }

CFaceGeometry* CTessData::GetFace(int32_t index) const {
  return index >= 0 && index < faces.GetCount() ? faces[index] : nullptr;
}

bool CTessData::AddFace(CFaceGeometry* face) { return faces.Append(face) != 0; }
