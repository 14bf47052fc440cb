// The w-face connector: finds connected groups of w-faces. From a start face
// it visits, breadth first, every face reachable through the faces'
// neighbour lists that the caller accepts. The visit marks persist across
// start faces, so the ring builder of the rotating regions can collect one
// group after another and see which faces are left.
//
// A traversal: Start(index); then, while Current(&index) answers 1: process
// the face, Expand, Pop.
#pragma once

#include <cstdint>
#include <deque>

struct FACE_W;

class CFaceWConnector {
 public:
  using face_of_fn = FACE_W* (*)(int32_t index);
  using accept_fn = bool (*)(const FACE_W* face);
  using index_of_fn = int32_t (*)(const FACE_W* neighbour);

  CFaceWConnector() = default;
  CFaceWConnector(const CFaceWConnector&) = delete;
  CFaceWConnector& operator=(const CFaceWConnector&) = delete;
  ~CFaceWConnector() { Reset(); }

  // Indexes 0 .. n - 1; 0 when the marks cannot be allocated.
  int Init(int32_t n, face_of_fn face_of, accept_fn accept, index_of_fn index_of);
  // 1; 0 for an index out of range (also after Reset, which leaves none).
  int Start(int32_t index);
  int32_t Expand();
  int32_t Pop();
  int32_t Current(int32_t* index);
  bool IsMarked(int32_t index) const;
  void Mark(int32_t index);
  void Reset();

 private:
  bool AllocMarks();

  face_of_fn m_faceOf = nullptr;
  accept_fn m_accept = nullptr;
  index_of_fn m_indexOf = nullptr;
  int32_t m_n = 0;
  int32_t* m_marked = nullptr;
  int32_t m_stamp = -1;
  std::deque<int32_t> m_queue;
  int32_t m_current = -1;
};
