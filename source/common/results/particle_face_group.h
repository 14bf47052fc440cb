// A group of model faces that takes one wall condition of a particle
// study, as a study definition hands it to the results library: the key
// the project turns into the group's faces (a project-file face list as
// JSON text) and the condition's position in the definition's list.
#pragma once

#include <cstdint>
#include <string>

#include "hostapi/IParticleStudyFeature.h"

// A new group with one reference (the caller's).
IParticleFaceGroup* NewParticleFaceGroup(std::wstring key, int32_t condition);
