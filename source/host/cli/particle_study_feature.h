// The particle study of `tevlor particles`: the particle-study feature
// object over the study file's record (host/tools/study_file.h) that the
// results library reads when it runs the study: the feature with its injections, their particle starts, the wall
// conditions and the face groups that assign them, the property objects,
// and the key lists a client passes to a study. The objects follow the
// feature's contract (hostapi/IParticleStudyFeature.h): strings handed out
// are the caller's, objects handed out carry one reference.
//
// Kept apart from the results library's binding, whose Windows names clash
// with the modelling kernel's.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/tools/study_file.h"
#include "hostapi/IParticleStudyFeature.h"

struct IQVProject;

namespace tevlor {

// Asks the project (slot 10 of its derived interface) for the faces of
// every wall condition's references, one reference at a time; false with
// "LABEL: wall_conditions[i].faces[k]: ..." for one that meets no face of
// the model, or when the study names faces and there is no project.
bool CheckWallFaces(IQVProject* project, const SStudy& study, const std::string& label, std::string* error);

// What the feature needs beyond the study file: the particle values
// selected, the start points of each injection (a face's seeds already
// placed in the fluid), the computational domain and the folder that a
// relative trajectory file lies in.
struct SFeatureSetup {
  std::vector<std::string> valueGuids;
  std::vector<std::vector<std::array<double, 3>>> starts;  // one list per injection
  std::array<double, 6> domain{};
  std::string folder;
};

// A new feature object (one reference, the caller's).
IParticleStudyFeature* CreateStudyFeature(const SStudy& study, const SFeatureSetup& setup);
// A new key list of the texts (one reference, the caller's).
IStringList* CreateStringList(const std::vector<std::string>& items);

}  // namespace tevlor
