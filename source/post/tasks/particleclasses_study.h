// What the particle classes read of the study that owns them. The study
// feature is a class of its own (CParticleStudy); these functions are the
// one place the classes reach into it. Each takes a null study.
#pragma once

#include <string>
#include <vector>

#include "platform/com/comobj.h"

class CDoc;
class CParticleStudy;
struct IPostParticleStudy;

// The study's document; null without a study or document.
CDoc* StudyDocumentOf(const CParticleStudy* study);
// The study's IPostParticleStudy with a reference for the caller; null and
// S_OK without a study.
HRESULT QueryStudyInterface(CParticleStudy* study, IPostParticleStudy** out);
// The study's identity text, by which the results library knows it.
std::wstring StudyIdentityOf(const CParticleStudy* study);
// The names of the parameters the study exports: its first list, then
// its second.
std::vector<std::wstring> StudyExportedNames(const CParticleStudy* study);
