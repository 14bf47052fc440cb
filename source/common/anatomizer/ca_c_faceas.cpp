// The a-face set and its grouping (see ca_c_facea.h).
#include "common/anatomizer/ca_c_brickanatomizer.h"
#include "common/anatomizer/ca_c_facea.h"
#include "common/mesh/b_ray_parcon.h"

namespace {

// Splits the a-faces into groups by a depth-first search that uses the faces' marks as its visited
// set. Clear the marks once, then collect groups while unmarked faces remain.
const char kSource[] = "source/common.src/ca_c_faceas";

void visit(ca_list<CFaceA>& faces, int32_t f, ca_vec<int32_t>& out) {
  // Marked before the search goes on, so a neighbour sharing the same part cannot lead back here
  // and recurse without end.
  faces[f].marked = 1;
  out.push_back(f);
  const CBrickAnatomizer& an = *g_pAnatomizer;
  for (size_t k = 0; k < faces[f].edge_parts.size(); ++k) {
    const int32_t part = faces[f].edge_parts[k];
    const int other_side = side_across_edge(an.edge_parts[part].edge, faces[f].side);
    for (int32_t j = 0; j < faces.count; ++j) {
      const CFaceA& g = faces[j];
      if (g.marked || j == f || g.side != other_side || g.geometry != faces[f].geometry) continue;
      if (g.has_edge_part(part)) visit(faces, j, out);
    }
  }
}

}  // namespace

void faceas_clear_marks(ca_list<CFaceA>& faces) {
  for (int32_t i = 0; i < faces.count; ++i) faces[i].marked = 0;
}

bool faceas_has_unmarked(const ca_list<CFaceA>& faces) {
  for (int32_t i = 0; i < faces.count; ++i)
    if (!faces[i].marked) return true;
  return false;
}

// The group is appended to out, which is not cleared here. With every face already marked, the
// failure is reported and face 0 alone is appended.
void faceas_collect_group(ca_list<CFaceA>& faces, ca_vec<int32_t>& out) {
  int32_t first = 0;
  while (first < faces.count && faces[first].marked) ++first;
  if (!report_assertion(first < faces.count, kSource, __LINE__, nullptr)) first = 0;
  if (faces.count > 0) visit(faces, first, out);
}
