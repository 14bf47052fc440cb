/*
 * Keeps a plot's reference list made of plane-carrying items. Assignment and loading fill the list
 * with new CRefItemEx objects, while storing converts a plain item on the fly, so the stream has
 * one layout throughout. The list holds one reference per item, which the inherited removal code
 * releases.
 */
#include "post/plots/CQVPostRefList.h"

namespace {

// Each stored plane reference takes its plane (schema and thirteen
// doubles) and the plain stream: schema, three ints, two texts of at least
// one length byte.
constexpr uint64_t kMinPlaneItemBytes = 4 + 13 * 8 + 4 + 4 + 4 + 4 + 1 + 1;

// A new plane reference with the fields and binding of `source`.
CRefItemEx* NewPlaneCopy(CRefItem* source) {
  CRefItemEx* copy = CRefItemEx::CreateObject();
  // The cast picks the assignment: a CRefItemEx brings its plane along, while a plain item fills
  // only the base part and leaves the new plane as created.
  if (auto* plane = dynamic_cast<CRefItemEx*>(source))
    *copy = *plane;
  else
    static_cast<CRefItem&>(*copy) = *source;
  return copy;
}

}  // namespace

CQVPostRefList& CQVPostRefList::operator=(const CQVPostRefList& source) {
  if (&source == this) return *this;
  // Skips CQVPostRefPlot's assignment, which would fill the list with plain CRefItem copies and
  // lose the planes.
  CQVPostPlot::operator=(source);
  RemoveAllReferences();
  for (int32_t i = 0; i < source.references.GetSize(); ++i) references.Add(NewPlaneCopy(source.references[i]));
  return *this;
}

HRESULT CQVPostRefList::GetReferences(VARIANT* ids) {
  if (ids == nullptr) return E_POINTER;
  if (references.IsEmpty()) return S_OK;
  return CQVPostRefPlot::GetReferences(ids);
}

bool CQVPostRefList::AddReference(CRefItemEx* item) {
  if (item == nullptr) return false;
  references.Add(item);
  OnReferencesChanged();
  return true;
}

HRESULT CQVPostRefList::FindReference(BSTR name, IUnknown** reference) {
  return GetReferenceByName(name, reference);
}

CRefItemEx* CQVPostRefList::GetPlaneReference(int32_t index) const {
  if (index < 0 || index >= references.GetSize()) return nullptr;
  return dynamic_cast<CRefItemEx*>(references[index]);
}

void CQVPostRefList::SerializeReferences(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << references.GetSize();
    for (int32_t i = 0; i < references.GetSize(); ++i) {
      if (CRefItemEx* plane = GetPlaneReference(i)) {
        plane->Serialize(ar);
        continue;
      }
      CRefItemEx* copy = NewPlaneCopy(references[i]);
      try {
        copy->Serialize(ar);
      } catch (...) {
        copy->Release();
        throw;
      }
      copy->Release();
    }
    return;
  }
  RemoveAllReferences();
  int32_t count = 0;
  ar >> count;
  if (count < 1) return;
  // The smallest item is 4 + 104 + 16 + 2 = 126 bytes, so a count of 10 stands for at least 1260.
  ar.CheckCount(static_cast<uint64_t>(count), kMinPlaneItemBytes);
  for (int32_t i = 0; i < count; ++i) {
    CRefItemEx* item = CRefItemEx::CreateObject();
    try {
      item->Serialize(ar);
    } catch (...) {
      item->Release();
      throw;
    }
    // Only a completely read item gets here; a failing one was released above.
    references.Add(item);
  }
}
