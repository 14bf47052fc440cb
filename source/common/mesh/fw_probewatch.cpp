// W-faces drawn in the debug viewer (see fw_probewatch.h).
#include "common/mesh/fw_probewatch.h"

#include "common/mesh/3d_fw_crd.h"
#include "common/mesh/3d_hd.h"

namespace {

// Faces that lie in a side of one of their bricks.
bool side_face(int8_t type) {
  const int t = type;
  return (t >= 10 && t <= 15) || (t >= 20 && t <= 25) || (t >= 30 && t <= 32) || (t >= 40 && t <= 42) ||
         (t >= 50 && t <= 52) || (t >= 60 && t <= 62);
}

// Colour indexes of the two kinds of outline.
constexpr int32_t kSideColour = 3;  // red
constexpr int32_t kCutColour = 6;   // green

}  // namespace

int ProbeWatchAddWFace(const FACE_W* face, const SProbeWatchColour* colour) {
  if (face == nullptr) return 0;
  const bool side = side_face(face->type);
  if (colour != nullptr) ProbeWatchSetColour(colour);
  else ProbeWatchSetColourIndex(side ? kSideColour : kCutColour);
  ProbeWatchSetFlag(1);
  double points[3 * (FW_POLYGON_ROOM + 1)];
  int count = 0;
  const bool built = side ? fw_intersection(face, points, &count) == 1 : calc_cut_polygon(face, points, &count);
  return built && count > 0 ? ProbeWatchAddPolygon(points, count) : 0;
}

int ProbeWatchAddWFaceColoured(const FACE_W* face, int32_t colourIndex) {
  ProbeWatchSetColourIndex(colourIndex);
  const SProbeWatchColour colour = ProbeWatchCurrentHeader().colour;
  return ProbeWatchAddWFace(face, &colour);
}
