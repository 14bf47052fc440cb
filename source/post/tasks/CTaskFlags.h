// The document's busy and redraw-suppression flags held at 1 while a
// table task runs: set by the holder's construction, given their saved
// values back by its destruction, on every path out of the task.
#pragma once

#include <cstdint>
#include <utility>

#include "post/document/cdoc.h"

class CTaskFlags {
 public:
  explicit CTaskFlags(CDoc* doc)
      : m_doc(doc), m_busy(std::exchange(doc->m_busy, 1)), m_redraw(std::exchange(doc->m_scene.m_updateLock, 1)) {}
  ~CTaskFlags() {
    m_doc->m_busy = m_busy;
    m_doc->m_scene.m_updateLock = m_redraw;
  }
  CTaskFlags(const CTaskFlags&) = delete;
  CTaskFlags& operator=(const CTaskFlags&) = delete;

 private:
  CDoc* m_doc;
  int32_t m_busy;
  int32_t m_redraw;
};
