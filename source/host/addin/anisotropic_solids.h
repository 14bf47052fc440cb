// The project's anisotropic solid materials as the solver's model intake
// asks for them: per body, the principal directions of its material (the
// "directions" entry of the body's solid in the project file).
#pragma once

#include <string>

#include "common/properties/v_lambda_s.h"
#include "host/addin/project_file.h"

namespace qvhost {

// Fills `out` with the body's own directions (unit vectors, in the order
// the project gives them; none are per cell). False when the project has
// no anisotropic material for the body.
bool GetAnisotropicSolidMaterialsProp(const SProjectFile& project, const std::string& body,
                                      SAnisotropicSolidProp* out);

}  // namespace qvhost
