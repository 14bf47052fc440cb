// The solver's set of triangulated geometry and its release. The items are
// the triangulated bodies of the geometry classes, two body records each
// with their list and value arrays; every array is a shared array, so a
// release frees a buffer only with its last reference. The solver's memory
// release at the end of a run and the library's unload clear the set.
#pragma once

#include <cstdint>

#include "common/geometry/c_arrays.h"
#include "common/geometry/c_triangles_connector.h"

struct CTriBodyItem {
  CTriBodyData part[2];
  CRefArray<CRefArray<double>> lists;  // per list a shared array of values
  CRefArray<double> values;

  CTriBodyItem() = default;
  CTriBodyItem(const CTriBodyItem&) = delete;
  CTriBodyItem& operator=(const CTriBodyItem&) = delete;
  // Releases the parts' leading arrays, the values, every list and the
  // list array, then the rest of both parts.
  ~CTriBodyItem();
};

struct CTriBodySet {
  CRefArray<void*> blocks;  // separately allocated blocks, freed with the set
  CRefArray<int32_t> arrays[4];
  CTriBodyItem* items = nullptr;  // made with new[]
  CRefArray<int32_t> last;

  CTriBodySet() = default;
  CTriBodySet(const CTriBodySet&) = delete;
  CTriBodySet& operator=(const CTriBodySet&) = delete;
  ~CTriBodySet() { Clear(); }
  // Destroys the items, frees the blocks and releases every array; a
  // second call finds nothing left.
  void Clear();
};

extern CTriBodySet TriBodySet;
