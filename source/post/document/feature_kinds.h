// The kinds of post features (qvPostFeatureType) and their names: the
// number a feature carries in `kind`, the document's map it lives in and
// the kind of its host tree item.
#pragma once

#include <cstdint>

enum qvPostFeatureType : int32_t {
  qvPostFeatureCutPlot = 0,
  qvPostFeatureSurfPlot = 1,
  qvPostFeatureSurfParams = 2,
  qvPostFeatureVolumeParams = 3,
  qvPostFeatureFlowTraj = 4,
  qvPostFeatureXYPlot = 5,
  qvPostFeaturePointParams = 6,
  qvPostFeatureIsosurface = 7,
  qvPostFeatureParticleStudy = 8,
  qvPostFeatureProfile3D = 9,
  qvPostFeatureMesh = 10,
  qvPostFeatureWallTref = 11,
  qvPostFeatureGoals = 12,
  qvPostFeatureParticleStudyItem = 13,
  qvPostFeatureReport = 14,
  qvPostFeatureTransient = 15,
};

inline constexpr int32_t kFeatureKindCount = 16;
// Names the view-settings map, which has no kind of its own, where a map
// is named by a kind number (CFeatureKindNotBuilt).
inline constexpr int32_t kViewSettingsMapKind = 16;

inline constexpr bool IsPostFeatureKind(int32_t kind) { return kind >= 0 && kind < kFeatureKindCount; }

// The kind's lower-case name ("cutplot", "surfplot", ...), the view
// settings' "viewsettings", and "" for any other number.
const char* FeatureKindName(int32_t kind);
// The kind of a lower-case name; -2 for a name that is none.
int32_t FeatureKindFromName(const char* name);
