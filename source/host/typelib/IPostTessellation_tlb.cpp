// IPostTessellation: the methods of plain arguments. The per-item and
// per-body face methods (slots 13 to 17) take interface pointers, which the
// table's argument kinds do not carry; clients call them on the interface.
#include "host/typelib/post_tlb.h"
#include "postapi/IPostTessellation.h"

namespace {

constexpr std::array<qv::TypeInfoEntry, 6> kPostTessellation{{
    {u"TessellateBodies", 7, qv::TypeMethod<IPostTessellation, &IPostTessellation::TessellateBodies>::invoke},
    {u"SetNormalOptions", 8, qv::TypeMethod<IPostTessellation, &IPostTessellation::SetNormalOptions>::invoke},
    {u"SetReserved", 9, qv::TypeMethod<IPostTessellation, &IPostTessellation::SetReserved>::invoke},
    {u"TessellateEdge", 10, qv::TypeMethod<IPostTessellation, &IPostTessellation::TessellateEdge>::invoke},
    {u"GetTriangles", 11, qv::TypeMethod<IPostTessellation, &IPostTessellation::GetTriangles>::invoke},
    {u"GetEdgePoints", 12, qv::TypeMethod<IPostTessellation, &IPostTessellation::GetEdgePoints>::invoke},
}};

}  // namespace

QV_POST_TLB_INTERFACE(IPostTessellation, IID_IPostTessellation, kPostTessellation)
