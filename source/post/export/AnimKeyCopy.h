// What the key classes' records and copies share: skipping the schema
// number on reading, a clone through CopyFields, and CopyFrom for a class
// that copies its fields with CopyFields.
#pragma once

#include <cstdint>

#include "platform/framework/archive.h"
#include "post/export/CAnimControlPoint.h"

namespace anim_keys {

// Reads and drops the schema number at the head of a key's record.
inline void SkipSchema(CArchive& ar) {
  uint32_t schema = 0;
  ar >> schema;
}

// A new key of class T with the fields of `source` and one reference.
template <class T>
CAnimControlPoint* CloneOf(const T& source) {
  auto* clone = new T();
  clone->CopyFields(source);
  clone->AddRefKey();
  return clone;
}

// From a key of T's class: its fields, a key-changed notice, 1; 0 and
// nothing changed for another class.
template <class T>
int CopyOfSameClass(T& to, const CAnimControlPoint& from) {
  if (!to.SameClass(from)) return 0;
  to.CopyFields(static_cast<const T&>(from));
  to.NotifyChanged();
  return 1;
}

}  // namespace anim_keys
