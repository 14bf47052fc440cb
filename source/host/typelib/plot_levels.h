// The shared levels of the features' main interfaces, as table parts for
// an interface I that derives from them: level A (IQVPostPlot, methods 7
// to 28) and level B (IQVPostRefPlot, methods 29 to 37).
#pragma once

#include <array>

#include "host/typelib/post_tlb.h"
#include "post/document/IPostDoc.h"
#include "postapi/IQVPostPlot.h"
#include "postapi/IQVPostRefPlot.h"

namespace qv::posttlb {

template <class I>
constexpr std::array<TypeInfoEntry, 22> LevelA() {
  // Slots 7 to 28 give 28 - 7 + 1 = 22 rows. The numbers are literals: a method inserted in the
  // middle of the interface shifts each later slot, here, in LevelB and in the tables joined after
  // them.
  return {{
      {u"GetDocument", 7, TypeMethod<I, &I::GetDocument>::invoke},
      {u"GetName", 8, TypeMethod<I, &I::GetName>::invoke},
      {u"PutName", 9, TypeMethod<I, &I::PutName>::invoke},
      {u"GetIdentifier", 10, TypeMethod<I, &I::GetIdentifier>::invoke},
      {u"PutIdentifier", 11, TypeMethod<I, &I::PutIdentifier>::invoke},
      {u"GetKind", 12, TypeMethod<I, &I::GetKind>::invoke},
      {u"GetUserFlag", 13, TypeMethod<I, &I::GetUserFlag>::invoke},
      {u"PutUserFlag", 14, TypeMethod<I, &I::PutUserFlag>::invoke},
      {u"GetTitle", 15, TypeMethod<I, &I::GetTitle>::invoke},
      {u"PutTitle", 16, TypeMethod<I, &I::PutTitle>::invoke},
      {u"GetCoordSysName", 17, TypeMethod<I, &I::GetCoordSysName>::invoke},
      {u"PutCoordSysName", 18, TypeMethod<I, &I::PutCoordSysName>::invoke},
      {u"GetCoordSysId", 19, TypeMethod<I, &I::GetCoordSysId>::invoke},
      {u"PutCoordSysId", 20, TypeMethod<I, &I::PutCoordSysId>::invoke},
      {u"GetUseSWGeometry", 21, TypeMethod<I, &I::GetUseSWGeometry>::invoke},
      {u"PutUseSWGeometry", 22, TypeMethod<I, &I::PutUseSWGeometry>::invoke},
      {u"GetShowBoundaryLayer", 23, TypeMethod<I, &I::GetShowBoundaryLayer>::invoke},
      {u"PutShowBoundaryLayer", 24, TypeMethod<I, &I::PutShowBoundaryLayer>::invoke},
      {u"GetInterpolateResults", 25, TypeMethod<I, &I::GetInterpolateResults>::invoke},
      {u"PutInterpolateResults", 26, TypeMethod<I, &I::PutInterpolateResults>::invoke},
      {u"GetHidden", 27, TypeMethod<I, &I::GetHidden>::invoke},
      {u"PutHidden", 28, TypeMethod<I, &I::PutHidden>::invoke},
  }};
}

// Starts at 29 because LevelA ends at 28, so it fits only an interface that has both levels in
// that order. IQVPostXYPlot joins 22 + 9 + 15 rows this way, and its own methods begin at 38.
template <class I>
constexpr std::array<TypeInfoEntry, 9> LevelB() {
  // The ByName forms have names and DISPIDs of their own, 29 beside 30 and 31 beside 32, since
  // Automation looks a method up by name alone and cannot choose between overloads.
  return {{
      {u"GetReferenceByName", 29, TypeMethod<I, &I::GetReferenceByName>::invoke},
      {u"GetReference", 30, TypeMethod<I, &I::GetReference>::invoke},
      {u"RemoveReferenceByName", 31, TypeMethod<I, &I::RemoveReferenceByName>::invoke},
      {u"RemoveReference", 32, TypeMethod<I, &I::RemoveReference>::invoke},
      {u"get_ReferenceNames", 33, TypeMethod<I, &I::get_ReferenceNames>::invoke},
      {u"get_FirstReferenceType", 34, TypeMethod<I, &I::get_FirstReferenceType>::invoke},
      {u"get_FirstReference", 35, TypeMethod<I, &I::get_FirstReference>::invoke},
      {u"get_ReferenceCount", 36, TypeMethod<I, &I::get_ReferenceCount>::invoke},
      {u"RemoveAllReferences", 37, TypeMethod<I, &I::RemoveAllReferences>::invoke},
  }};
}

}  // namespace qv::posttlb
