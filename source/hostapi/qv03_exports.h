// The helper functions that the main add-in's library (libQV03.so in the
// bin folder) exports for the libraries that call back into it: the
// post-processor binds them by name. One declaration of each entry's type,
// shared by the library and its bindings. Texts are wide strings; the
// host model document is passed as the host's interface pointer, without
// a reference for the callee.
#pragma once

#include <cstdint>

struct IUnknown;

extern "C" {
// A post feature's item in the add-in's feature tree: the feature's kind
// (its owner value), its key (`uid` points at the key text) and its
// display name; `reserved` is 0.
using PFN_QV03_AddTreeMember = void (*)(int32_t kind, const wchar_t* const* uid, const wchar_t* name,
                                        int32_t reserved);
// Removes the post feature's tree item of that key (the text `uid`
// points at); a key without item is ignored.
using PFN_QV03_DeleteTreeMember = void (*)(const wchar_t* uid);
using PFN_QV03_SetTemplateDocFlag = void (*)(int32_t flag);
// The host model document needs saving.
using PFN_QV03_SetSaveFlag = void (*)();
// Shows (-1) or hides (0) the post item of that name.
using PFN_QV03_ShowHidePostItems = void (*)(IUnknown* modelDoc, const wchar_t* name, int32_t flag);
// The results item: `loaded` 1 after a field was loaded, 0 after a
// goals-only load or an unload; `flag` is -1.
using PFN_QV03_ShowHidePostItem = void (*)(IUnknown* modelDoc, int32_t loaded, int32_t flag);
using PFN_QV03_SetBlockingstate = void (*)(int32_t state);
using PFN_QV03_ResetBlockingstate = void (*)();
// Nonzero while the add-in blocks post-processing.
using PFN_QV03_GetBlockingState = int32_t (*)();
using PFN_QV03_HideAllBC = void (*)();
// The wall reference temperature command; the result is the command's.
using PFN_QV03_Menu_WallTref_CB = int32_t (*)();
}
