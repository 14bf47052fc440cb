// The w-face connector (see the header).
#include "common/geometry/c_face_w_connector.h"

#include <limits>

#include "common/mesh/3d_hd.h"
#include "common/runtime/m_alloc.h"
#include "common/runtime/mem_owners.h"

// Runs a breadth-first search over face indexes 0 to m_n - 1, knowing the faces only through the
// callbacks given to Init. Start seeds the queue, Expand appends the accepted, unmarked neighbours
// of the current face, and Pop moves on to the next queued one. A face counts as visited while its
// mark equals m_stamp; Start normally keeps marks and stamp, so Expand skips faces taken by
// earlier groups.
bool CFaceWConnector::AllocMarks() {
  m_free(&m_marked);
  if (m_n > 0) {
    m_marked = static_cast<int32_t*>(m_calloc(static_cast<uint32_t>(m_n), sizeof(int32_t), mem__c_face_w_connector__m_marked));
    if (m_marked == nullptr) return false;
  }
  m_stamp = 1;
  return true;
}

int CFaceWConnector::Init(int32_t n, face_of_fn face_of, accept_fn accept, index_of_fn index_of) {
  m_faceOf = face_of;
  m_accept = accept;
  m_indexOf = index_of;
  m_n = n > 0 ? n : 0;
  m_queue.clear();
  m_current = -1;
  if (!AllocMarks()) {
    m_n = 0;
    m_stamp = -1;
    return 0;
  }
  return 1;
}

int CFaceWConnector::Start(int32_t index) {
  if (index < 0 || index >= m_n || m_marked == nullptr) return 0;
  if ((m_stamp == -1 || m_stamp == std::numeric_limits<int32_t>::max()) && !AllocMarks()) return 0;
  m_queue.clear();
  Mark(index);
  m_queue.push_back(index);
  m_current = index;
  return 1;
}

int32_t CFaceWConnector::Expand() {
  if (m_current == -1) return 0;
  const FACE_W* face = m_faceOf(m_current);
  // A null face adds no neighbours but still answers 1, so the caller's loop goes on to Pop.
  if (face == nullptr) return 1;
  for (int i = 0; i < static_cast<uint8_t>(face->n_nb); ++i) {
    const FACE_W* nb = face->nb_fw[i];
    if (nb == nullptr || !m_accept(nb)) continue;
    const int32_t index = m_indexOf(nb);
    if (index < 0 || index >= m_n || IsMarked(index)) continue;
    // Marking on entry to the queue, not on removal, keeps a face bordering two queued faces from
    // being queued twice.
    Mark(index);
    m_queue.push_back(index);
  }
  return 1;
}

int32_t CFaceWConnector::Pop() {
  if (m_queue.empty()) return 0;
  m_queue.pop_front();
  m_current = m_queue.empty() ? -1 : m_queue.front();
  return 1;
}

int32_t CFaceWConnector::Current(int32_t* index) {
  if (m_queue.empty()) return 0;
  m_current = m_queue.front();
  *index = m_current;
  return 1;
}

bool CFaceWConnector::IsMarked(int32_t index) const {
  return m_marked != nullptr && index >= 0 && index < m_n && m_marked[index] == m_stamp;
}

void CFaceWConnector::Mark(int32_t index) {
  if (m_marked != nullptr && index >= 0 && index < m_n) m_marked[index] = m_stamp;
}

void CFaceWConnector::Reset() {
  m_current = -1;
  m_stamp = -1;
  m_n = 0;
  m_free(&m_marked);
  m_queue.clear();
}
