// The host-geometry wrappers over the stand-in host's modeler: bodies live
// or restored from a stream, faces by owner and number, rectangles, frames
// and surfaces, and the calls through the post type library.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <gp_Ax2.hxx>

#include "host/cad/host_app.h"
#include "host/cad/host_modeler.h"
#include "platform/com/safearray.h"
#include "platform/win/prompt.h"
#include "post/core/App.h"
#include "post/register_post_typelib.h"
#include "post/tasks/CPostBody.h"
#include "post/tasks/CPostFace.h"
#include "post/tasks/CPostSurface.h"
#include "post/tasks/HostGeometryCalls.h"
#include "postapi/IPostSurface.h"

namespace {

using qv::ComPtr;

// The returned body arrives with a reference that attach takes over without adding another. The
// box runs from the origin to (dx, dy, dz), so its corners and volume are known exactly: Box(1, 2,
// 3) has volume 6, the number the clone and restore tests compare with.
ComPtr<IHostModelerBody> Box(double dx, double dy, double dz) {
  return ComPtr<IHostModelerBody>::attach(
      qvhost::CreateModelerBody(BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), gp_Pnt(dx, dy, dz)).Shape(), 1.0));
}

// Radius 0.5 and height 1 on the z axis, starting at the origin: one cylindrical face between two
// planar ends. The base at z = 0 makes a height on the side equal to z, which the surface test
// depends on.
ComPtr<IHostModelerBody> Cylinder() {
  return ComPtr<IHostModelerBody>::attach(qvhost::CreateModelerBody(
      BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)), 0.5, 1.0).Shape(), 1.0));
}

// A wrapper around `body`, held through IPostBody.
ComPtr<IPostBody> Wrap(IHostModelerBody* body, IStream* stream = nullptr) {
  // The new wrapper is attached, not copied, so `post` holds the reference that came with it. Both
  // `body` and `stream` may be null; with neither, the wrapper has no body and no place to restore
  // one from.
  CPostBody* wrapper = CPostBody::CreateFrom(body, stream, L"Body", false);
  ComPtr<IPostBody> post = ComPtr<IPostBody>::attach(wrapper);
  return post;
}

// A function that returns a value cannot use the fatal ASSERT macros, so a failed conversion is
// only recorded and `out` is returned as it stands. Check the size before indexing into the
// result.
std::vector<double> Doubles(const VARIANT& v) {
  std::vector<double> out;
  EXPECT_TRUE(postgeom::VariantToDoubles(v, &out));
  return out;
}

// Keeps a VARIANT valid before a call writes to it and clears it at the end of the scope, also
// when an ASSERT leaves the test early. Clearing destroys the array inside and releases the
// interface pointers it holds.
struct SVariant {
  VARIANT v;
  SVariant() { VariantInit(&v); }
  ~SVariant() { VariantClear(&v); }
};

// Unpacks the face array into typed pointers in array order, so element i is face number i + 1. An
// element that is null or not an IPostFace stays in the list as a null pointer, which keeps the
// size equal to that of the array. Anything but an array of IDispatch gives an empty list.
std::vector<ComPtr<IPostFace>> FacesOf(IPostBody* body) {
  SVariant faces;
  EXPECT_EQ(body->GetFaces(&faces.v), S_OK);
  std::vector<ComPtr<IPostFace>> out;
  if (V_VT(&faces.v) != (VT_ARRAY | VT_DISPATCH)) return out;
  // Stays -1 if the bound cannot be read, so the loop below does not run. Six faces give an upper
  // bound of 5.
  LONG hi = -1;
  SafeArrayGetUBound(V_ARRAY(&faces.v), 1, &hi);
  for (LONG i = 0; i <= hi; ++i) {
    IDispatch* dispatch = nullptr;
    SafeArrayGetElement(V_ARRAY(&faces.v), &i, &dispatch);
    ComPtr<IPostFace> face;
    if (dispatch) dispatch->QueryInterface(IID_IPostFace, reinterpret_cast<void**>(face.out()));
    // SafeArrayGetElement adds a reference for the caller and QueryInterface adds its own, so the
    // first one is given back here.
    if (dispatch) dispatch->Release();
    out.push_back(face);
  }
  return out;
}

std::vector<double> BoxOf(IPostFace* face) {
  SVariant box;
  EXPECT_EQ(face->GetFaceArray6(&box.v), S_OK);
  return Doubles(box.v);
}

// The stand-in host application attached to the module for the test.
class PostBodyTest : public ::testing::Test {
 protected:
  // theApp keeps a plain pointer, so m_app has to hold the host application for the length of the
  // test. The earlier pointer is saved for TearDown. The prompt log is emptied because tests check
  // how many messages they caused.
  void SetUp() override {
    m_app = qv::host::HostApp::create();
    m_saved = theApp.m_hostApp;
    theApp.m_hostApp = m_app.get();
    qv::prompt_clear_log();
  }
  void TearDown() override {
    // The module gets its earlier pointer back before the application is destroyed, so theApp does
    // not point at a destroyed host.
    theApp.m_hostApp = m_saved;
    m_app->destroy();
  }

  // A stream holding some bytes and then a stored body; its position.
  ComPtr<IStream> StoredBody(IHostModelerBody* body, uint64_t* position) {
    // The four leading bytes put the body at offset 4 instead of 0, so a restore that ignored the
    // stored position would start reading at "lead" and fail. The stream is returned standing just
    // after the body, and tests take that point as the place it must return to.
    ComPtr<IStream> stream;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.out()), S_OK);
    const char lead[5] = "lead";
    ULONG done = 0;
    stream->Write(lead, 4, &done);
    *position = 4;
    ComPtr<IHostModeler> modeler = ComPtr<IHostModeler>::attach(postgeom::HostModeler());
    EXPECT_EQ(postgeom::SaveHostBody(modeler.get(), stream.get(), body), S_OK);
    return stream;
  }
  static uint64_t Position(IStream* stream) {
    // A move of zero from the current place reports the position without changing it.
    LARGE_INTEGER zero{};
    ULARGE_INTEGER at{};
    stream->Seek(zero, STREAM_SEEK_CUR, &at);
    return at.QuadPart;
  }

  ComPtr<qv::host::HostApp> m_app;
  IHostApp* m_saved = nullptr;
};

TEST_F(PostBodyTest, FacesComeAsDispatchArrayInTheHostsOrder) {
  auto box = Box(1, 2, 3);
  ComPtr<IPostBody> body = Wrap(box.get());
  std::vector<ComPtr<IPostFace>> faces = FacesOf(body.get());
  ASSERT_EQ(faces.size(), 6u);
  // The host's own enumeration is walked in step with the wrappers, so a difference in order shows
  // up as a different box. The boxes are compared without a tolerance.
  ComPtr<IHostFaceEnum> list;
  ASSERT_EQ(box->EnumFaces(list.out()), S_OK);
  for (const auto& face : faces) {
    ASSERT_TRUE(face);
    IHostModelerFace* host = nullptr;
    ULONG fetched = 0;
    ASSERT_EQ(list->Next(1, &host, &fetched), S_OK);
    double expected[6];
    host->GetFaceBox(expected);
    host->Release();
    EXPECT_EQ(BoxOf(face.get()), std::vector<double>(expected, expected + 6));
  }
  // The entity is the host body, reached through IDispatch.
  ComPtr<IDispatch> entity;
  ASSERT_EQ(body->GetEntity(entity.out()), S_OK);
  ASSERT_TRUE(entity);
  EXPECT_TRUE(entity.as<IHostModelerBody>());
  // A wrapper with no body.
  ComPtr<IPostBody> empty = Wrap(nullptr);
  SVariant none;
  // Without a body the methods differ: GetFaces fails and leaves the VARIANT empty, while
  // GetEntity succeeds and gives a null pointer. A caller of GetEntity therefore has to test the
  // pointer, not just the result code.
  EXPECT_EQ(empty->GetFaces(&none.v), kPostNoHostObject);
  EXPECT_EQ(V_VT(&none.v), VT_EMPTY);
  EXPECT_EQ(empty->GetEntity(entity.out()), S_OK);
  EXPECT_FALSE(entity);
  EXPECT_EQ(empty->GetFaces(nullptr), E_POINTER);
}

TEST_F(PostBodyTest, CloneCopiesTheBodyAndAnswersSFalseWithoutOne) {
  auto box = Box(1, 2, 3);
  ComPtr<IPostBody> body = Wrap(box.get());
  ComPtr<IPostBody> copy;
  ASSERT_EQ(body->Clone(copy.out()), S_OK);
  ASSERT_TRUE(copy);
  ComPtr<IDispatch> a, b;
  body->GetEntity(a.out());
  copy->GetEntity(b.out());
  // Both sides are asked for the same interface, so different pointers mean that the clone has a
  // host body of its own.
  EXPECT_NE(a.as<IHostModelerBody>().get(), b.as<IHostModelerBody>().get());
  double values[kHostMassPropertyCount];
  ASSERT_EQ(b.as<IHostModelerBody>()->GetMassProperties(1.0, values), S_OK);
  // 1 x 2 x 3 = 6, so the copy has kept the size of the original.
  EXPECT_NEAR(values[3], 6.0, 1e-12);
  LONG kind = -1;
  EXPECT_EQ(copy->GetBodyLong(&kind), S_OK);
  EXPECT_EQ(kind, kHostBodySolid);

  ComPtr<IPostBody> empty = Wrap(nullptr);
  EXPECT_EQ(empty->Clone(copy.out()), S_FALSE);
  EXPECT_FALSE(copy);
  EXPECT_EQ(empty->GetBodyLong(&kind), kPostNoHostObject);
}

TEST_F(PostBodyTest, StoredBodyIsRestoredOnFirstUseAndTheStreamStaysPut) {
  auto box = Box(1, 2, 3);
  uint64_t position = 0;
  ComPtr<IStream> stream = StoredBody(box.get(), &position);
  // Taken after the body was written. Every restore below has to seek back to offset 4, read, and
  // leave the stream here again.
  const uint64_t end = Position(stream.get());
  using Use = HRESULT (*)(IPostBody*);
  // Each entry is a method that may be the first to need the body. The lambdas capture nothing, so
  // they convert to plain function pointers.
  const Use uses[] = {
      [](IPostBody* b) {
        ComPtr<IDispatch> e;
        return b->GetEntity(e.out());
      },
      [](IPostBody* b) {
        ComPtr<IPostBody> c;
        return b->Clone(c.out());
      },
      [](IPostBody* b) {
        SVariant f;
        return b->GetFaces(&f.v);
      },
  };
  for (Use use : uses) {
    // A fresh wrapper for each entry, since an earlier one would already hold its restored body.
    // The raw pointer stays usable because `body` holds the object until the end of the pass.
    CPostBody* wrapper = CPostBody::CreateFrom(nullptr, stream.get(), L"Stored", false);
    wrapper->SetStoredPosition(position);
    ComPtr<IPostBody> body = ComPtr<IPostBody>::attach(wrapper);
    EXPECT_EQ(use(body.get()), S_OK);
    EXPECT_EQ(Position(stream.get()), end);
    ASSERT_TRUE(wrapper->GetBody());
    double values[kHostMassPropertyCount];
    ASSERT_EQ(wrapper->GetBody()->GetMassProperties(1.0, values), S_OK);
    EXPECT_NEAR(values[3], 6.0, 1e-12);
  }
  // Three successful restores must not have shown any message.
  EXPECT_TRUE(qv::prompt_log().empty());
}

TEST_F(PostBodyTest, FailedRestoreShowsTheMessageEachTime) {
  auto box = Box(1, 2, 3);
  uint64_t position = 0;
  ComPtr<IStream> stream = StoredBody(box.get(), &position);
  CPostBody* wrapper = CPostBody::CreateFrom(nullptr, stream.get(), L"Stored", false);
  wrapper->SetStoredPosition(position + 1);  // inside the stored body: no body reads back
  ComPtr<IPostBody> body = ComPtr<IPostBody>::attach(wrapper);
  const uint64_t end = Position(stream.get());
  // A failure is not remembered: the second call tries the restore again and shows the message
  // again, hence two log entries.
  EXPECT_EQ(wrapper->GetBody(), nullptr);
  EXPECT_EQ(wrapper->GetBody(), nullptr);
  // The position is put back on the failing path too.
  EXPECT_EQ(Position(stream.get()), end);
  const auto log = qv::prompt_log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].text, L"Error cannot serialize body");
}

TEST_F(PostBodyTest, FaceByOwnerAndNumberIsFoundAgainAfterTheBodyChanges) {
  auto first = Box(1, 2, 3);
  auto second = Box(4, 5, 6);
  // The raw pointer is needed for SetBody and SetFace, which are called on the class; `held` keeps
  // the object alive meanwhile.
  CPostBody* owner = CPostBody::CreateFrom(first.get(), nullptr, L"Owner", false);
  ComPtr<IPostBody> held = ComPtr<IPostBody>::attach(owner);
  std::vector<ComPtr<IPostFace>> direct = FacesOf(held.get());
  ASSERT_EQ(direct.size(), 6u);

  // Face numbers start at 1. For a box 1 and 6 are the ends of the range, and 0 and 7 lie just
  // outside it.
  struct SCase {
    int32_t number;
    bool found;
  } cases[] = {{3, true}, {1, true}, {6, true}, {0, false}, {7, false}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.number);
    CPostFace* wrapper = CPostFace::Create();
    ComPtr<IPostFace> face;
    wrapper->QueryInterface(IID_IPostFace, reinterpret_cast<void**>(face.out()));
    // With a null face the wrapper has only the owner and the number to go by, so it has to find
    // the face itself when it is asked for data.
    wrapper->SetFace(nullptr, owner, c.number);
    SVariant box;
    if (!c.found) {
      EXPECT_EQ(face->GetFaceArray6(&box.v), kPostNoHostObject);
      continue;
    }
    // The number counts from 1 and the vector from 0: face 3 is compared with direct[2].
    EXPECT_EQ(BoxOf(face.get()), BoxOf(direct[static_cast<size_t>(c.number - 1)].get()));
    // The owner's body is replaced: the face is looked up again in the new body.
    owner->SetBody(second.get(), nullptr);
    // The list is read again through the same owner, which now holds the 4 x 5 x 6 box. The face
    // wrapper was not told of the change, so it matches only if it does not keep to the face it
    // found before.
    std::vector<ComPtr<IPostFace>> now = FacesOf(held.get());
    EXPECT_EQ(BoxOf(face.get()), BoxOf(now[static_cast<size_t>(c.number - 1)].get()));
    // The next case compares with `direct`, which describes the first body, so that body has to be
    // back in place.
    owner->SetBody(first.get(), nullptr);
  }
}

TEST_F(PostBodyTest, IndexComesFromTheSourceOnlyWhenFound) {
  CPostFace* wrapper = CPostFace::Create();
  ComPtr<IPostFace> face;
  wrapper->QueryInterface(IID_IPostFace, reinterpret_cast<void**>(face.out()));
  // A value no source below produces, which shows that S_FALSE leaves the output alone.
  LONG index = 77;
  EXPECT_EQ(face->GetIndex(&index), S_FALSE);
  EXPECT_EQ(index, 77);
  // The source succeeds but reports nothing found. GetIndex must go by the found flag, not by S_OK
  // alone, and must not pass on the 5.
  wrapper->SetIndexFrom([](int32_t, int16_t* found, int32_t* value) {
    *found = 0;
    *value = 5;
    return S_OK;
  }, 9);
  EXPECT_EQ(face->GetIndex(&index), S_FALSE);
  wrapper->SetIndexFrom([](int32_t key, int16_t* found, int32_t* value) {
    *found = 1;
    *value = key * 2;
    return S_OK;
  }, 9);
  // The key given to SetIndexFrom reaches the source: 9 x 2 = 18.
  EXPECT_EQ(face->GetIndex(&index), S_OK);
  EXPECT_EQ(index, 18);
  EXPECT_EQ(face->GetIndex(nullptr), E_POINTER);
}

// The first face of `body` whose outward normal is `normal`.
ComPtr<IPostFace> FaceWithNormal(IPostBody* body, double nx, double ny, double nz) {
  // Faces for which GetNormal does not answer S_OK are passed over. The three absolute differences
  // must add up to less than 1e-9, so the normal given has to be of unit length. No match gives a
  // null pointer, which callers have to check.
  for (const auto& face : FacesOf(body)) {
    ComPtr<IDispatch> entity;
    face->GetEntity(entity.out());
    double n[3];
    if (entity.as<IHostModelerFace>()->GetNormal(n) != S_OK) continue;
    if (std::abs(n[0] - nx) + std::abs(n[1] - ny) + std::abs(n[2] - nz) < 1e-9) return face;
  }
  return {};
}

TEST_F(PostBodyTest, RectangleGivesItsSidesTheLongDirectionAndItsFrame) {
  // The top face is 2 along x and 5 along y. Unequal sides make the long one unambiguous: w must
  // be 5, h must be 2, and the direction must follow y.
  auto box = Box(2, 5, 1);
  ComPtr<IPostBody> body = Wrap(box.get());
  ComPtr<IPostFace> top = FaceWithNormal(body.get(), 0, 0, 1);
  ASSERT_TRUE(top);
  double w = 0, h = 0, dx = 0, dy = 0, dz = 0;
  // Starts at neither 0 nor 1, so both answers are seen to be written. A yes is 1 here, not
  // VARIANT_TRUE, which is -1; callers should test for nonzero.
  VARIANT_BOOL flag = -1;
  SVariant matrix;
  ASSERT_EQ(top->IsRectangle(&w, &h, &dx, &dy, &dz, &matrix.v, &flag), S_OK);
  EXPECT_EQ(flag, 1);
  EXPECT_NEAR(w, 5.0, 1e-12);
  EXPECT_NEAR(h, 2.0, 1e-12);
  // The long side may be reported in either sense, so only the size of the component is checked.
  EXPECT_NEAR(std::abs(dy), 1.0, 1e-12);
  EXPECT_NEAR(dx, 0.0, 1e-12);
  // The 16 values are four rows of four: the x axis starts at 0, the z axis at 8 and the origin at
  // 12. Index 14 is therefore the origin's z, which is 1 on the top of this box.
  std::vector<double> m = Doubles(matrix.v);
  ASSERT_EQ(m.size(), 16u);
  EXPECT_NEAR(std::abs(m[1]), 1.0, 1e-12);  // x axis along the long side
  EXPECT_NEAR(m[10], 1.0, 1e-12);           // z axis along the outward normal
  EXPECT_NEAR(m[14], 1.0, 1e-12);           // the origin lies on the face
  EXPECT_EQ(m[15], 1.0);
}

TEST_F(PostBodyTest, FacesThatAreNoRectangleLeaveTheOutputsUntouched) {
  auto cylinder = Cylinder();
  auto lShape = Box(2, 2, 1);
  {
    TopoDS_Shape shape;
    ASSERT_TRUE(qvhost::ModelerBodyShapeOf(lShape.get(), &shape));
    // The cutting box covers x and y from 1 to 3 and reaches past the plate both above and below,
    // so it removes the corner through the full height without faces that coincide with the
    // plate's top or bottom. The top is left as an L with six edges.
    auto corner = ComPtr<IHostModelerBody>::attach(
        qvhost::CreateModelerBody(BRepPrimAPI_MakeBox(gp_Pnt(1, 1, -1), gp_Pnt(3, 3, 2)).Shape(), 1.0));
    LONG error = 0;
    ComPtr<IHostBodyEnum> pieces;
    ASSERT_EQ(lShape->Operations(kHostBooleanSubtract, corner.get(), &error, pieces.out()), S_OK);
    IHostModelerBody* piece = nullptr;
    ULONG fetched = 0;
    ASSERT_EQ(pieces->Next(1, &piece, &fetched), S_OK);
    // Next hands over a reference, which attach takes. From here on lShape is the cut piece
    // instead of the whole plate.
    lShape = ComPtr<IHostModelerBody>::attach(piece);
  }
  ComPtr<IPostBody> round = Wrap(cylinder.get());
  ComPtr<IPostBody> ell = Wrap(lShape.get());
  struct SCase {
    const char* name;
    ComPtr<IPostFace> face;
  } cases[] = {
      {"cylindrical side", {}},
      {"plane face with a circular edge", FaceWithNormal(round.get(), 0, 0, 1)},
      {"six-edge plane face", FaceWithNormal(ell.get(), 0, 0, 1)},
  };
  // The cylindrical side has no single normal to search for, so it is picked by its surface kind.
  for (const auto& face : FacesOf(round.get())) {
    ComPtr<IPostSurface> surface;
    LONG kind = 0;
    // The order of the conditions matters: `surface` is used only after GetSurface has succeeded.
    if (face->GetSurface(surface.out()) == S_OK && surface->GetSurfaceLong15(&kind) == S_OK &&
        kind == kHostSurfaceCylinder)
      cases[0].face = face;
  }
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.face);
    // The -1 values show which outputs were written. A face that is no rectangle is not an error:
    // the call returns S_OK with flag 0 and leaves the sizes alone, so a caller must read the flag
    // before anything else.
    double w = -1, h = -1, dx = -1, dy = -1, dz = -1;
    VARIANT_BOOL flag = -1;
    SVariant matrix;
    EXPECT_EQ(c.face->IsRectangle(&w, &h, &dx, &dy, &dz, &matrix.v, &flag), S_OK);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);
    EXPECT_EQ(dx, -1);
    EXPECT_EQ(V_VT(&matrix.v), VT_EMPTY);
  }
  double w, h, dx, dy, dz;
  VARIANT_BOOL flag = -1;
  // A missing matrix argument is refused, yet the flag is still set to 0, so it can be read after
  // a failure as well.
  EXPECT_EQ(cases[1].face->IsRectangle(&w, &h, &dx, &dy, &dz, nullptr, &flag), E_POINTER);
  EXPECT_EQ(flag, 0);
}

TEST_F(PostBodyTest, FacePointDataCentroidAndFrame) {
  auto box = Box(2, 4, 6);
  ComPtr<IPostBody> body = Wrap(box.get());
  ComPtr<IPostFace> side = FaceWithNormal(body.get(), 1, 0, 0);
  ASSERT_TRUE(side);
  SVariant point;
  // The face lies in the plane x = 2, so the point (5, 1, 2) lands on (2, 1, 2).
  ASSERT_EQ(side->GetPointData(5, 1, 2, &point.v), S_OK);
  std::vector<double> p = Doubles(point.v);
  ASSERT_EQ(p.size(), 6u);
  EXPECT_NEAR(p[0], 2.0, 1e-12);
  EXPECT_NEAR(p[1], 1.0, 1e-12);
  EXPECT_NEAR(p[2], 2.0, 1e-12);
  EXPECT_EQ(p[5], 0.0);

  double in[] = {5, 1, 2, 9, 9, 9, 7};  // two whole points and a stray value
  SVariant points, many;
  // Seven values make two whole points, and the odd one is dropped. The result has 10 values, five
  // for each point, where the single call above gives six; the second point therefore starts at
  // index 5.
  ASSERT_EQ(postgeom::DoublesToVariant(in, 7, &points.v), S_OK);
  ASSERT_EQ(side->GetPointDataMany(points.v, &many.v), S_OK);
  std::vector<double> m = Doubles(many.v);
  ASSERT_EQ(m.size(), 10u);
  // The point (9, 9, 9) lands on (2, 4, 6), a corner of the face. The answer is held to the face's
  // edges and not just projected onto its endless plane, which would give (2, 9, 9).
  EXPECT_NEAR(m[5], 2.0, 1e-12);
  EXPECT_NEAR(m[6], 4.0, 1e-12);
  EXPECT_NEAR(m[7], 6.0, 1e-12);

  double x = 0, y = 0, z = 0;
  // The centre of the whole body, not of the face: half of 2, 4 and 6.
  ASSERT_EQ(side->GetBodyCentroid(&x, &y, &z), S_OK);
  EXPECT_NEAR(x, 1.0, 1e-12);
  EXPECT_NEAR(y, 2.0, 1e-12);
  EXPECT_NEAR(z, 3.0, 1e-12);

  SVariant frame;
  VARIANT_BOOL ok = 0;
  ASSERT_EQ(side->GetCoordinateSystem(0, &frame.v, &ok), S_OK);
  EXPECT_EQ(ok, 1);
  std::vector<double> f = Doubles(frame.v);
  ASSERT_EQ(f.size(), 16u);
  EXPECT_NEAR(f[8], 1.0, 1e-12);   // z along +x, the outward normal
  // The origin is the middle of the face, (2, 2, 3): x is that of the plane, and y and z are half
  // of 4 and 6.
  EXPECT_NEAR(f[12], 2.0, 1e-12);  // origin on the face
  EXPECT_NEAR(f[13], 2.0, 1e-12);
  EXPECT_NEAR(f[14], 3.0, 1e-12);

  ComPtr<IPostBody> owner;
  ASSERT_EQ(side->GetBody(owner.out()), S_OK);
  // The body is checked by its face count only; the test does not require it to be the wrapper it
  // started from.
  EXPECT_EQ(FacesOf(owner.get()).size(), 6u);
}

TEST_F(PostBodyTest, SurfaceEvaluatesOneOrManyPoints) {
  auto cylinder = Cylinder();
  ComPtr<IPostBody> body = Wrap(cylinder.get());
  ComPtr<IPostSurface> round;
  for (const auto& face : FacesOf(body.get())) {
    ComPtr<IPostSurface> surface;
    LONG kind = 0;
    ASSERT_EQ(face->GetSurface(surface.out()), S_OK);
    ASSERT_EQ(surface->GetSurfaceLong15(&kind), S_OK);
    if (kind == kHostSurfacePlane) {
      SVariant plane;
      EXPECT_EQ(surface->GetSurfaceArray6(&plane.v), S_OK);
      EXPECT_EQ(Doubles(plane.v).size(), 6u);
      // Fixes the number behind the constant, which is what a caller receives through
      // GetSurfaceLong15.
      EXPECT_EQ(kind, 4001);
    } else {
      // Two of the three faces are planes, so the side is the one that ends up here.
      round = surface;
    }
  }
  ASSERT_TRUE(round);
  // The sizes follow 3 x (nu + 1) x (nv + 1) + 3. For 1 and 1 that is 3 x 4 + 3 = 15, and for 2
  // and 2 it is 3 x 9 + 3 = 30.
  struct SCase {
    LONG nu, nv;
    size_t values;
  } cases[] = {{0, 0, 6}, {1, 0, 9}, {1, 1, 15}, {2, 2, 30}};
  for (const SCase& c : cases) {
    SVariant values;
    ASSERT_EQ(round->Evaluate(0.0, 0.5, c.nu, c.nv, &values.v), S_OK);
    EXPECT_EQ(Doubles(values.v).size(), c.values);
  }
  SVariant cyl;
  ASSERT_EQ(round->GetSurfaceArray7(&cyl.v), S_OK);
  EXPECT_NEAR(Doubles(cyl.v)[6], 0.5, 1e-12);
  double a = 0, b = 0;
  // The point lies on the side at height 0.25, and the second parameter is that height.
  ASSERT_EQ(round->GetParameters(0.5, 0.0, 0.25, &a, &b), S_OK);
  EXPECT_NEAR(b, 0.25, 1e-12);

  double uv[] = {0.0, 0.5, 1.0, 0.25, 3.0};
  SVariant pairs, points, codes;
  ASSERT_EQ(postgeom::DoublesToVariant(uv, 5, &pairs.v), S_OK);
  // Five values make two pairs, (0, 0.5) and (1, 0.25), and the 3.0 is left over. Orders 1 and 0
  // give nine values for each pair, 18 in all. Indices 2 and 11 are the z of the two points and
  // equal their second parameters.
  ASSERT_EQ(round->EvaluateMany(pairs.v, 1, 0, &points.v, &codes.v), S_OK);
  std::vector<double> all = Doubles(points.v);
  ASSERT_EQ(all.size(), 18u);
  EXPECT_NEAR(all[2], 0.5, 1e-12);
  EXPECT_NEAR(all[11], 0.25, 1e-12);
  ASSERT_EQ(V_VT(&codes.v), VT_ARRAY | VT_I4);
  LONG hi = -1;
  SafeArrayGetUBound(V_ARRAY(&codes.v), 1, &hi);
  // An upper bound of 1 means two codes, one for each whole pair.
  EXPECT_EQ(hi, 1);
  EXPECT_EQ(round->Reserved19(pairs.v, pairs.v), S_OK);

  IPostSurface* none = nullptr;
  EXPECT_EQ(CPostSurface::Create(nullptr, IID_IPostSurface, reinterpret_cast<void**>(&none)), E_POINTER);
}

// The automation clients' way in: names and DISPIDs of the type library.
TEST_F(PostBodyTest, DispatchReachesTheWrappersThroughThePostTypeLibrary) {
  // Registration comes first because the name lookups below are answered from the type library.
  ASSERT_EQ(S_OK, qv::test::RegisterPostTypeLib());
  auto box = Box(1, 2, 3);
  ComPtr<IPostBody> body = Wrap(box.get());
  // LPOLESTR is not const although the name is only read, hence the cast.
  LPOLESTR name = const_cast<LPOLESTR>(u"GetFaces");
  DISPID id = 0;
  ASSERT_EQ(body->GetIDsOfNames(GUID_NULL, &name, 1, 0, &id), S_OK);
  EXPECT_EQ(id, 10);
  SVariant faces;
  // This VARIANT only points at faces.v and owns nothing, so it is not cleared. The array written
  // through it is freed by `faces`.
  VARIANT arg;
  VariantInit(&arg);
  V_VT(&arg) = VT_VARIANT | VT_BYREF;
  arg.pvarVal = &faces.v;
  DISPPARAMS params{&arg, nullptr, 1, 0};
  ASSERT_EQ(body->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(V_VT(&faces.v), VT_ARRAY | VT_DISPATCH);

  std::vector<ComPtr<IPostFace>> list = FacesOf(body.get());
  LPOLESTR rect = const_cast<LPOLESTR>(u"IsRectangle");
  ASSERT_EQ(list[0]->GetIDsOfNames(GUID_NULL, &rect, 1, 0, &id), S_OK);
  EXPECT_EQ(id, 18);
  ComPtr<IPostSurface> surface;
  ASSERT_EQ(list[0]->GetSurface(surface.out()), S_OK);
  LPOLESTR many = const_cast<LPOLESTR>(u"EvaluateMany");
  ASSERT_EQ(surface->GetIDsOfNames(GUID_NULL, &many, 1, 0, &id), S_OK);
  // The same number as IsRectangle above. DISPIDs belong to one interface, so an id must not be
  // carried over to another wrapper.
  EXPECT_EQ(id, 18);
  // Every wrapper answers its base, IDispatch and IUnknown with one pointer.
  ComPtr<IPostEntity> entity = body.as<IPostEntity>();
  ComPtr<IDispatch> dispatch = body.as<IDispatch>();
  // As void* the plain addresses are compared. With typed pointers the compiler would first
  // convert one to the other's base, which could hide an offset between them.
  EXPECT_EQ(static_cast<void*>(entity.get()), static_cast<void*>(body.get()));
  EXPECT_EQ(static_cast<void*>(dispatch.get()), static_cast<void*>(body.get()));
}

}  // namespace
