/*
 * Implements a point item whose region is held as a qvRegionCode value. Older streams and stored
 * point records number regions differently, so Serialize and AssignFromRecord pass those numbers
 * through OldRegionToCode before they reach regionCode.
 */
#include "post/plots/CPointItem.h"

#include "post/plots/stored_records.h"

namespace {

// The region numbering of stored points and of streams up to schema 278:
// 0 fluid, 1 solid (stored points also 2 porous).
bool OldRegionToCode(int32_t stored, bool withPorous, int32_t* code) {
  // An unknown number returns false and leaves the code untouched; both callers ignore the result
  // and so keep the region they had. Without withPorous, 2 counts as unknown.
  switch (stored) {
    case 0: *code = qvRegionFluid; return true;
    case 1: *code = qvRegionSolid; return true;
    case 2:
      if (!withPorous) return false;
      *code = qvRegionPorous;
      return true;
    default: return false;
  }
}

}  // namespace

CPointItem* CPointItem::CreateObject() { return new CPostObject<CPointItem, IQVPointItem>(); }

HRESULT CPointItem::GetDisplayName(BSTR* name) {
  if (name == nullptr) return E_POINTER;
  *name = qv::bstr_from_wstring(pointName);
  return S_OK;
}

HRESULT CPointItem::GetSelected(VARIANT_BOOL* selected) {
  if (selected == nullptr) return E_POINTER;
  *selected = VARIANT_FALSE;
  return S_OK;
}

HRESULT CPointItem::GetPosition(double out[3]) {
  if (out == nullptr) return E_POINTER;
  for (int i = 0; i < 3; ++i) out[i] = position[i];
  return S_OK;
}

HRESULT CPointItem::PutPosition(const double in[3]) {
  if (in == nullptr) return E_POINTER;
  for (int i = 0; i < 3; ++i) position[i] = in[i];
  return S_OK;
}

HRESULT CPointItem::GetRegion(LONG* code) {
  if (code == nullptr) return E_POINTER;
  *code = regionCode;
  return S_OK;
}

HRESULT CPointItem::PutRegion(LONG code, VARIANT_BOOL* changed) {
  if (changed == nullptr) return E_POINTER;
  *changed = code != regionCode ? VARIANT_TRUE : VARIANT_FALSE;
  // Assigned after the comparison, which needs the old code: going from 1 to 17 reports a change,
  // setting 17 again does not.
  regionCode = code;
  return S_OK;
}

void CPointItem::Serialize(CArchive& ar) {
  // Exchanged first because loading replaces it with the stream's schema, which decides how the
  // region is read.
  int32_t schema = kSchema;
  ar.Exchange(schema);
  ar.Exchange(number);
  ar.Exchange(position);
  if (ar.IsStoring()) {
    ar << regionCode;
  } else {
    int32_t stored = 0;
    ar >> stored;
    // The same stored 1 means solid (code 2) in schema 278 but fluid (code 1) in schema 279.
    if (schema > kOldRegionSchema) regionCode = stored;
    else OldRegionToCode(stored, false, &regionCode);
  }
  ar.Exchange(pointName);
}

CPointItem& CPointItem::operator=(const CPointItem& source) {
  if (this == &source) return *this;
  number = source.number;
  pointName = source.pointName;
  regionCode = source.regionCode;
  for (int i = 0; i < 3; ++i) position[i] = source.position[i];
  return *this;
}

// The name is not touched, so a reused item keeps its old one.
void CPointItem::AssignFromRecord(const TPointData& record) {
  number = record.number;
  for (int i = 0; i < 3; ++i) position[i] = record.position[i];
  OldRegionToCode(record.regionKind, true, &regionCode);
}
