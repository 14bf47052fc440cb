// The ray builder for bricks made by refinement: the refinement registers
// each new brick, and Process casts the rays through the grid points those
// bricks add and stores them in the coordinate stack. The cut data of the
// new bricks are left to the caller.
#pragma once

#include <cstdint>
#include <vector>

struct BRICK;

class CNewBrickRays {
 public:
  void Clear() { m_bricks.clear(); }
  void SetNewBrickMode(int32_t flag) { m_newBrickMode = flag; }
  int32_t NewBrickMode() const { return m_newBrickMode; }
  void Add(BRICK* brick) { m_bricks.push_back(brick); }
  int32_t Count() const { return static_cast<int32_t>(m_bricks.size()); }
  // Casts and stores the lines of the registered bricks' edges that the
  // coordinate stack does not hold yet, then forgets the bricks. The lines
  // are collected only now, so a stack level raised after a brick was
  // registered still has room for them.
  void Process();

 private:
  std::vector<BRICK*> m_bricks;
  int32_t m_newBrickMode = 0;
};

// The one instance the refinement uses.
extern CNewBrickRays NewBrickRays;
