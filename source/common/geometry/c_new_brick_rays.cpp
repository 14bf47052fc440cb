// The ray builder for new bricks (see the header).
#include "common/geometry/c_new_brick_rays.h"

#include "common/geometry/c_ray_collector.h"

CNewBrickRays NewBrickRays;

void CNewBrickRays::Process() {
  if (!m_bricks.empty()) {
    RayCollector.Reset();
    for (BRICK* brick : m_bricks) RayCollector.AddCellEdges(brick);
    RayCollector.CastLines();
    RayCollector.Clear();
  }
  m_bricks.clear();
}
