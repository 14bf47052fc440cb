// The conversion of the cut mesh into the boundary-cell-face (BCF)
// structure the solver works on, and the reference-face records of its
// w-faces.
//
// Every leaf brick is split into one control volume per partial volume of
// its cut list (3d_msh_rfd.h). Three passes over the same bricks in the same
// order build the structure: mode 0 counts, mode 1 fills the slots counted,
// mode 2 completes the a-faces across periodic domain sides. The later steps
// orient, link, scale and reorder the faces. The structure lives until
// free_bcf.
#pragma once

#include <cstdint>
#include <vector>

#include "common/mesh/3d_msh_rfd.h"

// One face's reference faces (the record of 3d_msh_rfd.h).
using SRefFacesData = RefFaceData;

// One record per w-face id of the fs, ff and ss faces.
struct SRefFacesSet {
  SRefFacesData* items = nullptr;
  int32_t count = 0;
};

extern SRefFacesSet RefFacesData;
extern SRefFacesSet RefFacesData_Rad;

// ---- the conversion's own arrays ----
extern uint8_t* Fa_axis_tmp;    // axis 0..2 per fluid a-face during the conversion
extern uint8_t* Fa_s_axis_tmp;  // axis 0..2 per solid a-face during the conversion
extern double* V_bad_cv;        // volume per cv of the bricks in state 2 and above
extern int32_t nV_bad_cv;
extern double* S0_fw;           // per w-face: open side area behind the face
extern uint8_t* lambda_v_projections_cpt;  // one byte per ss face, 255 at creation
extern int32_t MaxMrCount;      // the longest cut list of the mesh

// Runs the whole conversion. 1 on success; 0 when a structural check of
// the passes fired (the structure is then released) or memory ran out.
int mesh_to_bcf();
int bcf_brick_pass(BRICK* brick, int mode);
double calc_volume_fraction(const MFW& item, const double sizes[3]);
void orient_fs_faces();
void conserve_bb_faces();
void scale_face_areas();
void reorder_a_faces();
void calc_S0_fw();
void number_partial_cvs();
void free_bcf();
// ---- neighbour lists, reference faces and the checksum ----
void collect_nb_faces();
int conserve_nb_faces();
// Counts the u-faces without neighbours; mode 1 first fills their lists.
int collect_nb_u_faces(int mode);
// Clears later duplicates and packs the entries; returns how many remain.
int compact_face_list(FACE_W** list, int32_t count);
// Prunes every list to the face's own and side-neighbouring bricks, then
// adds the diagonal neighbours of the real-wall faces.
void collect_diagonal_nb_faces();
// True when `brick` is a side neighbour of the brick whose six neighbours
// are given, or a child of a refined one that touches the shared side.
bool is_side_neighbour_brick(BRICK* const neighbours[6], const BRICK* brick);
// The diagonal neighbours of one real-wall face; returns their number.
int find_diagonal_nb(const FACE_W* face, std::vector<FACE_W*>* out);
// Appends the entries not yet in the face's list.
void append_nb_faces(FACE_W* face, FACE_W* const* entries, int32_t count);
void ref_faces_data_conservator();
void bcf_checksum();

// Updates MaxMrCount from the lists of the mesh.
void update_max_mr_count();
// Non-zero when a structural check of the last conversion fired.
int bcf_structure_faults();
