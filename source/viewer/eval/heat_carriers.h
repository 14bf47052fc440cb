// The heat of the wall faces among the model faces they stand for.
//
// A w-face cut across an edge stands for the model faces on both sides of
// it, and the solver passes its heat by those faces' conditions: a wall
// held at a temperature beside an adiabatic one conducts through the face
// for itself alone, so the whole of the face's heat is that wall's. A
// model face passes heat when a w-face that lies on it alone carries a
// heat flux. The integrals over model faces take a face's heat by the
// shares of the faces that pass it (by their areas, as the solver's goals
// take it), and by the shares of all of them where none passes heat.
#pragma once

#include <cstdint>
#include <vector>

#include "common/mesh/3d_msh_rfd.h"
#include "common/mesh/3d_msh_rfd_bcf.h"

class CHeatCarriers {
 public:
  // Over the records of `set` (one per w-face of Fw_total), the field's
  // wall heat fluxes as the results library reads them.
  explicit CHeatCarriers(const SRefFacesSet& set);
  CHeatCarriers(const CHeatCarriers&) = delete;
  CHeatCarriers& operator=(const CHeatCarriers&) = delete;

  // `set`'s records, those of the w-faces whose model faces pass heat in
  // part limited to the entries of those that pass it (the others' areas
  // 0): the shares of a selection in this set are its shares of the heat.
  const SRefFacesSet& Set() const { return m_set; }
  // Whether some record was limited (the heat shares then differ from the
  // area shares).
  bool Limited() const { return !m_areas.empty(); }

 private:
  std::vector<RefFaceData> m_items;
  std::vector<std::vector<double>> m_areas;  // the limited records' areas
  SRefFacesSet m_set;
};
