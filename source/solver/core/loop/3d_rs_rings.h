// Rings of rotating subdomains: where a rotating subdomain meets another
// one across fluid/fluid w-faces (ff-faces), the interface, a surface of
// revolution about the rotation axis, is divided along its meridional curve
// into bands of equal length ("rings"), and every ff-face is cut into pieces
// that each lie in one ring, so that flow values can be exchanged ring by
// ring.
//
// Built here: the rotation frame and the axial/radial coordinates, the
// local frame at a face, the meridional curves of the interface
// components, the cutting of ff-faces into ring pieces, the check that
// each face's pieces add up to its area, the ring normals and the rings'
// value arrays, and the mesh with the pieces in place of the ff-faces
// (3d_rs_rings_mesh.cpp).
#pragma once

#include <cstdint>

#include "common/mesh/3d_hd.h"

struct SUBDOMAIN;
struct SRing;

// A piece of an ff-face while the faces are cut.
struct SRingPiece {
  FACE_W face;       // the piece: cells, area, normal, centre and type code
  int32_t ring;      // its ring
  int8_t Ntyp[12];   // edge codes of the uncut face
  double Sedg[12];   // edge parameters of the uncut face
};

// The growable list of pieces; it doubles its room when full.
struct SRingPieceList {
  SRingPiece* items = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
};
int append_ring_piece(SRingPieceList* list, const SRingPiece& piece);  // 0 without memory
void free_ring_pieces(SRingPieceList* list);

// The meridional curves: per curve its division points in the (z, r)
// plane, their count, its rotating subdomain and whether it was made.
extern double** SS_Z_Pnts;
extern double** SS_R_Pnts;
extern int32_t* SS_N_Pnts;
extern int32_t* SS_Sbdms;
extern uint8_t* SS_Chk;
extern int32_t nRingCurves;
// Per uncut ff-face (index = fid - first ff fid): its first piece in the
// list and the number of its pieces on one side.
extern int32_t* FF_ring_ind;
extern int32_t* FF_ring_num;
// Faces kept whole on their closest ring because no band gave a piece.
extern int32_t ClosestRingAdditions;

// Records one curve of n division points (copied); 0 without memory.
int add_ring_curve(const double* z, const double* r, int32_t n, int32_t subdomain);
void free_ring_curves();
// The piece index lists for the current ff-faces; 0 without memory.
int alloc_ff_ring_lists();
void free_ff_ring_lists();

// The rotation frame of a subdomain: reference point x0, axis a, and two
// vectors v, w = a x v that span the plane through the axis.
void set_rotation_frame(const SUBDOMAIN* sd);
// z = a.(x - x0) and the distance r from the axis.
void to_axial_radial(const double p[3], double* z, double* r);

// The meridional trace of a face: where it crosses the half-plane of the
// frame (the plane through the axis and v, on v's side), in (z, r).
struct SRingSegment {
  double z1, r1, z2, r2;
  int32_t flag;  // set by the curve chaining for segments it leaves out
};
// 1 with the segment when the face crosses the half-plane over at least
// 0.01 sqrt(its area), else 0.
int face_halfplane_segment(const FACE_W* face, SRingSegment* segment);

// Makes the rings of the rotating subdomains' interfaces and puts their
// pieces into the mesh. -1: the run uses no rings or has no rotating
// subdomain; -2: no ff-face; 0: no rings (pair names the subdomains of
// r_cv and cv0 of an interface without a curve, else stays as given), and
// nothing of the attempt is kept; 1: the rings exist (made now or before).
int construct_rings(int32_t pair[2]);

// Walks the ff-faces' interface components in face order and makes one
// meridional curve per component that crosses the half-plane of its
// rotating subdomain's frame. Returns the number of rings; 0 when a
// component gives no curve (pair then names its subdomains of r_cv and
// cv0, and no curves are kept).
int generate_ring_curves(int32_t pair[2]);
// 1 when no face of the face's component crosses the half-plane.
int component_misses_halfplane(const FACE_W* face);
// Cuts every ff-face by the curve of its component, in the order of the
// curves; faces that no crossing component reaches take the curve of
// their pair's component. 0 without memory.
int cut_ff_faces_by_rings(SRingPieceList* pieces);

// Cuts the face by ring j of curve c in the walking direction dir (+1 up,
// -1 down). 0: no piece; 1: a piece, and the face goes on beyond the ring;
// 2: a piece, and the face ends in the ring.
int cut_face_by_ring(int32_t c, int32_t j, const FACE_W* F, SRingPiece* piece, bool axial_facing,
                     bool radial, int dir);
int cut_face_by_ring_auto(int32_t c, int32_t j, const FACE_W* F, SRingPiece* piece, int dir);
// Cuts ff-face F by the rings of curve c into pieces for its r_cv side,
// then their mirrors for its cv0 side; 0 without memory.
int cut_ff_face(const FACE_W* F, int32_t c, SRingPieceList* pieces);
// Puts the pieces into the mesh in place of the ff-faces (nRing_ff gets
// each piece's ring) and re-points the cells' face lists and the faces'
// neighbour lists. 0 when a cell would list more faces than it can hold
// (checked first: the mesh keeps its ff-faces) or memory runs short.
int set_ff_faces_to_mesh(SRingPieceList* pieces);
// scan_mesh callback of set_ff_faces_to_mesh: a cell's new face list.
int update_cell_fw_lists(BRICK* brick, void* arg);

// Scales each face's pieces, per side, to add up to the face's area; 0
// when a side's pieces have no positive area (no rings can be made).
int check_ring_pieces(SRingPieceList* pieces);
// The edges of a closed polygon (values at its vertices) that cross the
// level; returns their number (at most 2) and warns when it is not 2.
int find_crossings(double level, const double* values, int count, int edges[2]);

// The local frame of the ring code at a face: the radial direction e_r
// (zero, with the flag set, on the axis), e_theta = a x e_r, and a. With
// use_cell_centre and the ring option (I_arr[i_slot::kRingOption]) at 0 the point is the
// centre of the face's cell, else the face centre.
void ring_radial_dir(const FACE_W* face, double e_r[3], int* on_axis, int use_cell_centre);
void ring_frame_at_face(const FACE_W* face, double e_r[3], double e_theta[3], double a[3], int use_cell_centre);
void ring_normal_at_face(const FACE_W* face, const SRing* ring, double out[3]);
// v -> (e_r.v, e_theta.v, a.v)
void to_ring_components(const FACE_W* face, double v[3], int use_cell_centre);
// omega a x (x - x0) of the cell's subdomain at the point (null: the centre
// of the cell's brick).
void frame_velocity(const CV* cell, const double* point, double out[3]);

// The cell whose side a ring face belongs to: its r_cv, the cell that
// lists it and into which its normal points. The ring face walk, the ring
// records and the ring exchange all count sides by it.
const CV* ring_face_cell(const FACE_W* face);
// The absolute state of the face's cell from its values q: pressure plus
// the gravity potential times the subdomain's reference density, momentum
// plus density times the frame velocity, the heat variable as rho T (the
// cell's density times its temperature), the rest as stored. Returns the
// number of values written (the cell's variable count, at most 25).
int absolute_cell_state(const FACE_W* face, double* values);

// The ring normal (radial, circumferential, axial) of every ring: the mean
// of the local-frame components of the normals of the ring's side-0 faces,
// made unit length unless it vanishes.
void calc_ring_normal(int32_t ring);
void calc_rings_normals();
// Every ff-face needs a cell on both sides; returns the faces without.
int32_t check_ff_faces_across();
// The rings' value arrays; mode 1 first sets each ring's variable count
// from its faces and also makes the two relaxed-mean arrays. Then the
// rings' two subdomains are recorded. 0 without memory.
int alloc_ring_parameters(int mode);

// Walks the ff-faces of one ring (nRing_ff), all of them or those of one
// side. The first face of the ring fixes the two sides: side 0 is the
// subdomain of its own cell (ring_face_cell), side 1 that of the cell
// across it, as the ring records count them.
class CRingFaceIter {
 public:
  explicit CRingFaceIter(int32_t ring) : ring_(ring) {}
  virtual ~CRingFaceIter() = default;

  // Restarts the walk; the first face of the ring that passes the side
  // filter, or null. *side_out gets the face's side.
  FACE_W* First(int* side_out);
  // The next such face, or null when the faces are exhausted (the walk
  // then stays at its end).
  FACE_W* Next(int* side_out);
  // -1 every face, 0 or 1 the faces of that side.
  void SetSide(int side) { side_ = side; }

 private:
  int32_t ring_;
  int side_ = -1;
  int32_t cursor_ = -1;  // position in the ff range of the face returned last
  int32_t first_subdomain_ = -1;
  int32_t second_subdomain_ = -1;
};
