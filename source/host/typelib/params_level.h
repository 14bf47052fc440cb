// Level P of the parameter features' main interfaces (IQVPostParamsBase,
// methods 38 to 43) as a table part for an interface I that derives from
// it. SetCalculators (43) takes an interface pointer, which the table's
// argument kinds do not carry: it has no entry.
#pragma once

#include <array>

#include "host/typelib/post_tlb.h"
#include "postapi/IQVPostParamsBase.h"

namespace qv::posttlb {

template <class I>
constexpr std::array<TypeInfoEntry, 5> LevelP() {
  return {{
      {u"GetCalculatorCount", 38, TypeMethod<I, &I::GetCalculatorCount>::invoke},
      {u"GetCalculator", 39, TypeMethod<I, &I::GetCalculator>::invoke},
      {u"GetCalculatorTexts", 40, TypeMethod<I, &I::GetCalculatorTexts>::invoke},
      {u"RemoveAllCalculators", 41, TypeMethod<I, &I::RemoveAllCalculators>::invoke},
      {u"GetAllCalculatorTexts", 42, TypeMethod<I, &I::GetAllCalculatorTexts>::invoke},
  }};
}

}  // namespace qv::posttlb
