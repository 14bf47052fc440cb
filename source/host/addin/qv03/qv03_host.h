// The host's own interface of the stand-in main add-in library
// (libQV03.so in the bin folder). Besides the helper functions that the
// system's libraries bind by name (hostapi/qv03_exports.h), the library
// answers its host: the host hands it the project it works on and reads
// back the feature tree that the helpers build.
//
// How the host uses it: load libQV03.so from the bin folder before it
// starts a library that binds the helpers, keep it loaded until that
// library has been stopped and unloaded (the binding keeps only the entry
// points, no reference of its own), call qv03_attach_project with the
// project object, and at the end read the tree with qv03_tree_count and
// qv03_tree_member and detach with qv03_attach_project(nullptr).
//
// The tree starts with the project's results item ("Results", kind -1:
// no feature, hidden until a field is loaded); AddTreeMember appends a
// post feature's item with the next id (1, 2, ...), DeleteTreeMember
// removes the item of a feature's key, ShowHidePostItems and ShowHidePostItem
// show and hide items. All calls run on the host's user-interface thread.
#pragma once

#include <cstdint>

#include "platform/export.h"

struct IUnknown;

// One item of the feature tree. `order` is its position (from 0).
struct SQV03TreeMember {
  int32_t kind;     // the feature's kind, -1 for an item of no feature
  int32_t id;       // 1, 2, ... in the order the items were added
  int32_t order;
  int32_t hidden;   // 1 hidden, 0 shown
  char name[256];   // UTF-8, cut to 255 bytes at a character boundary
  char uid[128];    // the feature's identifier (UTF-8, cut as the name); empty for no feature
};

// Keeps `project` (one reference of its own; the previous project's is
// released) and starts a new tree when the project differs from the one
// held; null releases the project and empties the tree. Returns 1.
QV_EXPORT int32_t qv03_attach_project(IUnknown* project);
// The number of items of the tree.
QV_EXPORT int32_t qv03_tree_count();
// Item `index` (0 .. count - 1) into *member: 1, or 0 for an index
// outside the tree or a null member.
QV_EXPORT int32_t qv03_tree_member(int32_t index, SQV03TreeMember* member);
// 1 once SetSaveFlag was called since the project was attached.
QV_EXPORT int32_t qv03_save_flag();
// How many times the helper of that exported name has been called since
// the project was attached; -1 for a name that is not a helper.
QV_EXPORT int32_t qv03_call_count(const char* entry);
