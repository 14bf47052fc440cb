// The w-face data of a results file of an older release, which its values'
// reader converts after the mesh: the face records (block 133, block 13 in
// files of release 2003 and older), the face flow values (block 3) and the
// gap sizes (block 112).
//
// Block 133 and block 13, compressed: version 1, the record length n (at
// least 4); then per partial cell in cell order the number of its fluid
// w-faces (int) and per face a record of n doubles. A record holds the
// face's type first (2 counts as 0, a positive type is replaced by slot 8
// when that is 5 or 50) and the face's parameters from slot 3 on. The
// fluid w-faces of a cell are those of its fluid cvs, in the order of each
// cv's face list, that the mesh lists among the fluid w-faces.
//
// Block 3, plain: a count c, then 2c doubles: per w-face (in Fw_total
// order, so c is the mesh's w-face count) a pair of flow values. The
// opening and real-wall arrays take the first value of their faces, the
// solid real-wall array the second, the solid-solid array both.
//
// Block 112 of an older file, plain: per partial cell in cell order a pair
// of doubles, the gap size and the cell count across the gap; no count.
//
// Block 129 of an older file, plain: a version V and a count, the number
// of partial cells (each has one fluid-solid face; the items follow the
// cells' order). V 1: per item the boundary state of the face in the older
// fluid record's layout, as many values as that record has. V 4: per item
// a count, 0 (no state) or the older fluid record's length, then that many
// values. Versions 2 and 3 are refused (no states are taken, the read goes
// on); 5 and later are today's layouts, which an older file's reader does
// not read.
#pragma once

#include <cstdint>
#include <vector>

class CFldFile;

struct SOldFaceRecords {
  bool found = false;
  int32_t length = 0;           // doubles per record
  std::vector<int32_t> faces;   // per partial cell: its records
  std::vector<double> values;   // the records in order
};

// Reads the face records (block 133, or 13 for `release` 2003 and older)
// of `partial_cells` partial cells. 1 when read or missing (found false),
// 0 with the reader's message when damaged.
int hold_old_face_records(CFldFile* file, int32_t release, int64_t partial_cells, SOldFaceRecords* out);

// Gives the faces of the mesh held their types from the records (fw_WType,
// which must exist), makes the opening and real-wall face lists and then,
// checking every type again, copies the parameters into the face
// parameters of today (FaceParams: as many as the current record length
// takes). A real-wall record's slot 15 is the cell's solid temperature when
// the older file holds solid values, else 293.2, and its slot 1 becomes
// slot 15 / (slot 1 + 1). 1, or 0 with a message (the face parameters
// then released).
int apply_old_face_records(const SOldFaceRecords& records);

struct SOldFlowValues {
  bool found = false;
  std::vector<double> pairs;  // two per w-face
};
// Block 3: 1 when read or missing (found false), 0 with the reader's
// message when its count does not match its size.
int hold_old_flow_values(CFldFile* file, SOldFlowValues* out);
// The held pairs into the face flow value arrays of the mesh held; 0 with
// the reader's message when they are not one pair per w-face.
int apply_old_flow_values(const SOldFlowValues& values);

struct SOldFaceStates {
  bool found = false;
  int32_t version = 0;         // the block's version, also when not taken
  std::vector<int32_t> n;      // per partial cell: 0 or the older record's length
  std::vector<double> values;  // the states in order
};
// Reads block 129 of `partial_cells` items whose states have `record`
// values. 1 when read, missing, or of a version not taken (found false);
// 0 with the reader's message when damaged.
int hold_old_face_states(CFldFile* file, int64_t partial_cells, int32_t record, SOldFaceStates* out);
// The fluid-solid face of each cell (Face_fs index), -1 for none.
std::vector<int32_t> cell_fs_faces();

// Block 112 of an older file: each real-wall face takes the pair of its
// fluid cv's cell, the gap size (gap_sizes) and the cells across the gap
// (OldConversion.gap_cells); true when the block held a pair per partial
// cell, false (no gap sizes) otherwise.
bool read_old_gap_sizes(CFldFile* file, int64_t partial_cells);
