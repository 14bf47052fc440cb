// Exports of the module for the host's particle-study lines (`tevlor post
// ... OnParticleStudy`, `Injection`): the particle values of the loaded
// results, and an injection's data file read at once. Each takes the
// IPostDoc of a post document of this module; texts are copied into the
// caller's buffers and cut to fit (always terminated).
#pragma once

#include <cstdint>

#include "platform/export.h"

struct IPostDoc;

// The particle values the results library lists: their count (0 without a
// bound library), and entry `index` (its name, short name and GUID text;
// 1 when written, 0 outside).
QV_EXPORT int32_t PostParticleValueCount(IPostDoc* doc);
QV_EXPORT int32_t PostParticleValueEntry(IPostDoc* doc, int32_t index, wchar_t* name, wchar_t* shortName,
                                         wchar_t* guid, int32_t size);
// The identifier of the injection of the study `study` (key) whose
// identifier or display name is `word`: 1 with it in `key`, 0 when none.
QV_EXPORT int32_t PostStudyInjectionKey(IPostDoc* doc, const wchar_t* study, const wchar_t* word, wchar_t* key,
                                        int32_t size);
// Reads the data file of the injection `injection` of the study `study`
// (keys) as the run does, then drops the points read: 0 when it was read,
// with their number in *points; 1 when the file cannot be read or its
// first line has the wrong width; 2 when there is no such injection.
QV_EXPORT int32_t PostInjectionReadFile(IPostDoc* doc, const wchar_t* study, const wchar_t* injection,
                                        int32_t* points);
