// The cells on either side of a model face at a point: the w-face of the
// mesh that stands for a reference face near the point, and the fluid and
// the solid control volume beside it, reconnected to the point's own brick
// where one was found in a neighbour brick.
#pragma once

#include <cstdint>

struct BRICK;
struct CV;
struct FACE_W;
struct SFaceTriangleCache;

// A brick's cvs: kind 1 the fluid ones, kind 2 all, kind 0 none; any other
// kind -1.
int32_t get_cv_count(const BRICK* brick, int kind);

// The state of one search for the nearest w-face of the wanted reference
// faces.
struct SRefWfaceSearch {
  double face_point[3] = {0, 0, 0};
  const int32_t* ref_ids = nullptr;
  int32_t n_ref_ids = 0;
  FACE_W* best = nullptr;
  double best_distance = 0.0;
  SFaceTriangleCache* cache = nullptr;
};

// Writes the w-face that stands for one of the reference faces near the
// point, and the fluid and the solid cv beside it (each null when not
// found). `cell` null: the brick that holds the point. A distance below
// 1.1920928955078125e-05 takes both sides of the w-face, a larger one the
// side the point lies on.
void find_cvs_by_ref_face(const double point[3], const double face_point[3], BRICK* cell, double distance,
                          const int32_t* ref_ids, int32_t n_ref_ids, FACE_W** face, CV** fluid_cv, CV** solid_cv);
// The nearest w-face of the wanted reference faces in the brick and its
// adjacent bricks, or null.
FACE_W* find_ref_wface_near_point(BRICK* cell, const double face_point[3], const int32_t* ref_ids,
                                  int32_t n_ref_ids);
// True when the w-face belongs to a wanted reference face; it becomes the
// best when strictly nearer than the best so far.
bool update_nearest_ref_wface(SRefWfaceSearch* search, FACE_W* wf, const double bounds[6]);
