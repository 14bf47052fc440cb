// IAnimComponentCP: a key of a host component.
#include "host/typelib/anim_key_levels.h"

namespace {

using I = IAnimComponentCP;

// Own rows start at 14, straight after the shared key rows. The member pointer in each row is
// checked at compile time, while its name and number are plain data kept in step by hand.
constexpr std::array<qv::TypeInfoEntry, 4> kOwn{{
    {u"PutComponentName", 14, qv::TypeMethod<I, &I::PutComponentName>::invoke},
    {u"GetComponentName", 15, qv::TypeMethod<I, &I::GetComponentName>::invoke},
    {u"GetSpin", 16, qv::TypeMethod<I, &I::GetSpin>::invoke},
    {u"SetSpin", 17, qv::TypeMethod<I, &I::SetSpin>::invoke},
}};
constexpr auto kTable = qv::join_entries(qv::posttlb::AnimKeyLevel<I>(), kOwn);

}  // namespace

QV_POST_TLB_INTERFACE(IAnimComponentCP, IID_IAnimComponentCP, kTable)
