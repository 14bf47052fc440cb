// The feature factories of the post document over a feature class: the
// store of a described feature into its kind's map. Included by the code
// that stores features of a class it knows.
#pragma once

#include <string>

#include "post/document/cdoc.h"
#include "post/plots/CQVPostPlot.h"

// The creator's name for new features: the log-on name read into a buffer
// of 257 characters; empty when it cannot be read.
std::wstring FeatureAuthorName();

// Assigns with T's assignment; the plot base's when the stored object is
// of another class.
template <class T>
void AssignFeature(CQVPostPlot& stored, const T& record) {
  if (T* target = dynamic_cast<T*>(&stored)) {
    *target = record;
  } else {
    stored = static_cast<const CQVPostPlot&>(record);
  }
}

// A new feature is a copy of the record's own class.
template <class T>
BOOL CDoc::StoreFeature(T& record, CMapStringToFeature& map) {
  CQVPostPlot* stored = nullptr;
  const bool isNew = !map.Lookup(record.identifier, &stored) || stored == nullptr;
  record.modified = COleDateTime::GetCurrentTime();
  if (!isNew) {
    AssignFeature(*stored, record);
    return FALSE;
  }
  record.created = COleDateTime::GetCurrentTime();
  record.author = FeatureAuthorName();
  if (!m_quiet) record.order = NextFeatureId(map);
  map.SetAt(record.identifier, record.CreateCopy());
  return TRUE;
}
