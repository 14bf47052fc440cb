// The particle-study lines of `tevlor post`:
//
//   OnParticleStudy name=NAME study=FILE.json
//     the study command's editor fills a new study from the study file of
//     `tevlor particles` (host/tools/study_file.h) through the study's and
//     the injections' automation interfaces, and the study is named NAME
//     (`out.key`);
//   Injection "STUDY" file=PATH mode=0|1
//     a new injection of the study whose start points are the injection
//     data file's (velocity mode 0: seven numbers a line, 1: nine); the
//     file is read at once and its status text reported (`out.status`);
//   InjectionExport "STUDY" "INJECTION" FILE
//     the injection's trajectory tables of the study's results written to
//     FILE.
//
// STUDY and INJECTION are keys or display names; relative paths are taken
// from the project folder. Bad usage (an unknown word, a study file that
// does not parse) exits 2 and makes nothing; a study, injection or file
// that fails exits 1 with the reason.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "host/cli/post_json.h"
#include "host/cli/post_script.h"

struct IPostDoc;
struct IUnknown;

namespace tevlor::post {

// What the lines call of the module.
struct SParticleCalls {
  void (*onParticleStudy)() = nullptr;
  int (*onParticleStudyUpdate)() = nullptr;
  // PostFeatureObject: a feature's main interface by key.
  int32_t (*featureObject)(IPostDoc*, const wchar_t*, IUnknown**) = nullptr;
  // The module's particle-study exports (post/document/post_particle_calls.h).
  int32_t (*valueCount)(IPostDoc*) = nullptr;
  int32_t (*valueEntry)(IPostDoc*, int32_t, wchar_t*, wchar_t*, wchar_t*, int32_t) = nullptr;
  int32_t (*readInjectionFile)(IPostDoc*, const wchar_t*, const wchar_t*, int32_t*) = nullptr;
  int32_t (*injectionKey)(IPostDoc*, const wchar_t*, const wchar_t*, wchar_t*, int32_t) = nullptr;
  // The key of the feature of a kind that a word names; empty for none.
  std::function<std::wstring(int32_t kind, const std::string& word)> featureKey;
  // Makes the model faces of a face list (project.json's "faces" form, as
  // JSON text) the host's selection; false with the reason.
  std::function<bool(const std::string& faces, std::string* reason)> selectFaces;
  std::string projectFolder;
};

// Whether the line is one of these (an `OnParticleStudy` with words, an
// `Injection` or an `InjectionExport` line).
bool IsParticleLine(const SLine& line);

// Runs the line on the active post document: kExitDone, kExitUsage or
// kExitFailed with the reason.
int RunParticleLine(IPostDoc* doc, const SParticleCalls& calls, const SLine& line, SLineReport* report,
                    std::string* reason);

}  // namespace tevlor::post
