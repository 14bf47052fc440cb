// The tessellation automation object over real bodies of the stand-in host
// and a host edge: counts, VARIANT arrays, the face lists and the answers
// to null, unknown and out-of-range arguments.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <gp_Ax2.hxx>

#include "host/cad/host_modeler.h"
#include "platform/com/safearray.h"
#include "platform/com/variant.h"
#include "post/geometry/Component.h"
#include "post/tasks/CPostTessellation.h"
#include "postapi/IPostEntity.h"
#include "postapi/IPostFace.h"
#include "post/register_post_typelib.h"

namespace {

using qv::ComPtr;

// An automation item whose slot 7 gives its host entity.
class CItem final : public qv::ComObject<IPostEntity> {
 public:
  // A null entity is allowed and gives an item whose GetEntity succeeds with a null pointer. The
  // query turns whatever interface was passed into the IDispatch that GetEntity has to return.
  explicit CItem(IUnknown* entity) {
    if (entity) entity->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(m_entity.out()));
  }
  HRESULT GetEntity(IDispatch** entity) override {
    *entity = m_entity.get();
    // The caller receives a reference of its own and has to release it.
    if (*entity) (*entity)->AddRef();
    return S_OK;
  }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }

 private:
  ComPtr<IDispatch> m_entity;
};

// Counts values, not triangles or points, and takes the lower bound to be 0. A VARIANT without an
// array counts as 0, so an empty result can be compared like any other.
LONG ArrayCount(const VARIANT& v) {
  LONG upper = -1;
  if ((v.vt & VT_ARRAY) == 0 || !v.parray || SafeArrayGetUBound(v.parray, 1, &upper) != S_OK) return 0;
  return upper + 1;
}

class PostTessellationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The diagonal of the unit cube, used as the model size of both the component and the body. It
    // is set before the tessellation object is created from the component.
    m_component.m_modelSize = std::sqrt(3.0);
    m_box = ComPtr<IHostModelerBody>::attach(
        qvhost::CreateModelerBody(BRepPrimAPI_MakeBox(1.0, 1.0, 1.0).Shape(), m_component.m_modelSize));
    IHostModelerBody* bodies[] = {m_box.get()};
    m_tess = Hold(CPostTessellation::CreateForBodies(&m_component, bodies, 1));
  }
  // Returns the object through its interface, with the reference that QueryInterface added.
  static ComPtr<IPostTessellation> Hold(CPostTessellation* object) {
    ComPtr<IPostTessellation> out;
    EXPECT_EQ(object->QueryInterface(IID_IPostTessellation, reinterpret_cast<void**>(out.out())), S_OK);
    return out;
  }

  // Declared before m_tess and so destroyed after it, since members go in reverse order. The
  // tessellation object was given a pointer to this component.
  CComponent m_component;
  ComPtr<IHostModelerBody> m_box;
  ComPtr<IPostTessellation> m_tess;
};

TEST_F(PostTessellationTest, TrianglesAccumulateAndComeAsFloatArrays) {
  LONG count = 0;
  ASSERT_EQ(m_tess->TessellateBodies(&count), S_OK);
  // Six square faces of two triangles each. A second run adds another 12 instead of starting over.
  EXPECT_EQ(count, 12);
  ASSERT_EQ(m_tess->TessellateBodies(&count), S_OK);
  EXPECT_EQ(count, 24) << "the second run appends";
  VARIANT positions, normals;
  VariantInit(&positions);
  VariantInit(&normals);
  ASSERT_EQ(m_tess->GetTriangles(&positions, &normals), S_OK);
  EXPECT_EQ(positions.vt, VT_ARRAY | VT_R4);
  // Nine floats for each triangle, three corners of three coordinates. By default the normals have
  // the same count, one for each corner.
  EXPECT_EQ(ArrayCount(positions), 24 * 9);
  EXPECT_EQ(ArrayCount(normals), 24 * 9);
  VariantClear(&positions);
  VariantClear(&normals);
  EXPECT_EQ(m_tess->TessellateBodies(nullptr), E_POINTER);
  EXPECT_EQ(m_tess->GetTriangles(nullptr, nullptr), E_POINTER);
}

TEST_F(PostTessellationTest, NormalOptions) {
  // For the cube's 12 triangles, one normal per triangle is 12 x 3 = 36 values and one per corner
  // is 12 x 9 = 108. With normals off the VARIANT stays VT_EMPTY; it is not an array of length 0.
  struct SCase {
    VARIANT_BOOL normals, perTriangle;
    LONG values;  // normal values for 12 triangles
  };
  for (const SCase& c : {SCase{VARIANT_TRUE, VARIANT_TRUE, 36}, SCase{VARIANT_TRUE, VARIANT_FALSE, 108},
                         SCase{VARIANT_FALSE, VARIANT_FALSE, 0}}) {
    IHostModelerBody* bodies[] = {m_box.get()};
    // A new object for each case, because triangles pile up over repeated runs and would spoil the
    // counts.
    ComPtr<IPostTessellation> tess = Hold(CPostTessellation::CreateForBodies(&m_component, bodies, 1));
    EXPECT_EQ(tess->SetNormalOptions(c.normals, c.perTriangle), S_OK);
    LONG count = 0;
    ASSERT_EQ(tess->TessellateBodies(&count), S_OK);
    VARIANT positions, normals;
    VariantInit(&positions);
    VariantInit(&normals);
    ASSERT_EQ(tess->GetTriangles(&positions, &normals), S_OK);
    EXPECT_EQ(ArrayCount(normals), c.values);
    EXPECT_EQ(normals.vt, c.values ? VT_ARRAY | VT_R4 : VT_EMPTY);
    VariantClear(&positions);
    VariantClear(&normals);
  }
}

TEST_F(PostTessellationTest, FaceListsAreBuiltByTheFaceCountOnly) {
  LONG count = -1;
  // The order of calls matters: the triangle count of a face is available only after
  // GetBodyFaceCount has run for the body. Before that even a valid face number gives S_FALSE.
  EXPECT_EQ(m_tess->GetBodyFaceTriangleCount(m_box.get(), 1, &count), S_FALSE) << "before any face count";
  double tolerance = 0.0;
  ASSERT_EQ(m_tess->GetBodyFaceCount(m_box.get(), &count, &tolerance), S_OK);
  EXPECT_EQ(count, 6);
  EXPECT_GT(tolerance, 0.0);
  EXPECT_EQ(m_tess->GetBodyFaceTriangleCount(m_box.get(), 6, &count), S_OK);
  EXPECT_EQ(count, 2);
  // Face numbers run from 1 to 6. One past the end is S_FALSE, while 0 is refused with E_POINTER,
  // the same answer as for a null body.
  EXPECT_EQ(m_tess->GetBodyFaceTriangleCount(m_box.get(), 7, &count), S_FALSE);
  EXPECT_EQ(m_tess->GetBodyFaceTriangleCount(m_box.get(), 0, &count), E_POINTER);
  EXPECT_EQ(m_tess->GetBodyFaceCount(nullptr, &count, nullptr), E_POINTER);
  auto other = ComPtr<IHostModelerBody>::attach(
      qvhost::CreateModelerBody(BRepPrimAPI_MakeBox(2.0, 1.0, 1.0).Shape(), 3.0));
  // A valid body that was not given to CreateForBodies is answered with S_FALSE, not with an error
  // code.
  EXPECT_EQ(m_tess->GetBodyFaceCount(other.get(), &count, nullptr), S_FALSE) << "not one of the object's bodies";

  auto item = ComPtr<IPostEntity>::attach(new CItem(m_box.get()));
  VARIANT positions, normals;
  VariantInit(&positions);
  VariantInit(&normals);
  ComPtr<IDispatch> face;
  LONG triangles = 0;
  // The body is reached through the item's GetEntity this time. Face 2 has two triangles, so 2 x 9
  // = 18 position values, and the face comes back as an IDispatch that must also answer to
  // IPostFace.
  ASSERT_EQ(m_tess->GetItemFaceTriangles(item.get(), 2, &positions, &normals, face.out(), &triangles), S_OK);
  EXPECT_EQ(triangles, 2);
  EXPECT_EQ(ArrayCount(positions), 18);
  ComPtr<IPostFace> asFace;
  ASSERT_TRUE(face);
  EXPECT_EQ(face->QueryInterface(IID_IPostFace, reinterpret_cast<void**>(asFace.out())), S_OK);
  VariantClear(&positions);
  VariantClear(&normals);
  EXPECT_EQ(m_tess->GetItemFaceCount(item.get(), &count, &tolerance), S_OK);
  EXPECT_EQ(count, 6);
  auto empty = ComPtr<IPostEntity>::attach(new CItem(nullptr));
  // An item without an entity is treated like a missing item: both give E_INVALIDARG. A missing
  // positions argument on a good item gives E_POINTER instead.
  EXPECT_EQ(m_tess->GetItemFaceCount(empty.get(), &count, &tolerance), E_INVALIDARG);
  EXPECT_EQ(m_tess->GetItemFaceTriangles(nullptr, 1, &positions, nullptr, nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(m_tess->GetItemFaceTriangles(item.get(), 1, nullptr, nullptr, nullptr, nullptr), E_POINTER);
}

TEST_F(PostTessellationTest, EdgeObjectsGivePolylinesAndBodyObjectsNone) {
  auto cylinder = ComPtr<IHostModelerBody>::attach(qvhost::CreateModelerBody(
      BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)), 0.5, 2.0).Shape(), 3.0));
  LONG edges = 0;
  ASSERT_EQ(cylinder->GetEdgeCount(&edges), S_OK);
  // GetEdges fills this list with pointers that each carry a reference; the loop gives them back
  // one by one.
  std::vector<IHostEdge*> list(static_cast<size_t>(edges), nullptr);
  ASSERT_EQ(cylinder->GetEdges(edges, list.data()), S_OK);
  bool straight = false;
  for (IHostEdge* edge : list) {
    ComPtr<IPostTessellation> tess = Hold(CPostTessellation::CreateForEdge(&m_component, edge));
    LONG points = 0;
    ASSERT_EQ(tess->TessellateEdge(&points), S_OK);
    VARIANT values;
    VariantInit(&values);
    LONG count = 0;
    ASSERT_EQ(tess->GetEdgePoints(&values, &count), S_OK);
    EXPECT_EQ(values.vt, VT_ARRAY | VT_R8);
    EXPECT_EQ(ArrayCount(values), 3 * count);
    // The points are copied out because VariantClear destroys the array they live in, and the
    // check for the seam comes after it.
    std::vector<double> p(static_cast<size_t>(3 * count));
    void* data = nullptr;
    SafeArrayAccessData(values.parray, &data);
    std::copy(static_cast<double*>(data), static_cast<double*>(data) + 3 * count, p.begin());
    SafeArrayUnaccessData(values.parray);
    VariantClear(&values);
    // The seam runs from z = 0 to z = 2.
    if (count == 2 && std::abs(std::abs(p[5] - p[2]) - 2.0) < 1e-12) straight = true;
    LONG faces = 0;
    // An object made for an edge has no bodies, so even the cylinder that owns the edge is unknown
    // to it.
    EXPECT_EQ(tess->GetBodyFaceCount(cylinder.get(), &faces, nullptr), S_FALSE);
    edge->Release();
  }
  EXPECT_TRUE(straight);
  LONG points = 5;
  // The other way round, an object made for bodies has no edge to tessellate.
  EXPECT_EQ(m_tess->TessellateEdge(&points), S_FALSE);
  VARIANT positions;
  VariantInit(&positions);
  EXPECT_EQ(m_tess->GetTriangles(&positions, nullptr), S_FALSE) << "the vertex count is 0 until TessellateBodies";
}

// An automation client reaches the face methods by name, passing the body
// as an object; an object that is not a body is a type mismatch and
// touches nothing.
TEST_F(PostTessellationTest, FaceMethodsTakeTheirBodyThroughAutomation) {
  ASSERT_EQ(qv::test::RegisterPostTypeLib(), S_OK);
  IDispatch* dispatch = m_tess.get();
  OLECHAR name[] = u"GetBodyFaceCount";
  LPOLESTR names[] = {name};
  DISPID id = -1;
  ASSERT_EQ(dispatch->GetIDsOfNames(IID_IUnknown, names, 1, 0, &id), S_OK);
  EXPECT_EQ(id, 16);

  LONG count = -1;
  double tolerance = 0.0;
  // The body is the method's first parameter and so stands in args[2]; the count is args[1] and
  // the tolerance args[0]. The array is not cleared afterwards, as the body pointer is borrowed
  // from m_box without a reference.
  VARIANT args[3]{};  // stored last first
  args[0].vt = VT_R8 | VT_BYREF;
  args[0].pdblVal = &tolerance;
  args[1].vt = VT_I4 | VT_BYREF;
  args[1].plVal = &count;
  // The body goes in as a plain IUnknown, so Invoke has to ask it for the interface the method
  // needs.
  args[2].vt = VT_UNKNOWN;
  args[2].punkVal = m_box.get();
  DISPPARAMS params{args, nullptr, 3, 0};
  ASSERT_EQ(dispatch->Invoke(id, IID_IUnknown, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(count, 6);
  EXPECT_GT(tolerance, 0.0);

  count = -1;
  // A live object of the wrong kind rather than null, so the refusal comes from the missing body
  // interface.
  args[2].punkVal = m_tess.get();  // not a body
  UINT bad = 99;
  EXPECT_EQ(dispatch->Invoke(id, IID_IUnknown, 0, DISPATCH_METHOD, &params, nullptr, nullptr, &bad),
            DISP_E_TYPEMISMATCH);
  // The index is a position in `args`, which is in reverse order: 2 means the first parameter. The
  // count staying at -1 shows that the method did not write to it.
  EXPECT_EQ(bad, 2u);
  EXPECT_EQ(count, -1);
}

}  // namespace
