/*
 * Turns the results' COM parameter collection into plain records that the palette pages can keep.
 * CollectPalParameters gets the collection of the chosen set, walks it by position, drops what
 * Skipped rejects and copies the identifier, name and unit category of the rest. The other two
 * functions read the finished list and make no COM calls.
 */
#include "post/dialogs/PalParameterList.h"

#include "common/results/fieldviewer_objects.h"
#include "platform/com/bstr.h"
#include "post/document/cdoc.h"

namespace {

using Parameter = qv::ComPtr<IVisualizationParameter>;

qv::ComPtr<IParamCollection> CollectionOf(IVisualizationParameters* set, EPalParameterSet which) {
  qv::ComPtr<IParamCollection> list;
  if (set == nullptr) return list;
  const HRESULT hr = which == EPalParameterSet::kVector ? set->GetVectorParameters(list.out())
                                                        : set->GetParameters(list.out());
  if (FAILED(hr)) list.reset();
  return list;
}

Parameter ItemAt(IParamCollection* list, LONG position) {
  VARIANT at;
  VariantInit(&at);
  // The position travels as a plain integer, which owns nothing, so the VARIANT needs no clearing
  // afterwards.
  at.vt = VT_I4;
  at.lVal = position;
  qv::ComPtr<IUnknown> item;
  if (FAILED(list->Item(at, item.out())) || !item) return Parameter();
  return item.as<IVisualizationParameter>();
}

bool Skipped(const Parameter& p, const std::vector<int32_t>& skipFlags) {
  // Starts as hidden, and a failed call skips too: a parameter is listed only when GetHidden
  // succeeds and answers VARIANT_FALSE.
  VARIANT_BOOL hidden = VARIANT_TRUE;
  if (FAILED(p->GetHidden(&hidden)) || hidden != VARIANT_FALSE) return true;
  for (int32_t flag : skipFlags) {
    VARIANT_BOOL value = VARIANT_FALSE;
    // A failed flag query counts as a flag that is not set, so it does not drop the parameter.
    if (SUCCEEDED(p->GetFlag(flag, &value)) && value != VARIANT_FALSE) return true;
  }
  return false;
}

}  // namespace

bool CollectPalParameters(CDoc* doc, EPalParameterSet set, const std::vector<int32_t>& skipFlags,
                          CPalParameterList* out) {
  out->clear();
  qv::ComPtr<IParamCollection> list = CollectionOf(doc != nullptr ? doc->GetResultsParameters() : nullptr, set);
  LONG count = 0;
  if (!list || FAILED(list->Count(&count)) || count <= 0) return false;
  // Positions run from 1 to count inclusive: a collection of 3 is read at 1, 2 and 3.
  for (LONG i = 1; i <= count; ++i) {
    Parameter p = ItemAt(list.get(), i);
    if (!p || Skipped(p, skipFlags)) continue;
    SPalParameter entry;
    qv::Bstr id, name;
    // The identifier is required, while an entry whose name cannot be read stays with an empty
    // name.
    if (FAILED(p->GetGUID(id.out()))) continue;
    entry.id = id.str();
    if (SUCCEEDED(p->GetName(name.out()))) entry.name = name.str();
    LONG category = 42;
    if (SUCCEEDED(p->GetUnitKind(&category))) entry.category = category;
    out->push_back(std::move(entry));
  }
  // True even when every parameter was skipped, so the list can still be empty here.
  return true;
}

int32_t PalParameterIndex(const CPalParameterList& list, const std::wstring& id) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].id == id) return static_cast<int32_t>(i);
  // An unlisted id answers like the first entry, and so does an empty list, so check the size
  // before indexing.
  return 0;
}

std::vector<std::wstring> PalParameterNames(const CPalParameterList& list) {
  std::vector<std::wstring> names;
  names.reserve(list.size());
  for (const SPalParameter& p : list) names.push_back(p.name);
  return names;
}
