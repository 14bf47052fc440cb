// Wall triangles put straight into the depository's wall store for the
// tests of the distance and point queries: every triangle listed for every
// leaf brick of the current mesh (numbered here when it is not yet), with
// its class byte.
#pragma once

#include <cstring>
#include <vector>

#include "common/mesh/3d_mesh.h"
#include "viewer/load/AdvancedField.h"
#include "common/results/c_bl_data.h"
#include "common/runtime/m_alloc.h"
#include "common/runtime/mem_owners.h"

namespace evaltest {

struct STestTriangle {
  float corners[9];
  uint8_t cls;
};

inline void fill_wall_store(const std::vector<STestTriangle>& triangles) {
  BLData.Free();
  if (Cells == nullptr) make_cell_array();
  const int32_t n = int32_t(triangles.size());
  BLData.T = static_cast<float*>(m_malloc(uint32_t(9 * n * sizeof(float)), mem__c_bl_data__T));
  BLData.M = static_cast<float*>(m_malloc(uint32_t(9 * n * sizeof(float)), mem__c_bl_data__M));
  BLData.par = static_cast<uint8_t*>(m_malloc(uint32_t(n), mem__c_bl_data__par));
  for (int32_t t = 0; t < n; ++t) {
    std::memcpy(BLData.T + 9 * t, triangles[size_t(t)].corners, sizeof(float) * 9);
    TriangleFrame(BLData.T + 9 * t, BLData.M + 9 * t);
    BLData.par[t] = triangles[size_t(t)].cls;
  }
  BLData.nTriangles = n;
  BLData.nBricks = nCells;
  BLData.cellTriangles.Init(nCells);
  for (int32_t c = 0; c < nCells; ++c) {
    STriangleList* list = BLData.cellTriangles.Get(c);
    list->list = static_cast<int32_t*>(m_malloc(uint32_t((n + 1) * sizeof(int32_t)), mem__c_bl_data__T));
    for (int32_t t = 0; t < n; ++t) list->list[t] = t;
    list->list[n] = -1;
    list->size = 0.1f;
  }
  std::memcpy(BLData.meshGuid, FieldMeshUuid, sizeof BLData.meshGuid);
}

}  // namespace evaltest
