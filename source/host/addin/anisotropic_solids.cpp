// The anisotropic solid materials of the project. See anisotropic_solids.h.
#include "host/addin/anisotropic_solids.h"

#include <cmath>

namespace qvhost {

bool GetAnisotropicSolidMaterialsProp(const SProjectFile& project, const std::string& body,
                                      SAnisotropicSolidProp* out) {
  for (const SMaterial& m : project.solids) {
    if (m.body != body || m.directions.size() < 3) continue;
    *out = SAnisotropicSolidProp{};
    // Takes whole triples, at most three: nine numbers give i = 0, 3 and 6, and anything further
    // is ignored. A direction of zero length is stored as zeros, since dividing by its length
    // would give NaN.
    for (size_t i = 0; i + 2 < m.directions.size() && i < 9; i += 3) {
      const double* d = &m.directions[i];
      const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      for (int k = 0; k < 3; ++k) out->bodyDirections[i / 3][k] = length > 0.0 ? d[k] / length : 0.0;
    }
    return true;
  }
  return false;
}

}  // namespace qvhost
