// IPostTessellation: the tessellation object's methods, slots 7 to 17 (the
// per-item and per-body face methods take the item or body as an object).
#include "host/typelib/post_tlb.h"
#include "hostapi/IHostModeler.h"
#include "postapi/IPostTessellation.h"

namespace {

// Lists the tessellation calls by name and slot, each with an invoker instantiated for its member
// function. The compiler checks that the member exists, but the row does not tie the string or the
// number to it, so a change in the interface's method order has to be carried over here by hand.
// The 11 rows fill slots 7 to 17 without a gap.
constexpr std::array<qv::TypeInfoEntry, 11> kPostTessellation{{
    {u"TessellateBodies", 7, qv::TypeMethod<IPostTessellation, &IPostTessellation::TessellateBodies>::invoke},
    {u"SetNormalOptions", 8, qv::TypeMethod<IPostTessellation, &IPostTessellation::SetNormalOptions>::invoke},
    {u"SetReserved", 9, qv::TypeMethod<IPostTessellation, &IPostTessellation::SetReserved>::invoke},
    {u"TessellateEdge", 10, qv::TypeMethod<IPostTessellation, &IPostTessellation::TessellateEdge>::invoke},
    {u"GetTriangles", 11, qv::TypeMethod<IPostTessellation, &IPostTessellation::GetTriangles>::invoke},
    {u"GetEdgePoints", 12, qv::TypeMethod<IPostTessellation, &IPostTessellation::GetEdgePoints>::invoke},
    {u"GetItemFaceCount", 13, qv::TypeMethod<IPostTessellation, &IPostTessellation::GetItemFaceCount>::invoke},
    {u"GetItemFaceTriangleCount", 14,
     qv::TypeMethod<IPostTessellation, &IPostTessellation::GetItemFaceTriangleCount>::invoke},
    {u"GetItemFaceTriangles", 15, qv::TypeMethod<IPostTessellation, &IPostTessellation::GetItemFaceTriangles>::invoke},
    {u"GetBodyFaceCount", 16, qv::TypeMethod<IPostTessellation, &IPostTessellation::GetBodyFaceCount>::invoke},
    {u"GetBodyFaceTriangleCount", 17,
     qv::TypeMethod<IPostTessellation, &IPostTessellation::GetBodyFaceTriangleCount>::invoke},
}};

}  // namespace

// The table sits in the unnamed namespace, so its name stays private to this source file, and this
// line is where it is joined to the interface and its IID.
QV_POST_TLB_INTERFACE(IPostTessellation, IID_IPostTessellation, kPostTessellation)
