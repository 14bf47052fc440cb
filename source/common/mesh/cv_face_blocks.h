// The cvs' face lists that the topology builder makes lie in blocks the
// mesh owns: every cv's w-face list is a slice of one array and every a-face
// list a slice of another, so that a mesh of a million cvs takes two heap
// requests in place of two million, and its lists go back together when
// they are made again or the mesh is freed.
//
// A list may also lie on the heap on its own (the results reader's lists,
// the solver's refined and ring meshes): whoever drops a cv's list calls
// free_cv_face_list, which forgets a list in the blocks and frees any
// other.
#pragma once

#include <cstddef>

#include "common/runtime/m_alloc.h"

struct FACE_A;
struct FACE_W;

// True when `list` lies in the blocks.
bool cv_face_blocks_own(const void* list);

// Frees a cv's face list, or only forgets it where the blocks hold it.
template <class T>
void free_cv_face_list(T*** list) {
  if (cv_face_blocks_own(*list)) *list = nullptr;
  else m_free(list);
}

// Gives back the blocks; every cv of the mesh's tree (refined bricks'
// included) that still points into them forgets its list first.
void release_cv_face_blocks();

// Two arrays of `n_fw` w-face and `n_fa` a-face pointers from new blocks,
// which the cvs' lists are cut from; false when memory ran out (nothing is
// then taken). A count of 0 gives a null array.
bool take_cv_face_arrays(size_t n_fw, size_t n_fa, FACE_W*** fw, FACE_A*** fa);
