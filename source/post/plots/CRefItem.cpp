/*
 * Fills, copies and saves references to pieces of the host model, and intersects a line with the
 * working plane that the extended kind carries. Field values come from a stored record, an archive
 * or another reference; the live entity is set apart from them through SetBoundEntity, which
 * copying, loading and destruction also use, so an entity is given back in one place. The extended
 * kind runs the plain kind's version of a step and adds its plane.
 */
#include "post/plots/CRefItem.h"

#include <cmath>

#include "post/plots/stored_records.h"

namespace {

// An empty text may come back as a null BSTR, which is a valid empty string, so null counts as out
// of memory just for a non-empty text.
HRESULT CopyOut(const std::wstring& text, BSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = qv::bstr_from_wstring(text);
  return *out == nullptr && !text.empty() ? E_OUTOFMEMORY : S_OK;
}

double Dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void CopyPoint(double* to, const double* from) {
  for (int i = 0; i < 3; ++i) to[i] = from[i];
}

}  // namespace

// ---------------------------------------------------------------- CRefItem

CRefItem* CRefItem::CreateObject() { return new CPostObject<CRefItem, IQVRefItem>(); }

CRefItem::~CRefItem() { Unbind(); }

ULONG CRefItem::Release() {
  ULONG left = 0;
  if (ReleaseCount(&left)) delete this;
  return left;
}

HRESULT CRefItem::GetDisplayName(BSTR* name) { return CopyOut(displayName, name); }

HRESULT CRefItem::GetRefType(LONG* type) {
  if (type == nullptr) return E_POINTER;
  *type = refType;
  return S_OK;
}

HRESULT CRefItem::GetEntityKey(BSTR* key) { return CopyOut(entityKey, key); }

void CRefItem::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << kRefItemSchema << entityKey << number << displayName << refType << tag;
    return;
  }
  uint32_t schema = 0;
  ar >> schema >> entityKey >> number >> displayName >> refType >> tag;
  // The entity held so far belonged to the key just overwritten, so it is let go.
  Unbind();
}

CRefItem& CRefItem::operator=(const CRefItem& source) {
  if (&source == this) return *this;
  number = source.number;
  displayName = source.displayName;
  entityKey = source.entityKey;
  refType = source.refType;
  tag = source.tag;
  // The new reference is taken before the old one is released: when both sides hold the same
  // entity, releasing first could destroy it.
  if (source.boundEntity != nullptr) source.boundEntity->AddRef();
  SetBoundEntity(source.boundEntity);
  return *this;
}

void CRefItem::AssignFromRecord(const TSketchData& record) {
  displayName = record.displayName;
  number = record.number;
  entityKey = record.entityKey;
  tag = record.tag;
  refType = record.sketchFlag == 1 ? qvRefEntity26 : qvRefEntity9;
}

void CRefItem::AssignFromRecord(const TSurfaceData& record) {
  displayName = record.displayName;
  number = record.number;
  tag = record.tag;
  refType = qvRefFace;
}

void CRefItem::AssignFromRecord(const TCutPlaneData& record) {
  displayName = record.displayName;
  number = record.number;
  entityKey = record.entityKey;
  tag = record.tag;
}

bool CRefItem::RefTypeOfHostType(int32_t hostType, int32_t* type) {
  int32_t mapped = 0;
  switch (hostType) {
    case 9: mapped = qvRefEntity9; break;
    case 26: mapped = qvRefEntity26; break;
    case 27: mapped = qvRefEntity27; break;
    default: return false;
  }
  if (type != nullptr) *type = mapped;
  return true;
}

void CRefItem::SetBoundEntity(IUnknown* entity) {
  IUnknown* old = boundEntity;
  // The member changes before the old entity is released, so code that runs during that Release
  // and looks at this reference sees the new state.
  boundEntity = entity;
  if (old != nullptr) old->Release();
}

void CRefItem::Unbind() { SetBoundEntity(nullptr); }

// -------------------------------------------------------------- CRefItemEx

CRefItemEx* CRefItemEx::CreateObject() { return new CPostObject<CRefItemEx, IQVRefItemEx>(); }

HRESULT CRefItemEx::GetDisplayName(BSTR* name) { return CRefItem::GetDisplayName(name); }

HRESULT CRefItemEx::GetRefType(LONG* type) { return CRefItem::GetRefType(type); }

HRESULT CRefItemEx::GetOffset(double* value) {
  if (value == nullptr) return E_POINTER;
  *value = offset;
  return S_OK;
}

HRESULT CRefItemEx::PutOffset(double value) {
  offset = value;
  return S_OK;
}

HRESULT CRefItemEx::GetOffsetRange(double* minimum, double* maximum) {
  if (minimum == nullptr || maximum == nullptr) return E_POINTER;
  *minimum = offsetMin;
  *maximum = offsetMax;
  return S_OK;
}

HRESULT CRefItemEx::IntersectSegment(const double* a, const double* b, double* point, int16_t* hit) {
  if (a == nullptr || b == nullptr || point == nullptr || hit == nullptr) return E_POINTER;
  const double ab[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const double d = Dot(ab, normal);
  // The normal need not have unit length, so this limit depends on the lengths of both vectors. A
  // zero normal also ends here, before the division by its length; point stays untouched.
  if (std::fabs(d) < 1e-5) {
    *hit = 0;
    return S_OK;
  }
  // Dividing by the normal's length makes the shift offset * scale long. With normal (0,0,2),
  // origin 0, offset 3 and scale 2, along is 3 and p0 is (0,0,6); for a = (0,0,0) and b =
  // (0,0,10), d is 20 and t is 12 / 20 = 0.6, giving the point (0,0,6).
  const double along = offset * scale / std::sqrt(Dot(normal, normal));
  const double p0[3] = {origin[0] + normal[0] * along, origin[1] + normal[1] * along, origin[2] + normal[2] * along};
  const double ap0[3] = {a[0] - p0[0], a[1] - p0[1], a[2] - p0[2]};
  const double t = -Dot(ap0, normal) / d;
  // t may lie outside 0..1: the whole line through a and b is tested.
  for (int i = 0; i < 3; ++i) point[i] = a[i] + t * ab[i];
  *hit = 1;
  return S_OK;
}

HRESULT CRefItemEx::GetScale(double* value) {
  if (value == nullptr) return E_POINTER;
  *value = scale;
  return S_OK;
}

HRESULT CRefItemEx::PutScale(double value) {
  scale = value;
  return S_OK;
}

void CRefItemEx::Serialize(CArchive& ar) {
  uint32_t schema = kRefItemSchema;
  // The same calls store and load, so their order is the stream layout; offsetMax stands before
  // offsetMin.
  ar.Exchange(schema).Exchange(scale).Exchange(normal).Exchange(origin);
  ar.Exchange(offset).Exchange(offsetMax).Exchange(offsetMin).Exchange(axis);
  CRefItem::Serialize(ar);
}

CRefItemEx& CRefItemEx::operator=(const CRefItemEx& source) {
  if (&source == this) return *this;
  CRefItem::operator=(source);
  CopyPoint(origin, source.origin);
  CopyPoint(normal, source.normal);
  CopyPoint(axis, source.axis);
  offset = source.offset;
  scale = source.scale;
  offsetMin = source.offsetMin;
  offsetMax = source.offsetMax;
  return *this;
}

void CRefItemEx::AssignFromRecord(const TCutPlaneData& record) {
  // The qualified call is required: the method is virtual, and an unqualified one would come back
  // here without end.
  CRefItem::AssignFromRecord(record);
  CopyPoint(origin, record.origin);
  CopyPoint(normal, record.normal);
  CopyPoint(axis, record.axis);
  offset = record.offset;
  scale = record.scale;
  offsetMin = record.offsetMin;
  offsetMax = record.offsetMax;
}
