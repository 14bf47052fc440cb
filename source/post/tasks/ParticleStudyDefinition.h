// The results library's view of a particle study: the objects its
// particle-study engine reads while it runs a study (hostapi/
// IParticleStudyFeature.h) over the post document's study, its injections
// and their start points, its face conditions and the parameter series.
// The engine's interfaces carry the identifiers of the post's own
// automation interfaces but are read through their own layouts, so the
// study hands the engine these objects rather than itself.
#pragma once

#include <string>
#include <vector>

struct IUnknown;
class CParticleStudy;
class CXYData;

// A new definition object of `study` (one reference for the caller; it
// holds one of the study).
IUnknown* CreateStudyDefinition(CParticleStudy* study);
// A new key list of the texts as the engine reads one (IStringList, one
// reference for the caller).
IUnknown* CreateStudyKeyList(const std::vector<std::wstring>& keys);
// A new property object (IQVDependency) of the series' value, or null for
// a null series.
IUnknown* CreateSeriesProperty(const CXYData* series);
