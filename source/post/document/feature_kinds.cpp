/*
 * Translates kind numbers to names and back through one table, where a name's position is its kind
 * number.
 */
#include "post/document/feature_kinds.h"

#include <cstring>
#include <iterator>

namespace {

// By kind number; the view settings' name last.
const char* const kKindNames[] = {
    "cutplot",    "surfplot",      "surfparams", "volumeparams", "flowtraj",
    "xyplot",     "pointparams",   "isosurface", "particlestudy", "profile3d",
    "mesh",       "walltref",      "goals",      "particlestudyitem", "report",
    "transient",  "viewsettings",
};
// Checks only the count, so the names' order must be kept in step with the enum by hand.
static_assert(std::size(kKindNames) == kViewSettingsMapKind + 1);

}  // namespace

const char* FeatureKindName(int32_t kind) {
  if (kind < 0 || kind >= static_cast<int32_t>(std::size(kKindNames))) return "";
  return kKindNames[kind];
}

int32_t FeatureKindFromName(const char* name) {
  if (name == nullptr) return -2;
  // The bound leaves out entry 16, so "viewsettings" gives -2 although FeatureKindName(16) returns
  // it.
  for (int32_t kind = 0; kind < kFeatureKindCount; ++kind)
    if (std::strcmp(kKindNames[kind], name) == 0) return kind;
  return -2;
}
