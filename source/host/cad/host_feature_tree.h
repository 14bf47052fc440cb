// The stand-in host's feature tree: the main add-in's tree items as the
// host shows them (kind, identifier, display name), the lookup of a
// display name that every script line taking a feature uses, the host
// selection's count of tree items, and the context menus of a kind's
// folder and of one feature. The menus are the post document's
// (GetFeatureFolderMenu, GetFeatureMenu); choosing an entry calls its
// RunCommand and, for the commands it leaves to the tree, deletes the
// feature or the kind's features through OnDeleteFeature and
// OnDeleteAllFeatures, as the host's tree does.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/win/wintypes.h"

struct IPostDoc;
struct IUnknown;
struct SQV03TreeMember;

namespace qv::host {

struct SFeatureTreeMember {
  int32_t kind = -1;  // -1: an item of no feature
  int32_t id = 0;
  int32_t order = 0;
  int32_t hidden = 0;
  std::wstring identifier;
  std::wstring name;
};

// Where the host reads the tree (the add-in's qv03_tree_count and
// qv03_tree_member) and the names of the items selected in the host now.
struct SFeatureTreeSource {
  int32_t (*count)() = nullptr;
  int32_t (*member)(int32_t index, SQV03TreeMember* member) = nullptr;
  std::function<std::vector<std::string>()> selectedNames;
};
// Replaces the source; an empty one leaves the host without a tree.
void SetFeatureTreeSource(SFeatureTreeSource source);

std::vector<SFeatureTreeMember> FeatureTreeMembers();
// The identifier of the feature of `kind` shown as `name`; a `name` that
// is itself the identifier of a feature of that kind comes back as it is.
// Empty when the tree has neither.
std::wstring FeatureIdByName(int kind, const std::wstring& name);
// The number of selected host items that name a feature of the tree; 1
// when none does (the feature a context menu is opened on counts as
// selected).
int32_t SelectedTreeItemCount();
// The host's selection as the main add-in hands it to the post document
// (project slot 216): a collection answering IPostItemCollection whose
// count is SelectedTreeItemCount(); one reference for the caller.
HRESULT CreateSelectionCollection(IUnknown** collection);

struct SContextMenuEntry {
  int32_t id = 0;  // -1: a separator
  std::wstring text;
};
// The context menu of the folder of `kind` (null identifier) or of the
// feature: the document's answer (S_OK with no entries while it refuses
// menus, S_FALSE when nothing can be offered), the entries in menu order.
HRESULT FeatureTreeMenu(IPostDoc* doc, int32_t kind, const std::wstring* identifier,
                        std::vector<SContextMenuEntry>* entries);

// What choosing an entry did: RunCommand's answer, and whether the tree
// then deleted the feature (1055) or the kind's features (1106) itself
// (only when the document's state method allows it).
struct SChosenEntry {
  HRESULT result = S_OK;
  bool handled = false;
  bool treeDeleted = false;
};
SChosenEntry ChooseFeatureTreeEntry(IPostDoc* doc, int32_t command, int32_t kind, const std::wstring& identifier);

}  // namespace qv::host
