// The shared parts of the animation keys' interfaces, as table parts for
// an interface I that derives from them: every key's IAnimControlPoint
// (methods 7 to 13) and the plot keys' IAnimPlotCP (methods 14 to 20).
#pragma once

#include <array>

#include "host/typelib/post_tlb.h"
#include "postapi/IAnimation.h"

namespace qv::posttlb {

template <class I>
constexpr std::array<TypeInfoEntry, 7> AnimKeyLevel() {
  return {{
      {u"GetPrevious", 7, TypeMethod<I, &I::GetPrevious>::invoke},
      {u"GetNext", 8, TypeMethod<I, &I::GetNext>::invoke},
      {u"Move", 9, TypeMethod<I, &I::Move>::invoke},
      {u"Commit", 10, TypeMethod<I, &I::Commit>::invoke},
      {u"GetTime", 11, TypeMethod<I, &I::GetTime>::invoke},
      {u"GetCanDelete", 12, TypeMethod<I, &I::GetCanDelete>::invoke},
      {u"Delete", 13, TypeMethod<I, &I::Delete>::invoke},
  }};
}

template <class I>
constexpr std::array<TypeInfoEntry, 7> AnimPlotKeyLevel() {
  return {{
      {u"GetPlotKind", 14, TypeMethod<I, &I::GetPlotKind>::invoke},
      {u"GetPlotName", 15, TypeMethod<I, &I::GetPlotName>::invoke},
      {u"PutVisible", 16, TypeMethod<I, &I::PutVisible>::invoke},
      {u"GetVisible", 17, TypeMethod<I, &I::GetVisible>::invoke},
      {u"PutAnimated", 18, TypeMethod<I, &I::PutAnimated>::invoke},
      {u"GetAnimated", 19, TypeMethod<I, &I::GetAnimated>::invoke},
      {u"GetInResultsSegment", 20, TypeMethod<I, &I::GetInResultsSegment>::invoke},
  }};
}

}  // namespace qv::posttlb
