// The stand-in host's feature tree (see host_feature_tree.h).
#include "host/cad/host_feature_tree.h"

#include <algorithm>
#include <utility>

#include "host/addin/qv03/qv03_host.h"
#include "hostapi/IPostItemCollection.h"
#include "platform/com/bstr.h"
#include "platform/com/comobj.h"
#include "platform/com/safearray.h"
#include "platform/win/wtext.h"
#include "post/document/IPostDoc.h"
#include "postapi/IQVVariantArray.h"

namespace qv::host {

namespace {

// The commands the post document leaves to the tree.
constexpr int32_t kDeleteFeature = 1055;
constexpr int32_t kDeleteAllFeatures = 1106;

// The one source that all the functions here read. It is created on first use, empty until
// SetFeatureTreeSource fills it.
SFeatureTreeSource& Source() {
  static SFeatureTreeSource source;
  return source;
}

// The count is fixed when the object is made; a later change of the selection does not reach it.
class CSelectionCollection final : public qv::ComObject<IPostItemCollection> {
 public:
  explicit CSelectionCollection(int32_t count) : count_(count) {}
  HRESULT GetCount(int32_t* count) override {
    if (count == nullptr) return E_POINTER;
    *count = count_;
    return S_OK;
  }

 private:
  int32_t count_;
};

// The entries of a menu the document handed out; the arrays are freed.
void ReadEntries(VARIANT* ids, IQVVariantArray* texts, std::vector<SContextMenuEntry>* entries) {
  // Only an array of 32-bit integers is read; any other answer yields no entries.
  if (V_VT(ids) == (VT_ARRAY | VT_I4) && V_ARRAY(ids) != nullptr) {
    SAFEARRAY* array = V_ARRAY(ids);
    // These starting bounds describe an empty range, so the loop does not run if the array reports
    // no bounds.
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(array, 1, &lower);
    SafeArrayGetUBound(array, 1, &upper);
    for (LONG i = lower; i <= upper; ++i) {
      SContextMenuEntry entry;
      SafeArrayGetElement(array, &i, &entry.id);
      if (texts != nullptr) {
        VARIANT index;
        VariantInit(&index);
        index.vt = VT_I4;
        // Texts are numbered from 1 whatever the array's lower bound: with lower = 0, the id at i
        // = 2 takes text 3. An entry whose text cannot be read keeps its id with an empty text.
        index.lVal = i - lower + 1;
        BSTR text = nullptr;
        if (SUCCEEDED(texts->get_Item(index, &text))) entry.text = qv::bstr_to_wstring(text);
        SysFreeString(text);
      }
      entries->push_back(std::move(entry));
    }
  }
  // Frees the id array, including one of a type that was not read. The texts object remains the
  // caller's to release.
  VariantClear(ids);
}

// The document's answer to a state method of a feature or of a kind (its
// slot answers through a VARIANT_BOOL or a LONG).
template <class State>
bool Allows(IPostDoc* doc, HRESULT (IPostDoc::*state)(LONG, BSTR, State*), int32_t kind, const std::wstring& id) {
  // Starting from zero means that a state method which fails without writing an answer counts as a
  // refusal.
  State answer = 0;
  (doc->*state)(kind, qv::bstr_from_wstring(id), &answer);
  return answer != 0;
}
template <class State>
bool Allows(IPostDoc* doc, HRESULT (IPostDoc::*state)(LONG, State*), int32_t kind) {
  State answer = 0;
  (doc->*state)(kind, &answer);
  return answer != 0;
}

// The tree's own delete, when the document's state allows it now.
bool DeleteAsTheTreeDoes(IPostDoc* doc, int32_t command, int32_t kind, const std::wstring& identifier) {
  // The state is asked right before the delete, with the same kind and identifier. If neither
  // command matches or the document refuses, nothing is called and the answer is false.
  if (command == kDeleteFeature && Allows(doc, &IPostDoc::On_DeleteFeature, kind, identifier)) {
    doc->OnDeleteFeature(kind, qv::bstr_from_wstring(identifier));
    return true;
  }
  if (command == kDeleteAllFeatures && Allows(doc, &IPostDoc::On_DeleteAllFeatures, kind)) {
    doc->OnDeleteAllFeatures(kind);
    return true;
  }
  return false;
}

}  // namespace

void SetFeatureTreeSource(SFeatureTreeSource source) { Source() = std::move(source); }

std::vector<SFeatureTreeMember> FeatureTreeMembers() {
  std::vector<SFeatureTreeMember> members;
  const SFeatureTreeSource& source = Source();
  // Both callbacks are needed; with either one unset the tree is empty.
  if (source.count == nullptr || source.member == nullptr) return members;
  for (int32_t i = 0, n = source.count(); i < n; ++i) {
    SQV03TreeMember m{};
    // An item whose callback does not answer 1 is left out, so positions in the result can differ
    // from the source's indexes.
    if (source.member(i, &m) != 1) continue;
    members.push_back({m.kind, m.id, m.order, m.hidden, qv::from_utf8(m.uid), qv::from_utf8(m.name)});
  }
  return members;
}

std::wstring FeatureIdByName(int kind, const std::wstring& name) {
  const std::vector<SFeatureTreeMember> members = FeatureTreeMembers();
  // Display names are tried across the whole tree before any identifier. If one feature is shown
  // as F1 and another of the same kind has the identifier F1, the one shown as F1 wins.
  for (const SFeatureTreeMember& m : members)
    if (m.kind == kind && m.name == name) return m.identifier;
  for (const SFeatureTreeMember& m : members)
    if (m.kind == kind && !m.identifier.empty() && m.identifier == name) return m.identifier;
  return std::wstring();
}

int32_t SelectedTreeItemCount() {
  const SFeatureTreeSource& source = Source();
  if (!source.selectedNames) return 1;
  const std::vector<SFeatureTreeMember> members = FeatureTreeMembers();
  int32_t count = 0;
  for (const std::string& selected : source.selectedNames()) {
    const std::wstring name = qv::from_utf8(selected);
    // Each selected name adds at most one, even if several features share it, and items with a
    // negative kind do not count. Three selected names of which two are features give 2.
    if (std::any_of(members.begin(), members.end(),
                    [&](const SFeatureTreeMember& m) { return m.kind >= 0 && m.name == name; }))
      ++count;
  }
  return count > 0 ? count : 1;
}

HRESULT CreateSelectionCollection(IUnknown** collection) {
  if (collection == nullptr) return E_POINTER;
  *collection = static_cast<IUnknown*>(new CSelectionCollection(SelectedTreeItemCount()));
  return S_OK;
}

HRESULT FeatureTreeMenu(IPostDoc* doc, int32_t kind, const std::wstring* identifier,
                        std::vector<SContextMenuEntry>* entries) {
  entries->clear();
  if (doc == nullptr) return E_POINTER;
  VARIANT ids;
  VariantInit(&ids);
  IQVVariantArray* texts = nullptr;
  BSTR key = identifier != nullptr ? qv::bstr_from_wstring(*identifier) : nullptr;
  // A null identifier selects the folder's menu; otherwise the menu is that of the single feature.
  const HRESULT hr = identifier != nullptr ? doc->GetFeatureMenu(kind, key, &ids, &texts)
                                           : doc->GetFeatureFolderMenu(kind, &ids, &texts);
  // The feature menu reads the identifier and leaves it to the caller.
  SysFreeString(key);
  // Entries are read whatever the result code. The variant started out empty, so a call that
  // filled nothing in adds none. The texts must be read before the release below.
  ReadEntries(&ids, texts, entries);
  if (texts != nullptr) texts->Release();
  return hr;
}

SChosenEntry ChooseFeatureTreeEntry(IPostDoc* doc, int32_t command, int32_t kind, const std::wstring& identifier) {
  SChosenEntry chosen;
  if (doc == nullptr) {
    chosen.result = E_POINTER;
    return chosen;
  }
  BSTR key = qv::bstr_from_wstring(identifier);
  VARIANT_BOOL handled = 0;
  chosen.result = doc->RunCommand(command, kind, key, &handled);
  // RunCommand copies the identifier and leaves it to the caller.
  SysFreeString(key);
  chosen.handled = handled != 0;
  // The tree steps in only when the command succeeded and was left unhandled. Command 1055
  // answered with S_OK and handled = 0 leads to OnDeleteFeature if the state allows it; a failed
  // command deletes nothing.
  if (SUCCEEDED(chosen.result) && !chosen.handled)
    chosen.treeDeleted = DeleteAsTheTreeDoes(doc, command, kind, identifier);
  return chosen;
}

}  // namespace qv::host
