// Ring pieces of fluid/fluid faces on a box mesh whose cells from x = 2 on
// rotate about the x axis through (y, z) = (4, 4): the interface is the
// plane x = 2, its meridional curve a radial line, its rings annuli.
#include "solver/core/loop/3d_rs_rings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "blockfile/test_support.h"
#include "common/mesh/3d_brick.h"
#include "common/mesh/3d_ref_faces.h"
#include "common/mesh/3d_rr.h"
#include "common/results/b_io_bcf_mesh.h"
#include "common/runtime/m_alloc.h"
#include "solver/core/loop/b_par_ring.h"
#include "solver/core/loop/b_read_config.h"
#include "solver/core/box_cells.h"

namespace {

using coretest::BoxCells;
using coretest::SBoxCellsSetup;

// Follows the ff-faces of the interface from whole faces to rings: a meridional curve is given or
// traced, its points bound the rings, each face is cut by them into pieces, and the pieces replace
// the faces in the mesh. Pieces gather in pieces_, where FF_ring_ind[f] is the first piece of face
// f and FF_ring_num[f] the number per side; the mirrors for the other side follow directly. The
// order is curve, cut, check_ring_pieces, set_ff_faces_to_mesh, then normals and parameters;
// construct_rings runs the whole chain. Faces, rings and curves are globals that TearDown
// releases.
class RingsTest : public testsupport::LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    SBoxCellsSetup s;
    s.n[0] = 4;
    s.n[1] = s.n[2] = 8;
    s.ff_plane = 2;
    mesh_ = std::make_unique<BoxCells>(s);
    SUBDOMAIN& rotor = mesh_->record(1);
    rotor.rotating = 1;
    rotor.omega = 3.0;
    rotor.axis_origin[1] = rotor.axis_origin[2] = 4.0;
    rotor.axis_dir[0] = 1.0;
    // The frame is taken from the record, so origin and direction have to be filled in first.
    set_rotation_frame(&rotor);
    // One unit face for each of the 8 x 8 cell pairs across x = 2; many tests below rely on the
    // number 64.
    ASSERT_EQ(fw_kind_count(FW_KIND_FF), 64);
    ASSERT_EQ(alloc_ff_ring_lists(), 1);
  }
  void TearDown() override {
    // The neighbour lists hang on the faces, so they are freed while the mesh still stands. The
    // loop asks for the current count because some tests replace the 64 faces by a larger number
    // of pieces.
    for (int32_t f = 0; f < fw_kind_count(FW_KIND_FF); ++f) {
      m_free(&Fw_total[fw_kind_start(FW_KIND_FF) + f].nb_fw);
      Fw_total[fw_kind_start(FW_KIND_FF) + f].n_nb = 0;
    }
    FluidFluidInterface = 0;
    free_RefFacesData();
    free_Ring();
    free_ring_pieces(&pieces_);
    free_ff_ring_lists();
    free_ring_curves();
    ClosestRingAdditions = 0;
    // The mesh goes after the ring data, and before the base class closes the log.
    mesh_.reset();
    LogTest::TearDown();
  }
  // A radial curve at x = 2 from the axis out to radius `reach`.
  static void radial_curve(int32_t points, double reach) {
    std::vector<double> z(points, 2.0), r(points);
    // Evenly spaced radii starting on the axis: n points bound n - 1 rings, so 12 points give
    // rings 0 to 10.
    for (int32_t p = 0; p < points; ++p) r[p] = reach * p / (points - 1);
    ASSERT_EQ(add_ring_curve(z.data(), r.data(), points, 1), 1);
  }
  // Here f is a position within the ff section, not a face id; the section start turns one into
  // the other.
  static const FACE_W* ff_face(int32_t f) { return &Fw_total[fw_kind_start(FW_KIND_FF) + f]; }
  void cut_all() {
    for (int32_t f = 0; f < fw_kind_count(FW_KIND_FF); ++f) ASSERT_EQ(cut_ff_face(ff_face(f), 0, &pieces_), 1);
  }
  // Side 0 sums the pieces seen from the face's r_cv, side 1 their mirrors. With three pieces
  // starting at item 10, side 0 reads items 10 to 12 and side 1 items 13 to 15.
  double side_sum(int32_t f, int side) const {
    double sum = 0.0;
    for (int32_t p = 0; p < FF_ring_num[f]; ++p) sum += pieces_.items[FF_ring_ind[f] + side * FF_ring_num[f] + p].face.area;
    return sum;
  }

  // `count` rings over the ff-faces, face f on ring ring_of[f].
  static void give_rings(int32_t count, const std::vector<int32_t>& ring_of) {
    // alloc_Ring takes no argument, so the number of rings has to be in place before the call.
    nRing = count;
    alloc_Ring();
    nRing_ff = static_cast<int32_t*>(m_calloc(static_cast<uint32_t>(ring_of.size()), sizeof(int32_t),
                                              mem__3d_rs_rings__nRing_ff));
    std::copy(ring_of.begin(), ring_of.end(), nRing_ff);
  }
  static void turn(int32_t f) { coretest::turn_ff_face(f); }
  // Neighbour lists of the 8 x 8 ff-faces (face j + 8k at (2, j + .5,
  // k + .5)) through their shared edges; `split_at_k` > 0 parts them into
  // the rows below and from that k on.
  void link_ff_grid(int32_t split_at_k = 0) {
    for (int32_t k = 0; k < 8; ++k)
      for (int32_t j = 0; j < 8; ++j) {
        FACE_W* face = &Fw_total[fw_kind_start(FW_KIND_FF) + j + 8 * k];
        // Room for four neighbours, though a face at the rim has three and one in a corner two;
        // n_nb tells how many entries are filled.
        auto* list = static_cast<FACE_W**>(m_calloc(4, sizeof(FACE_W*), mem__3d_rs_rings__fw_nb_fw));
        const int32_t steps[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
        int8_t n = 0;
        for (const auto& d : steps) {
          const int32_t jj = j + d[0], kk = k + d[1];
          if (jj < 0 || jj > 7 || kk < 0 || kk > 7) continue;
          // Drops a link whose two ends lie on different sides of the split. With split_at_k = 4
          // the links between rows 3 and 4 vanish, which leaves two separate components of 32
          // faces.
          if (split_at_k > 0 && (k < split_at_k) != (kk < split_at_k)) continue;
          list[n++] = &Fw_total[fw_kind_start(FW_KIND_FF) + jj + 8 * kk];
        }
        face->nb_fw = list;
        face->n_nb = n;
      }
  }

  std::unique_ptr<BoxCells> mesh_;
  SRingPieceList pieces_;
};

TEST_F(RingsTest, PiecesOfEveryFaceAddUpToItsAreaOnBothSides) {
  // 4 sqrt 2 is the distance from the axis to the corners of the interface, so the rings cover it
  // completely. Eleven rings of about 0.51 each are narrower than a unit face.
  radial_curve(12, 4.0 * std::sqrt(2.0));
  cut_all();
  const int32_t n_ff = fw_kind_count(FW_KIND_FF);
  for (int32_t f = 0; f < n_ff; ++f) {
    SCOPED_TRACE(f);
    ASSERT_GT(FF_ring_num[f], 0);
    EXPECT_NEAR(side_sum(f, 0), ff_face(f)->area, 1e-12);  // the bands partition the face
  }
  // One piece per face and side would give exactly 128, so a larger count proves that faces were
  // cut.
  EXPECT_GT(pieces_.count, 2 * n_ff);  // faces across several rings were cut
  EXPECT_EQ(log_text(), "");
  ASSERT_EQ(check_ring_pieces(&pieces_), 1);
  for (int32_t f = 0; f < n_ff; ++f) {
    SCOPED_TRACE(f);
    const FACE_W* F = ff_face(f);
    // After the check both sides must match the face area to rounding, a bound relative to the
    // area.
    EXPECT_NEAR(side_sum(f, 0), F->area, 1e-12 * F->area);
    EXPECT_NEAR(side_sum(f, 1), F->area, 1e-12 * F->area);
    for (int32_t p = 0; p < FF_ring_num[f]; ++p) {
      const SRingPiece& mine = pieces_.items[FF_ring_ind[f] + p];
      const SRingPiece& mirror = pieces_.items[FF_ring_ind[f] + FF_ring_num[f] + p];
      EXPECT_EQ(mine.face.r_cv, F->r_cv);
      // The mirror is the same piece seen from across: the cell behind it is the face's l_cv, its
      // normal is reversed and its ring is unchanged.
      EXPECT_EQ(mirror.face.r_cv, F->l_cv);
      EXPECT_EQ(mirror.face.normal[0], -mine.face.normal[0]);
      EXPECT_EQ(mine.face.type, 60);
      EXPECT_EQ(mirror.ring, mine.ring);
      EXPECT_GE(mine.ring, 0);
      EXPECT_LT(mine.ring, 11);
    }
  }
}

TEST_F(RingsTest, FaceInsideOneRingIsOnePieceEqualToTheFace) {
  // Two points make a single ring from 0 to 10, wider than the largest radius of 5.66, so no face
  // meets a ring edge and the area must be equal bit for bit.
  radial_curve(2, 10.0);
  cut_all();
  for (int32_t f = 0; f < fw_kind_count(FW_KIND_FF); ++f) {
    ASSERT_EQ(FF_ring_num[f], 1);
    const SRingPiece& piece = pieces_.items[FF_ring_ind[f]];
    EXPECT_EQ(piece.face.area, ff_face(f)->area);
    EXPECT_EQ(piece.ring, 0);
  }
  // Stays 0 because each face lay in a band; the counter rises when a face has to be given to its
  // closest ring.
  EXPECT_EQ(ClosestRingAdditions, 0);
}

TEST_F(RingsTest, FaceOutsideEveryBandGoesWholeToItsClosestRing) {
  radial_curve(3, 0.2);  // rings end long before the outer faces
  cut_all();
  const int32_t corner = 0;  // the face at (y, z) = (0.5, 0.5), far from the axis
  ASSERT_EQ(FF_ring_num[corner], 1);
  // The bands are 0 to 0.1 and 0.1 to 0.2. The corner face starts at a radius above 4, so the
  // outer band, ring 1, is the closest.
  EXPECT_EQ(pieces_.items[FF_ring_ind[corner]].ring, 1);
  EXPECT_EQ(pieces_.items[FF_ring_ind[corner]].face.area, ff_face(corner)->area);
  EXPECT_GT(ClosestRingAdditions, 0);
}

TEST_F(RingsTest, PiecesWithoutAreaMakeNoRings) {
  radial_curve(2, 10.0);
  cut_all();
  // With one ring each face has one piece per side, so the item after the first is the mirror. An
  // empty piece on one side is enough for the check to return 0.
  pieces_.items[FF_ring_ind[5] + FF_ring_num[5]].face.area = 0.0;  // the mirror of face 5
  EXPECT_EQ(check_ring_pieces(&pieces_), 0);
}

// The half-plane of the frame leaves the axis along (0, cos 60, sin 60) in
// the plane x = 2 and meets the box side z = 8 at r = 4 / sin 60.
TEST_F(RingsTest, HalfPlaneTracesOfTheInterfaceMakeItsMeridionalLine) {
  double length = 0.0;
  int32_t traced = 0;
  for (int32_t f = 0; f < fw_kind_count(FW_KIND_FF); ++f) {
    SRingSegment seg{};
    // Faces the half-plane does not meet yield no segment and are passed over.
    if (!face_halfplane_segment(ff_face(f), &seg)) continue;
    ++traced;
    EXPECT_DOUBLE_EQ(seg.z1, 2.0);
    EXPECT_DOUBLE_EQ(seg.z2, 2.0);
    // The absolute value makes the sum independent of the direction in which a segment runs across
    // its face.
    length += std::fabs(seg.r2 - seg.r1);
  }
  // The trace climbs through the four rows above the axis and crosses y = 5 and y = 6 on the way,
  // which makes six faces; five are required.
  EXPECT_GE(traced, 5);
  EXPECT_NEAR(length, 4.0 / std::sin(std::numbers::pi / 3), 0.03);
}

TEST_F(RingsTest, PieceListGrowsBeyondItsFirstRoom) {
  SRingPiece piece{};
  for (int k = 0; k < 25; ++k) {
    piece.ring = k;
    ASSERT_EQ(append_ring_piece(&pieces_, piece), 1);
  }
  EXPECT_EQ(pieces_.count, 25);
  EXPECT_GE(pieces_.capacity, 25);
  // The last piece still carries its own ring number after the list has grown.
  EXPECT_EQ(pieces_.items[24].ring, 24);
}

// The values sit on the corners of a polygon whose last corner joins the first. For the square,
// level 0.5 is crossed between corners 1 and 2 and between 3 and 0. The zigzag crosses its level
// six times, yet 2 is returned with a warning.
TEST_F(RingsTest, CrossingsOfAClosedPolygon) {
  struct Case {
    const char* id;
    std::vector<double> values;
    double level;
    int found;
    const char* warning;
  } cases[] = {
      {"square", {0, 0, 1, 1}, 0.5, 2, nullptr},
      {"zigzag", {0, 2, 0, 2, 0, 2}, 1.0, 2, "/wong face-ring intersection/"},
      {"outside", {0, 0, 1, 1}, 3.0, 0, "/wrong number of face-ring intersections/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // Empties the log so that the square case can demand silence and no warning carries over to
    // the next case.
    restart();
    // Room for two edges, which is why the function must not report more than two crossings.
    int edges[2] = {-1, -1};
    EXPECT_EQ(find_crossings(c.level, c.values.data(), static_cast<int>(c.values.size()), edges), c.found);
    const std::string expected = c.warning != nullptr ? c.warning : "";
    if (expected.empty()) {
      EXPECT_EQ(log_text(), "");
    } else {
      EXPECT_NE(log_text().find(expected), std::string::npos);
    }
  }
}

TEST_F(RingsTest, AxialAndRadialCoordinates) {
  // The axis runs along x through (4, 4), so the axial coordinate is 5 and the radius is the
  // length of (3, 4), which is 5.
  const double p[3] = {5.0, 7.0, 8.0};
  double z = 0.0, r = 0.0;
  to_axial_radial(p, &z, &r);
  EXPECT_DOUBLE_EQ(z, 5.0);
  EXPECT_DOUBLE_EQ(r, 5.0);
  const double on_axis[3] = {1.0, 4.0, 4.0};
  to_axial_radial(on_axis, &z, &r);
  EXPECT_EQ(r, 0.0);
}

TEST_F(RingsTest, LocalFrameAtAFace) {
  const FACE_W* F = ff_face(0);  // centre (2, 0.5, 0.5)
  double e_r[3], e_theta[3], a[3];
  ring_frame_at_face(F, e_r, e_theta, a, 0);
  // The face centre lies at (-3.5, -3.5) from the axis, so the outward direction has two equal
  // negative parts of 1 / sqrt 2.
  const double s = 1.0 / std::sqrt(2.0);
  EXPECT_NEAR(e_r[1], -s, 1e-15);
  EXPECT_NEAR(e_r[2], -s, 1e-15);
  EXPECT_EQ(a[0], 1.0);
  EXPECT_NEAR(e_theta[1], s, 1e-15);  // a x e_r
  EXPECT_NEAR(e_theta[2], -s, 1e-15);
  // Twice the axis direction plus one e_r, so the components in the order radial, tangential,
  // axial are 1, 0 and 2. The conversion overwrites the vector.
  double v[3] = {2.0, -s, -s};
  to_ring_components(F, v, 0);
  EXPECT_NEAR(v[0], 1.0, 1e-15);
  EXPECT_NEAR(v[1], 0.0, 1e-15);
  EXPECT_NEAR(v[2], 2.0, 1e-15);
  SRing ring{};
  // The ring normal is stored in the same radial, tangential, axial order; a purely axial one
  // turns back into the x direction.
  ring.c[2] = 1.0;
  double n[3];
  ring_normal_at_face(F, &ring, n);
  EXPECT_EQ(n[0], 1.0);
  double u[3];
  frame_velocity(F->r_cv, F->crd, u);  // 3 x (0, -3.5, -3.5)
  EXPECT_NEAR(u[1], 10.5, 1e-12);
  EXPECT_NEAR(u[2], -10.5, 1e-12);
}

TEST_F(RingsTest, FrameVanishesOnTheAxis) {
  // A copy, so moving the centre onto the axis leaves the mesh face as it is.
  FACE_W face = *ff_face(0);
  face.crd[1] = face.crd[2] = 4.0;
  double e_r[3], e_theta[3], a[3];
  int on_axis = 0;
  ring_radial_dir(&face, e_r, &on_axis, 0);
  EXPECT_EQ(on_axis, 1);
  // At radius zero there is no radial direction. The whole frame is then zero, the axis vector
  // included, so callers must expect a zero frame rather than unit vectors.
  ring_frame_at_face(&face, e_r, e_theta, a, 0);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(e_r[k], 0.0);
    EXPECT_EQ(e_theta[k], 0.0);
    EXPECT_EQ(a[k], 0.0);
  }
}

// The half-plane leaves the axis along (0, cos 60, sin 60): the curve of
// the interface is the radial line z = 2 from the axis out to the box side
// z = 8, at r = 4 / sin 60.
TEST_F(RingsTest, CurveOfAnInterfaceComponentRunsAlongItsTrace) {
  // The tracing finds a component through the neighbour lists;
  // FacesWithoutFfNeighboursStartNoCurve shows that unlinked faces give no curve.
  link_ff_grid();
  int32_t pair[2] = {0, 0};
  const int rings = generate_ring_curves(pair);
  ASSERT_EQ(nRingCurves, 1);
  const int32_t n = SS_N_Pnts[0];
  EXPECT_EQ(rings, n - 1);
  EXPECT_GE(n, 6);
  // The curve is filed under subdomain 1, the rotor.
  EXPECT_EQ(SS_Sbdms[0], 1);
  EXPECT_EQ(SS_Chk[0], 1);
  const double reach = 4.0 / std::sin(std::numbers::pi / 3);
  // The curve may run outwards or inwards, so its ends are compared through their smaller and
  // larger radius.
  const double r_first = std::min(SS_R_Pnts[0][0], SS_R_Pnts[0][n - 1]);
  const double r_last = std::max(SS_R_Pnts[0][0], SS_R_Pnts[0][n - 1]);
  EXPECT_NEAR(r_first, 0.0, 1e-12);
  EXPECT_NEAR(r_last, reach, 1e-12);
  for (int32_t p = 0; p < n; ++p) {
    SCOPED_TRACE(p);
    EXPECT_NEAR(SS_Z_Pnts[0][p], 2.0, 1e-12);
    if (p > 0) {
      // The points are spread evenly along the trace, so each step is the full reach divided by
      // the number of rings.
      EXPECT_NEAR(std::fabs(SS_R_Pnts[0][p] - SS_R_Pnts[0][p - 1]), reach / (n - 1), 1e-9);
    }
  }
  EXPECT_EQ(log_text(), "Curves of rotation: 1\n");
}

TEST_F(RingsTest, FacesWithoutFfNeighboursStartNoCurve) {
  // Must stay at zero, since no curve is made for any pair of subdomains.
  int32_t pair[2] = {0, 0};
  EXPECT_EQ(generate_ring_curves(pair), 0);
  EXPECT_EQ(nRingCurves, 0);
  EXPECT_EQ(pair[0], 0);
  EXPECT_EQ(pair[1], 0);
}

// Rows k < 4 lie wholly below the half-plane: their component makes no
// curve, and its faces are cut by the curve of the rows above.
TEST_F(RingsTest, EveryFaceOfThePairIsCutByTheCurveOfItsCrossingComponent) {
  // The half-plane rises from the axis at z = 4, so face 0 in the lowest row is missed and face 63
  // in the top row belongs to the component it crosses.
  link_ff_grid(4);
  EXPECT_EQ(component_misses_halfplane(ff_face(0)), 1);
  EXPECT_EQ(component_misses_halfplane(ff_face(63)), 0);
  int32_t pair[2] = {0, 0};
  const int rings = generate_ring_curves(pair);
  ASSERT_EQ(nRingCurves, 1);
  EXPECT_GT(rings, 0);
  ASSERT_EQ(cut_ff_faces_by_rings(&pieces_), 1);
  ASSERT_EQ(check_ring_pieces(&pieces_), 1);
  for (int32_t f = 0; f < 64; ++f) {
    SCOPED_TRACE(f);
    ASSERT_GT(FF_ring_num[f], 0);
    // The curve ends at a radius of about 4.62 while the corners of the interface lie at 5.66, and
    // the pieces must still add up to the full face area.
    EXPECT_NEAR(side_sum(f, 0), ff_face(f)->area, 1e-12);
    EXPECT_NEAR(side_sum(f, 1), ff_face(f)->area, 1e-12);
    for (int32_t p = 0; p < 2 * FF_ring_num[f]; ++p) {
      const int32_t ring = pieces_.items[FF_ring_ind[f] + p].ring;
      EXPECT_TRUE(ring >= 0 && ring < rings) << ring;
    }
  }
}

TEST_F(RingsTest, PiecesTakeThePlaceOfTheFfFacesInTheMesh) {
  radial_curve(12, 4.0 * std::sqrt(2.0));
  cut_all();
  ASSERT_EQ(check_ring_pieces(&pieces_), 1);
  // Sections follow one another in Fw_total, so whatever lies after the ff-faces has to move when
  // their number changes.
  const int32_t ff0 = fw_kind_start(FW_KIND_FF), after = fw_kind_start(FW_KIND_SS);
  const int32_t old_total = nFw_total;
  // a side face after the ff section, listing an ff-face and a side face
  FACE_W* side = &Fw_total[after];
  // One entry points at a face that is about to disappear, the other at a face that will move; the
  // rebuild has to treat them differently.
  side->nb_fw = static_cast<FACE_W**>(m_calloc(2, sizeof(FACE_W*), mem__3d_rs_rings__fw_nb_fw));
  side->nb_fw[0] = &Fw_total[ff0 + 3];
  side->nb_fw[1] = &Fw_total[after + 5];
  side->n_nb = 2;
  // Copies, because after the rebuild these positions no longer hold the same faces.
  const FACE_W side_before = *side, neighbour_before = Fw_total[after + 5];
  ASSERT_EQ(set_ff_faces_to_mesh(&pieces_), 1);

  // The pieces take the place of 64 faces, so later faces move up by the difference.
  const int32_t delta = pieces_.count - 64;
  EXPECT_EQ(nFw_total, old_total + delta);
  EXPECT_EQ(fw_kind_count(FW_KIND_FF), pieces_.count);
  EXPECT_EQ(fw_kind_start(FW_KIND_FE), after + delta);
  const FACE_W& moved = Fw_total[after + delta];
  EXPECT_EQ(moved.fid, after + delta);
  EXPECT_EQ(moved.r_cv, side_before.r_cv);
  EXPECT_EQ(moved.type, side_before.type);
  ASSERT_EQ(moved.n_nb, 1);  // the ff neighbour is dropped
  // The surviving neighbour moved by the same distance, so its pointer had to be rewritten as
  // well.
  EXPECT_EQ(moved.nb_fw[0], &Fw_total[after + 5 + delta]);
  EXPECT_EQ(moved.nb_fw[0]->r_cv, neighbour_before.r_cv);
  EXPECT_EQ(Face_fw.count, fw_kind_count(FW_KIND_FS) + pieces_.count + fw_kind_count(FW_KIND_FE));
  for (int32_t i = 0; i < pieces_.count; ++i) {
    EXPECT_EQ(Fw_total[ff0 + i].fid, ff0 + i);
    // Ring numbers are now looked up by the piece's position in the ff section, the same order as
    // the list.
    EXPECT_EQ(nRing_ff[i], pieces_.items[i].ring);
    EXPECT_EQ(Fw_total[ff0 + i].nb_fw, nullptr);
  }
  // every cell at the interface lists its side's pieces, which cover its
  // old ff-face; no cell lists a piece of the other side
  for (int32_t j = 0; j < 8; ++j)
    for (int32_t k = 0; k < 8; ++k)
      for (int32_t i : {1, 2}) {
        SCOPED_TRACE(testing::Message() << i << " " << j << " " << k);
        const CV* cv = mesh_->cell(i, j, k);
        double covered = 0.0;
        for (int f = 0; f < cv->n_fw; ++f) {
          const FACE_W* face = cv->fw[f];
          // A cell's face pointer and the face's own id must lead to the same entry, which fails
          // if a list still points into the old numbering.
          ASSERT_EQ(face, &Fw_total[face->fid]);
          if (face->fid < ff0 || face->fid >= ff0 + pieces_.count) continue;
          // Each side has its own pieces, so a cell finds itself as r_cv in its own pieces and the
          // cell across lists the mirrors.
          EXPECT_EQ(face->r_cv, cv);
          covered += face->area;
        }
        EXPECT_NEAR(covered, 1.0, 1e-12);
      }
  EXPECT_EQ(log_text(), "");
}

TEST_F(RingsTest, PieceOnTheWrongSideIsReported) {
  radial_curve(2, 10.0);
  cut_all();
  // Cell (0, 0, 0) does not touch the interface. The rebuild still returns 1, so a piece with the
  // wrong cell is reported but does not stop it.
  pieces_.items[FF_ring_ind[7]].face.r_cv = mesh_->cell(0, 0, 0);
  ASSERT_EQ(set_ff_faces_to_mesh(&pieces_), 1);
  EXPECT_EQ(log_text(),
            "\nTest_Name: WARNING: mixing_planes_test. /detects wrong r_cv/, source/SOLVER/solver/3d_rs_rings(1746)\n");
}

// A cell lists at most 255 w-faces: rings so narrow that one face gives
// more pieces leave the mesh as it was.
TEST_F(RingsTest, PiecesBeyondWhatACellCanListLeaveTheMeshAsItWas) {
  // 2999 rings of about 0.0019 each: a face whose radii span sqrt 2, such as one beside the axis,
  // falls into roughly 750 pieces.
  radial_curve(3000, 4.0 * std::sqrt(2.0));
  cut_all();
  const int32_t total = nFw_total;
  const FACE_W* faces = Fw_total;
  EXPECT_EQ(set_ff_faces_to_mesh(&pieces_), 0);
  EXPECT_EQ(nFw_total, total);
  // The array itself must be the same one, so the limit has to be noticed before anything is
  // replaced.
  EXPECT_EQ(Fw_total, faces);
  EXPECT_EQ(fw_kind_count(FW_KIND_FF), 64);
  EXPECT_NE(log_text().find("a cell would list more than 255 w-faces"), std::string::npos);
}

TEST_F(RingsTest, ConstructionMakesRingsWhoseSidesCoverTheInterface) {
  link_ff_grid();
  // Without this switch construct_rings returns -1 and makes nothing.
  FluidFluidInterface = 1;
  // each ff-face refers to itself with its whole area
  RefFacesData.count = 64;
  RefFacesData.items = static_cast<RefFaceData*>(m_calloc(64, sizeof(RefFaceData), mem__Unknown));
  for (int32_t f = 0; f < 64; ++f) ASSERT_EQ(RefFacesData.items[f].Add(f, 1.0), 1);
  int32_t pair[2] = {0, 0};
  ASSERT_EQ(construct_rings(pair), 1) << log_text();
  ASSERT_GT(nRing, 1);
  const int32_t n_pieces = fw_kind_count(FW_KIND_FF), ff0 = fw_kind_start(FW_KIND_FF);
  // More than one piece per face and side, as in the direct cutting test.
  EXPECT_GT(n_pieces, 2 * 64);
  std::vector<double> area(2 * nRing, 0.0);
  std::vector<int32_t> count(2 * nRing, 0);
  for (int32_t i = 0; i < n_pieces; ++i) {
    const FACE_W& piece = Fw_total[ff0 + i];
    ASSERT_TRUE(nRing_ff[i] >= 0 && nRing_ff[i] < nRing);
    // the piece keeps its uncut face's reference, scaled to its area
    const RefFaceData& ref = RefFacesData.items[ff0 + i];
    ASSERT_EQ(ref.n, 1);
    EXPECT_NEAR(ref.ds[0], piece.area, 1e-12);
    // Face number j + 8k gives back the cell: reference 19 means j = 3, k = 2, a face centred on
    // (3.5, 2.5). A piece of it cannot have its centre more than half a cell away.
    EXPECT_LE(std::fabs(piece.crd[1] - (ref.ind[0] % 8 + 0.5)), 0.5 + 1e-12);
    EXPECT_LE(std::fabs(piece.crd[2] - (ref.ind[0] / 8 + 0.5)), 0.5 + 1e-12);
    const int side = piece.r_cv->subdomain->index == 1 ? 0 : 1;
    // Two entries per ring: even ones for pieces seen from the rotor, odd ones for those seen from
    // the stationary side.
    area[2 * nRing_ff[i] + side] += piece.area;
    ++count[2 * nRing_ff[i] + side];
  }
  double total = 0.0;
  for (int32_t r = 0; r < nRing; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(count[2 * r], count[2 * r + 1]);
    // Both sides of a ring must have equal area, or an exchange over the ring would not balance.
    EXPECT_NEAR(area[2 * r], area[2 * r + 1], 1e-12);
    EXPECT_EQ(Ring[r].c[2], 1.0);  // every ring's rotor side faces along the axis
    total += area[2 * r];
  }
  // One side of all rings together is the whole interface, 8 x 8.
  EXPECT_NEAR(total, 64.0, 1e-12);
  ASSERT_EQ(alloc_ring_parameters(1), 1);
  // Side 0 of the ring is the rotor, subdomain 1, and side 1 the stationary cells, matching the
  // normal that points along the axis.
  EXPECT_EQ(Ring[0].sd[0], 1);
  EXPECT_EQ(Ring[0].sd[1], 0);
  for (const char* line : {"\n/-----------------------------------------------------------/\nRotating subdomains: 1\n",
                           "Curves of rotation: 1\n", "64 ff-faces cutting into...",
                           "Set new ff-faces to mesh...OK.\nRings normals calculation...OK.\n"
                           "/-----------------------------------------------------------/\n\n"}) {
    EXPECT_NE(log_text().find(line), std::string::npos) << line;
  }
  // a second call finds the rings and changes nothing
  const int32_t faces = nFw_total, rings = nRing;
  // A repeated call must not cut the pieces again, so the face and ring counts have to stay.
  EXPECT_EQ(construct_rings(pair), 1);
  EXPECT_EQ(nFw_total, faces);
  EXPECT_EQ(nRing, rings);
  EXPECT_NE(log_text().find("Rings: " + std::to_string(rings) + " (already generated)\n"), std::string::npos);
}

// Flow along +x from the stationary cells into the rotor: on every ring
// the exchange takes the stationary side's momentum and the rotor's pressure.
TEST_F(RingsTest, RingsOfTheRebuiltMeshExchangeTheUpstreamValues) {
  link_ff_grid();
  FluidFluidInterface = 1;
  int32_t pair[2] = {0, 0};
  ASSERT_EQ(construct_rings(pair), 1);
  // Set before alloc_ring_parameters, which takes the length of the ring arrays from the cells'
  // subdomain.
  mesh_->record(0).n_active = mesh_->record(1).n_active = 5;
  ASSERT_EQ(alloc_ring_parameters(1), 1);
  for (int32_t i = 0; i < nFCV; ++i) {
    const bool rotor = pFCV[i]->subdomain->index == 1;
    // Both axial velocities are positive, so the stationary cells are upstream. All values differ
    // between the sides, which shows from where each result came.
    const double q[5] = {rotor ? 50.0 : 100.0, rotor ? 3.0 : 2.0, 0.0, 0.0, rotor ? 1.0 : 1.2};
    std::copy(q, q + 5, pFCV[i]->U);
  }
  update_ParRing();
  for (int32_t r = 0; r < nRing; ++r) {
    SCOPED_TRACE(r);
    // The velocity is now in ring components: the 2.0 along x stands in the fourth entry, the
    // axial one, with zero radial and tangential parts. Pressure 50 comes from the rotor, 2.0 and
    // 1.2 from upstream.
    const double want[5] = {50.0, 0.0, 0.0, 2.0, 1.2};
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(Ring[r].Ring_Par[k], want[k], 1e-12) << k;
  }
}

// The result tells two situations apart: -1 when there is nothing to construct, 0 when
// construction was tried but produced no ring.
TEST_F(RingsTest, ConstructionWithoutRingsLeavesTheMeshAsItWas) {
  struct Case {
    const char* id;
    int32_t interface, rotating;
    bool linked;
    int result;
    const char* line;
  } cases[] = {
      {"no rings in this run", 0, 1, true, -1, ""},
      {"no rotating subdomain", 1, 0, true, -1, "WARNING! No rotating subdomains but ff-faces are exist.\n"},
      {"no component", 1, 1, false, 0, "Curves of rotation: 0\nWARNING! No generated rings.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    restart();
    FluidFluidInterface = c.interface;
    mesh_->record(1).rotating = c.rotating;
    if (c.linked) link_ff_grid();
    int32_t pair[2] = {0, 0};
    EXPECT_EQ(construct_rings(pair), c.result);
    EXPECT_EQ(fw_kind_count(FW_KIND_FF), 64);
    EXPECT_EQ(nRing, 0);
    EXPECT_EQ(nRingCurves, 0);
    EXPECT_NE(log_text().find(c.line), std::string::npos) << log_text();
    // The lists are freed after each case, so the last one really starts with unlinked faces and a
    // new link_ff_grid does not lose the old lists.
    for (int32_t f = 0; f < 64; ++f) {
      m_free(&Fw_total[fw_kind_start(FW_KIND_FF) + f].nb_fw);
      Fw_total[fw_kind_start(FW_KIND_FF) + f].n_nb = 0;
    }
  }
}

TEST_F(RingsTest, RingNormalIsTheMeanOfItsFirstSidesFaceNormals) {
  // Ring 0: faces 0-31; ring 1: faces 32-63, every other one seen from its
  // cv0 side; ring 2: one face moved onto the axis; ring 3: no face.
  std::vector<int32_t> ring_of(64, 0);
  for (int32_t f = 32; f < 64; ++f) ring_of[f] = 1;
  // Turned faces show their other side first. Ring 1 must still give a normal along the axis, set
  // by its first face 32, which is not turned.
  for (int32_t f = 33; f < 64; f += 2) turn(f);
  ring_of[63] = 2;
  // On the axis the local frame is zero, so this face adds no direction and ring 2 keeps a zero
  // normal, like ring 3 without faces.
  Fw_total[fw_kind_start(FW_KIND_FF) + 63].crd[1] = Fw_total[fw_kind_start(FW_KIND_FF) + 63].crd[2] = 4.0;
  give_rings(4, ring_of);
  calc_rings_normals();
  struct Case {
    int32_t ring;
    double c[3];
  } cases[] = {{0, {0, 0, 1}}, {1, {0, 0, 1}}, {2, {0, 0, 0}}, {3, {0, 0, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ring);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(Ring[c.ring].c[k], c.c[k]);
  }
  EXPECT_EQ(log_text(), "Rings normals calculation...OK.\n");
}

TEST_F(RingsTest, RingNormalOfSlantedFacesIsUnitLength) {
  std::vector<int32_t> ring_of(64, 1);
  ring_of[9] = 0;  // centre (2, 1.5, 1.5): e_r = -(0, 1, 1)/sqrt 2
  FACE_W* F = &Fw_total[fw_kind_start(FW_KIND_FF) + 9];
  F->normal[0] = 0.6;  // tilted towards -e_r
  // 0.36 + 0.64 = 1, so the normal has unit length. Its part across the axis points against e_r,
  // which gives the components -0.8, 0 and 0.6.
  F->normal[1] = F->normal[2] = 0.8 / std::sqrt(2.0);
  give_rings(2, ring_of);
  // Face 9 is the one face on ring 0, so the ring normal is that face's normal in ring components.
  calc_ring_normal(0);
  EXPECT_NEAR(Ring[0].c[0], -0.8, 1e-15);
  EXPECT_NEAR(Ring[0].c[1], 0.0, 1e-15);
  EXPECT_NEAR(Ring[0].c[2], 0.6, 1e-15);
}

TEST_F(RingsTest, RingParametersTakeTheCountOfTheFacesCells) {
  mesh_->record(0).n_active = 6;
  mesh_->record(1).n_active = 7;
  std::vector<int32_t> ring_of(64, 0);
  for (int32_t f = 32; f < 64; ++f) {
    ring_of[f] = 1;
    // Turned faces start on the stationary side, so ring 1 takes 6 from subdomain 0 while ring 0
    // takes 7 from the rotor. Ring 2 has no face and gets neither a count nor arrays.
    turn(f);
  }
  give_rings(3, ring_of);
  ASSERT_EQ(alloc_ring_parameters(1), 1);
  struct Case {
    int32_t ring, n, sd0, sd1;
    bool arrays;
  } cases[] = {{0, 7, 1, 0, true}, {1, 6, 0, 1, true}, {2, 0, -1, -1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ring);
    const SRing& R = Ring[c.ring];
    EXPECT_EQ(R.n, c.n);
    EXPECT_EQ(R.sd[0], c.sd0);
    EXPECT_EQ(R.sd[1], c.sd1);
    EXPECT_EQ(R.Ring_Par != nullptr, c.arrays);
    EXPECT_EQ(R.a != nullptr && R.b != nullptr, c.arrays);
  }
  // mode 0 keeps the counts and the relaxed means
  mesh_->record(1).n_active = 9;
  // Entry 6 is the last of the seven; if mode 0 allocated or cleared the array again, the 4.5
  // would be lost.
  Ring[0].a[6] = 4.5;
  ASSERT_EQ(alloc_ring_parameters(0), 1);
  EXPECT_EQ(Ring[0].n, 7);
  EXPECT_EQ(Ring[0].a[6], 4.5);
  EXPECT_NE(Ring[0].Ring_Par, nullptr);
}

TEST_F(RingsTest, EveryFfFaceNeedsACellAcross) {
  EXPECT_EQ(check_ff_faces_across(), 0);
  EXPECT_EQ(log_text(), "");
  Fw_total[fw_kind_start(FW_KIND_FF) + 5].l_cv = nullptr;
  // Here 1 means failure and 0 success, the reverse of most calls in these tests.
  EXPECT_EQ(check_ff_faces_across(), 1);
  EXPECT_NE(log_text().find("ERROR! Assertion failed in source/SOLVER/solver/3d_rs_rings(2519)\n"),
            std::string::npos);
}

}  // namespace

namespace {

// The ff-faces of a box split at x = 2 (4 x 2 x 2 cells: four faces), some
// turned so that their first cell lies on the rotating side.
class RingFaceIterTest : public testsupport::LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    coretest::SBoxCellsSetup s;
    s.n[0] = 4;
    s.n[1] = s.n[2] = 2;
    s.ff_plane = 2;
    mesh_ = std::make_unique<coretest::BoxCells>(s);
    ASSERT_EQ(fw_kind_count(FW_KIND_FF), 4);
    // The ring numbers live in the fixture, not on the program's heap.
    nRing_ff = rings_;
  }
  void TearDown() override {
    // Detached before the mesh is taken down, so that nothing frees or reads the fixture's own
    // array through the global.
    nRing_ff = nullptr;
    mesh_.reset();
    LogTest::TearDown();
  }
  static FACE_W* ff(int32_t f) { return &Fw_total[fw_kind_start(FW_KIND_FF) + f]; }
  // Exchanges just the two cells and leaves the normal, which is enough here because the walk is
  // checked for faces and sides.
  static void turn(int32_t f) { std::swap(ff(f)->l_cv, ff(f)->r_cv); }
  // The faces (as ff positions) and sides the walk returns.
  static std::vector<std::pair<int32_t, int>> walk(CRingFaceIter& it) {
    std::vector<std::pair<int32_t, int>> out;
    // A value that is no side, so a walk that forgot to write the side would show up in the
    // result.
    int side = -9;
    for (FACE_W* f = it.First(&side); f != nullptr; f = it.Next(&side))
      out.push_back({f->fid - fw_kind_start(FW_KIND_FF), side});
    return out;
  }

  std::unique_ptr<coretest::BoxCells> mesh_;
  // Face 1 is alone on ring 1; faces 0, 2 and 3 share ring 0.
  int32_t rings_[4] = {0, 1, 0, 0};
};

TEST_F(RingFaceIterTest, SideFilters) {
  using Walk = std::vector<std::pair<int32_t, int>>;
  // Face 2 now begins with the stationary cell, so on ring 0 it is reported as side 1 while faces
  // 0 and 3 are side 0.
  turn(2);
  CRingFaceIter it(0);
  EXPECT_EQ(walk(it), (Walk{{0, 0}, {2, 1}, {3, 0}}));
  // The filter can be changed on a walker already used, because First starts the walk anew.
  it.SetSide(1);
  EXPECT_EQ(walk(it), (Walk{{2, 1}}));
  it.SetSide(0);
  EXPECT_EQ(walk(it), (Walk{{0, 0}, {3, 0}}));
  // the first face sets the sides even when side 1 skips it
  turn(0);
  it.SetSide(1);
  // Sides are counted from the ring's first face. With face 0 turned too, faces 0 and 2 agree and
  // become side 0, and face 3, which was side 0 before, is now side 1.
  EXPECT_EQ(walk(it), (Walk{{3, 1}}));
}

TEST_F(RingFaceIterTest, EndsAndEmptyRings) {
  // No face carries ring 7, so the walk ends before it begins.
  CRingFaceIter none(7);
  int side = -9;
  EXPECT_EQ(none.First(&side), nullptr);
  CRingFaceIter one(1);
  EXPECT_EQ(one.First(&side), ff(1));
  EXPECT_EQ(one.Next(&side), nullptr);
  // Next may be called again after the end and keeps returning null.
  EXPECT_EQ(one.Next(&side), nullptr);
  // a fresh walker starts before the first face
  CRingFaceIter fresh(0);
  // Calling Next without First is allowed and yields the ring's first face.
  EXPECT_EQ(fresh.Next(&side), ff(0));
}

}  // namespace
