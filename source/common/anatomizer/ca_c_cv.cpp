// Anatomizer control volumes (see the header).
#include "common/anatomizer/ca_c_cv.h"

#include "common/anatomizer/ca_c_brickanatomizer.h"
#include "common/mesh/b_ray_parcon.h"

namespace {
// Grows control volumes from a-faces, folds one volume into another and completes their point
// lists. Volumes, faces, points and connections refer to each other by index into the lists of
// g_pAnatomizer, which must be set before these methods run. A merged volume keeps its slot and is
// only flagged, so indices held elsewhere stay valid.
const char kSource[] = "source/common.src/ca_c_cv";
}

void CCv::add_a_face(int32_t index) {
  const CFaceA& f = g_pAnatomizer->a_faces[index];
  a_faces.push_back(index);
  geometry = f.geometry;
  side_fractions[f.side] += f.area;
  // The polygon repeats its first point at the end, so the last entry is skipped: 4, 7, 9, 4
  // offers 4, 7 and 9.
  for (size_t i = 0; i + 1 < f.points.size(); ++i) {
    if (!ca_contains(points, f.points[i])) points.push_back(f.points[i]);
  }
}

// self must be this volume's own index and differ from other, because the loops append to this
// volume's lists while reading the other's.
void CCv::merge(int32_t self, int32_t other) {
  CBrickAnatomizer& an = *g_pAnatomizer;
  CCv& r = an.cvs[other];
  for (int32_t f : r.a_faces) {
    // Must precede add_a_face, which copies the face's geometry into the volume; otherwise this
    // volume would take over the other's geometry.
    an.a_faces[f].geometry = geometry;
    add_a_face(f);
    an.a_faces[f].cv = self;
  }
  for (int32_t w : r.w_faces) {
    CFaceW& fw = an.w_faces[w];
    bool named = false;
    for (int k = 0; k < fw.n_cv; ++k) {
      if (fw.cv[k] != other) continue;
      fw.cv[k] = self;
      named = true;
    }
    // With self 2 and other 5, a w-face between 5 and 7 now separates 2 and 7 and is added; one
    // between 5 and 2 names 2 twice and bounds nothing.
    if (named && fw.n_cv == 2 && fw.cv[0] != fw.cv[1]) add_w_face(w);
  }
  r.merged = 1;
}

void CCv::remove_w_face_links(int32_t w) {
  for (size_t i = 0; i < w_faces.size(); ++i) {
    if (w_faces[i] == w) {
      w_faces.erase(w_faces.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

int32_t CCv::count_shared_points(int32_t w_face) const {
  int32_t n = 0;
  for (int32_t p : g_pAnatomizer->w_faces[w_face].points) n += ca_contains(points, p);
  return n;
}

int32_t CCv::max_faces_per_side() const {
  int32_t per_side[6] = {0, 0, 0, 0, 0, 0};
  int32_t best = 0;
  for (int32_t f : a_faces) {
    const int32_t n = ++per_side[g_pAnatomizer->a_faces[f].side];
    if (n > best) best = n;
  }
  return best;
}

int32_t CCv::count_u_shaped_w_faces() const {
  int32_t n = 0;
  for (int32_t w : w_faces) n += g_pAnatomizer->w_faces[w].is_u_shaped();
  return n;
}

// A crossing held by the volume whose held connections all run on one side
// gains the far ends of its connections on the other side whose geometry
// range covers the volume's geometry.
void CCv::complete_points() {
  const CBrickAnatomizer& an = *g_pAnatomizer;
  // The count is fixed here so that points appended below are not examined in turn.
  const size_t held = points.size();
  for (size_t i = 0; i < held; ++i) {
    const CPoint& p = an.Points[points[i]];
    if (p.mark_before == -1) continue;
    int32_t side = -1;
    bool two_sides = false;
    for (int32_t c : p.connections) {
      const CConnect& k = an.connects[c];
      if (!ca_contains(points, k.other_end(points[i]))) continue;
      if (side >= 0 && k.side != side) two_sides = true;
      side = k.side;
    }
    if (two_sides) continue;
    if (!report_assertion(side >= 0, kSource, __LINE__, nullptr)) continue;
    for (int32_t c : p.connections) {
      const CConnect& k = an.connects[c];
      const int32_t far = k.other_end(points[i]);
      // The two geometries act as an inclusive range, low one first: 1 and 3 cover geometry 2.
      const bool covers = k.n_geometries > 0 && k.geometries[0] <= geometry &&
                          geometry <= k.geometries[k.n_geometries - 1];
      if (k.side != side && covers && !ca_contains(points, far)) points.push_back(far);
    }
  }
}

int32_t cvs_count_not_merged(const ca_list<CCv>& cvs) {
  int32_t n = 0;
  for (int32_t i = 0; i < cvs.count; ++i) n += cvs[i].merged == 0;
  return n;
}
