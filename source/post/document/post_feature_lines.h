// Exports of the module for the host's script lines on post features
// (`tevlor post ... Feature add|dup|remove|list`) and for its prompt on a
// stored document that cannot be read. Each takes the IPostDoc of a post
// document of this module; texts are copied into the caller's buffers and
// cut to fit (always terminated).
#pragma once

#include <cstdint>

#include "platform/export.h"

struct IPostDoc;
struct IUnknown;

// One feature of a document, as `Feature list` reports it.
struct SPostFeatureEntry {
  int32_t kind;
  int32_t order;  // the feature's number within its kind
  wchar_t key[128];
  wchar_t name[256];
};

// A new feature of `kind` under `key` (its identifier), named `name` or,
// when that is empty, by the document's numbering. 0 when stored; 1 with
// the reason in `message` (a kind without a map or without a class in
// this build, a key in use).
QV_EXPORT int32_t PostFeatureAdd(IPostDoc* doc, int32_t kind, const wchar_t* key, const wchar_t* name,
                                 wchar_t* message, int32_t size);
// A copy of the feature `key` under a new key, written to `newKey`. 0 when
// stored; 1 with the reason.
QV_EXPORT int32_t PostFeatureDup(IPostDoc* doc, const wchar_t* key, wchar_t* newKey, int32_t keySize,
                                 wchar_t* message, int32_t size);
// Removes the feature `key` from its map; 0 when removed, 1 when no map
// holds it.
QV_EXPORT int32_t PostFeatureRemove(IPostDoc* doc, const wchar_t* key);
// The features of every map, map by map in kind order and each map in its
// iteration order: the count, and entry `index` (0 .. count - 1; 1 when
// written, 0 outside).
QV_EXPORT int32_t PostFeatureCount(IPostDoc* doc);
QV_EXPORT int32_t PostFeatureEntry(IPostDoc* doc, int32_t index, SPostFeatureEntry* entry);
// Why the last load of the document's feature archive failed; 1 when
// there is a text, 0 after a good load.
QV_EXPORT int32_t PostLoadFailureText(IPostDoc* doc, wchar_t* text, int32_t size);

// --- feature calls and dumps (`Feature call`, `Feature dump`) ---
// The main interface of the feature `key` (any map kind), with a
// reference for the caller; 1 when found, 0 (and null) when not.
QV_EXPORT int32_t PostFeatureObject(IPostDoc* doc, const wchar_t* key, IUnknown** feature);
// The feature's fields in the order its stream writes them, as one JSON
// object (UTF-8, cut to fit `size` and terminated): the kind, the stream's
// version and size, the plot base's fields and the class's own. Returns
// the length the whole text needs (without the terminator); 0 when no
// feature has the key.
QV_EXPORT int32_t PostFeatureDump(IPostDoc* doc, const wchar_t* key, char* json, int32_t size);
