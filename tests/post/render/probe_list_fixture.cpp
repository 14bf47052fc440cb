#include "post/render/probe_list_fixture.h"

#include "viewer/section_records.h"

namespace qvtest {

LINE_LIST* MakeProbeList(const std::vector<SProbePoint>& points) {
  auto* list = new LINE_LIST{nullptr, nullptr};
  for (const SProbePoint& p : points) {
    auto* node = new VECT_U{nullptr, {p.at[0], p.at[1], p.at[2]}, {p.vector[0], p.vector[1], p.vector[2]},
                            p.length, p.value};
    if (list->last != nullptr) list->last->next = node;
    else list->first = node;
    list->last = node;
  }
  return list;
}

void FreeProbeList(LINE_LIST* list) {
  if (list == nullptr) return;
  for (VECT_U* v = list->first; v != nullptr;) {
    VECT_U* next = v->next;
    delete v;
    v = next;
  }
  delete list;
}

}  // namespace qvtest
