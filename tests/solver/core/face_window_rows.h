// The face window's least rows a chunk for one scope: the setting goes
// back however the scope ends, a failed assertion's early return included.
#pragma once

#include <cstdint>

#include "solver/core/flow/c_face_window.h"

class CFaceWindowRows {
 public:
  explicit CFaceWindowRows(int32_t rows) : saved_(FaceWindowRowsMin) { FaceWindowRowsMin = rows; }
  ~CFaceWindowRows() { FaceWindowRowsMin = saved_; }
  CFaceWindowRows(const CFaceWindowRows&) = delete;
  CFaceWindowRows& operator=(const CFaceWindowRows&) = delete;

 private:
  int32_t saved_;
};
