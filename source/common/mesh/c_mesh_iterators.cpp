// The leaf-brick iterator.
#include "common/mesh/c_mesh_iterators.h"

#include "common/mesh/3d_mesh.h"

void CBrickIterator::SetBox(const int32_t box[6]) {
  for (int i = 0; i < 6; ++i) m_box[i] = box[i];
  Restart();
}

void CBrickIterator::InitWholeMesh() {
  const int32_t box[6] = {0, nBase[0] - 1, 0, nBase[1] - 1, 0, nBase[2] - 1};
  SetBox(box);
}

void CBrickIterator::Restart() {
  m_ijk[0] = m_box[0];
  m_ijk[1] = m_box[2];
  m_ijk[2] = m_box[4];
  m_started = false;
  m_next_cell = 0;
  m_depth = -1;
}

bool CBrickIterator::use_cells() const {
  const bool whole = m_box[0] == 0 && m_box[2] == 0 && m_box[4] == 0 && m_box[1] == nBase[0] - 1 &&
                     m_box[3] == nBase[1] - 1 && m_box[5] == nBase[2] - 1;
  return whole && Cells != nullptr;
}

BRICK* CBrickIterator::NextBaseBrick() {
  if (BaseBricks == nullptr) return nullptr;
  if (m_started) {
    if (++m_ijk[0] > m_box[1]) {
      m_ijk[0] = m_box[0];
      if (++m_ijk[1] > m_box[3]) {
        m_ijk[1] = m_box[2];
        ++m_ijk[2];
      }
    }
  }
  m_started = true;
  if (m_ijk[2] > m_box[5] || m_box[0] > m_box[1] || m_box[2] > m_box[3]) return nullptr;
  return base_brick(m_ijk[0], m_ijk[1], m_ijk[2]);
}

BRICK* CBrickIterator::NextLeaf() {
  sw_check_pause_stop();
  if (use_cells()) return m_next_cell < nCells ? Cells[m_next_cell++] : nullptr;
  // Climb to the next unvisited child on the path, or to the next base brick.
  while (m_depth >= 0) {
    if (m_depth > 0 && ++m_child[m_depth] < 8) {
      m_stack[m_depth] = &m_stack[m_depth - 1]->next[m_child[m_depth]];
      break;
    }
    --m_depth;
  }
  if (m_depth < 0) {
    BRICK* base = NextBaseBrick();
    if (base == nullptr) return nullptr;
    m_depth = 0;
    m_stack[0] = base;
  }
  while (m_stack[m_depth]->next != nullptr && m_depth < 7) {
    m_stack[m_depth + 1] = &m_stack[m_depth]->next[0];
    m_child[m_depth + 1] = 0;
    ++m_depth;
  }
  return m_stack[m_depth];
}
