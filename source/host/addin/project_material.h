// The add-in's material condition of a solid geometry (project slot 402):
// the constant principal directions of an anisotropic material from
// "project.json".
#pragma once

#include "host/addin/project_file.h"
#include "hostapi/IQVMaterialCondition.h"

namespace qvhost {

// A new condition (one reference, the caller's) for a material with
// directions; null for an isotropic one.
IQVMaterialCondition* CreateMaterialCondition(const SMaterial& material);

}  // namespace qvhost
