// Face segments (see the header).
#include "common/anatomizer/ca_c_facesegment.h"

#include <cmath>
#include <utility>

#include "common/mesh/b_ray_parcon.h"

namespace {

// Links trace pieces end to end and reduces a chain to its two end points, by which segments are
// compared.
const char kSource[] = "source/common.src/ca_c_facesegment";
// Piece ends this close chain.
constexpr double kChainTolerance = 1e-11;
// Mesh core point equality.
constexpr double kPointTolerance = 1e-12;

// Each axis is tested on its own, so the tolerance is a box, not a distance.
bool near(const double a[3], const double b[3], double tol) {
  return std::fabs(a[0] - b[0]) <= tol && std::fabs(a[1] - b[1]) <= tol && std::fabs(a[2] - b[2]) <= tol;
}

}  // namespace

void STracePiece::reverse() {
  for (int k = 0; k < 3; ++k) std::swap(start[k], end[k]);
}

// Flips b in place when its end, not its start, meets a's end; on failure b is unchanged.
bool chain_after(const STracePiece& a, STracePiece& b) {
  if (near(a.end, b.start, kChainTolerance)) return true;
  if (!near(a.end, b.end, kChainTolerance)) return false;
  b.reverse();
  return true;
}

// Reads only the outer pieces, so they must already be chained in order.
void CFaceSegment::summarise() {
  if (!report_assertion(!pieces.empty(), kSource, __LINE__, nullptr)) return;
  for (int k = 0; k < 3; ++k) {
    start[k] = pieces.front().start[k];
    end[k] = pieces.back().end[k];
  }
}

bool CFaceSegment::same_as(const CFaceSegment& other) const {
  // The same two ends match in either direction; the pieces between are not compared.
  return (near(start, other.start, kPointTolerance) && near(end, other.end, kPointTolerance)) ||
         (near(end, other.start, kPointTolerance) && near(start, other.end, kPointTolerance));
}

void swap_pieces(ca_vec<STracePiece>& pieces, size_t i, size_t j) { std::swap(pieces[i], pieces[j]); }
