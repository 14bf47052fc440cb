// Allocation tags of the tracked allocator: ids into the one table of heap
// array names that every deliverable carries (mem_owners.inc).
#pragma once

#include <cstdint>

// One entry of the tag table; `id` equals the entry's position.
struct SMemOwner {
  const char* name;  // "mem__<module>__<variable>", blank-padded to 60 characters
  int32_t id;
};

// Tag ids by name, so that a call site reads m_malloc(n, mem__3d_brick__CV_arr).
enum SMemOwnerId : int32_t {
  mem__Unknown = 0,
#define MEM_OWNER(name) name,
#include "common/runtime/mem_owners.inc"
#undef MEM_OWNER
  mem__end_of_table
};

inline constexpr int32_t MEM_OWNER_COUNT = mem__end_of_table;
static_assert(MEM_OWNER_COUNT == 1560, "the tag table is fixed: ids are stored positions");

extern const SMemOwner mem_owner_names[MEM_OWNER_COUNT];
