// The tilt of a w-face cut across an edge of a body from the model faces
// it stands for, which makes a model face's share of the face its own part
// of the cell.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "common/mesh/3d_msh_rfd_bcf.h"

// A w-face cut across an edge of a body is one plane standing for the
// model faces it lies on, each tilted from it: its area is what they
// project onto it, A = sum over k of A_k |n_k . n|. A model face's share
// of the record's areas, r_k / sum r_k, of that area is less than its own
// part of the cell (the cells at a box's corners gave its faces too little
// area). Factor() grows the shares by sum r_k / sum r_k |n_k . n|, at most
// 2 (a face across a thin edge stands for faces on both its sides, nearly
// perpendicular to it), with n_k the normal of the nearest w-face that
// lies on model face k alone (untilted where there is none).
class CEdgeTilt {
 public:
  // Over the records of `set` (one per w-face of Fw_total).
  explicit CEdgeTilt(const SRefFacesSet& set);

  // The factor of the shares of w-face w, 1 for a face on one model face.
  double Factor(int32_t w) const;

 private:
  double Tilt(int32_t k, const FACE_W& face) const;

  const SRefFacesSet& m_set;
  std::unordered_map<int32_t, std::vector<int32_t>> m_alone;  // model face -> w-faces on it alone
};
