// The brick structure: the stored result of anatomizing one brick. Its
// control volumes (numbered 0..count-1, their geometry indices never
// decreasing), the w-faces between them, the a-faces on the brick's six
// sides and, per brick edge (rib), the pair of a-faces met by each edge
// part along it. Counts are bytes; 250 and 251 are markers, so no count
// exceeds 250.
//
// A brick's topology slot holds a geometry index 0..N (whole brick), -2
// (still to be anatomized) or its structure.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/anatomizer/ca_c_edgepart.h"
#include "common/anatomizer/ca_c_facea.h"

struct BRICK;
struct SBrickGeom;

// One w-face of a structure. The small fields share the words before the
// pointers and doubles (152 bytes instead of 160).
struct MFACE_W {
  uint8_t cv0;            // the cv of the larger geometry index
  uint8_t cv1;
  uint8_t edge_state[12];
  float surface[5];       // curvatures and direction, or a contact mask (and, for a
                          // contact ending inside the brick, its traced area vector in 2..4)
  int32_t n_refs;
  int32_t* ref_ids;       // reference faces under the w-face
  double* ref_weights;
  double edge_data[12];

  void clear();
  bool is_u_shaped() const { return edge_state[0] == 255; }
  // Frees and re-allocates the references for `count` zeroed entries.
  bool init_refs(int32_t count);
  void free_refs();
};

// The counts follow the pointers so that they share one word (144 bytes
// instead of 168).
struct CBrickStruct {
  MFACE_W* mface_w;
  MFACE_A* mface_a;
  int32_t* mcv_geom_ind;
  uint8_t* rib_fa_ind[12];  // two bytes per edge part: a-face on the edge's first side, second side
  // The one allocation that holds the twelve rib arrays (alloc_ribs), so
  // that a structure costs one heap block for its ribs, not twelve. A
  // structure read onto the heap has all its arrays there (in_rib_block).
  uint8_t* rib_block;
  uint8_t n_w;
  uint8_t n_a;
  uint8_t n_cv;
  uint8_t rib_count[12];
  // Which arrays besides the ribs lie in rib_block (kWFacesInBlock...): a
  // structure's frees and reallocations leave those to the block's free.
  uint8_t in_rib_block;

  static constexpr uint8_t kWFacesInBlock = 1;
  static constexpr uint8_t kAFacesInBlock = 2;
  static constexpr uint8_t kGeometriesInBlock = 4;
  static constexpr uint8_t kReferencesInBlock = 8;
  // rib_block was taken from the caller's blocks (ReadIntoBlock): free()
  // only forgets it.
  static constexpr uint8_t kBlockNotOnHeap = 16;

  void clear();
  void free();
  // Frees the ribs and allocates them again in one zeroed block for
  // `counts[e]` edge parts on edge e (rib_count receives the counts); false
  // when memory runs out (no ribs then) or when the block holds the other
  // arrays of a structure read onto the heap (the ribs stay as they are).
  bool alloc_ribs(const uint8_t counts[12], int32_t tag);
  int32_t reported_size() const;
  void replace_cv(uint8_t a, uint8_t b);
  void swap_cvs(uint8_t a, uint8_t b);
  void remove_w_face(int32_t index);
  int sort_cvs();
  // (cv, geometry) pairs: -1, or the geometry of the one cv left.
  int32_t ApplyCvGeometry(const int32_t* pairs, int32_t n_pairs);
  bool touches_side_once(int32_t a_face, int side) const;
  bool has_no_neighbour_of_same_geometry(int32_t a_face) const;
  // The results-file record through the current compressed stream: 1 on
  // success; Read checks every count and index before using it. With
  // `take` the structure's arrays are carved from the caller's blocks
  // (`take` gives `bytes` bytes aligned for any scalar, or null) and are
  // never freed one by one: whoever releases those blocks forgets the
  // structure first. A failed read then only forgets what it took.
  // Without `take` all the arrays, references included, go into one heap
  // block (rib_block), which free() releases.
  using TakeBytes = void* (*)(size_t bytes);
  int Write() const;
  int Read(struct SStreamBudget* budget, int32_t n_geometries, TakeBytes take = nullptr);
  // As Read onto the heap, but the one block comes from `take_block`: the
  // structure can still be changed and freed, and its block goes with the
  // caller's blocks.
  int ReadIntoBlock(struct SStreamBudget* budget, int32_t n_geometries, TakeBytes take_block);

 private:
  int ReadBody(struct SStreamBudget* budget, int32_t n_geometries, TakeBytes take);
  bool take_ribs(const uint8_t counts[12], TakeBytes take);
  // Moves the arrays, read into scratch memory, into one heap block.
  bool move_into_one_block(TakeBytes take_block);
  void release_refs(MFACE_W& w);
  // Points the twelve rib arrays into `at` (null: no ribs at all, unless
  // every count is 0).
  void lay_out_ribs(uint8_t* at, const uint8_t counts[12]);
};

// A new zeroed structure from the tracked allocator, or null.
CBrickStruct* brickstruct_alloc(int32_t tag);
// Frees the structure that a slot holds and sets the slot to `value`.
void brickstruct_release_slot(SBrickGeom* slot, int32_t value);
// Frees the scratch memory that structures read onto the heap pass
// through (a reader calls it after its last structure).
void brickstruct_drop_read_scratch();
// Frees the structure of every brick of the mesh, refined parents included
// (a split keeps its parent's structure for the cv matcher). The mesh model
// does not know these records: whoever frees the mesh calls this first.
void brickstruct_release_all();

// The slot read as 0..N, -2, or -1 for a structure.
int32_t slot_value_class(int32_t value);
// 4, plus the structure's reported size when the slot holds one.
int32_t slot_memory(const BRICK* brick);
