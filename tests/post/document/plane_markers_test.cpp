// The document's construction aids: plane markers (add, arrow, offset,
// remove, remove all, with the host redraws they ask), the preview plane
// and its argument checks, the mesh lines read from an outside source
// (every way the source can fail leaves no lines), and the scene's drawing
// of them: mesh lines with depth testing, markers and the preview plane
// without, the preview not while an animation is attached.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "hostapi/IQVMeshLines.h"
#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "post/geometry/standin_model_fixture.h"
#include "post/render/COpenGL.h"
#include "post/render/gl_recorder.h"
#include "post/render/gl_view_fixture.h"

namespace {

using Vertices = std::vector<std::vector<double>>;

class PlaneMarkers : public qvtest::StandInModel {
 protected:
  int Redraws() const { return host_->redraw_count(); }
  HRESULT Add(const wchar_t* name, LONG kind, double offset, VARIANT_BOOL* done) {
    const qv::Bstr text(name);
    return doc_->AddPlaneMarker(text.get(), kind, offset, done);
  }
  HRESULT Arrow(const wchar_t* name, int16_t show, VARIANT_BOOL* done) {
    const qv::Bstr text(name);
    return doc_->ShowPlaneMarkerArrow(text.get(), show, done);
  }
  HRESULT Offset(const wchar_t* name, double offset, VARIANT_BOOL* done) {
    const qv::Bstr text(name);
    return doc_->SetPlaneMarkerOffset(text.get(), offset, done);
  }
  HRESULT Remove(const wchar_t* name) {
    const qv::Bstr text(name);
    return doc_->RemovePlaneMarker(text.get());
  }
  // Null for a name that is not in the map, which the removal test relies on.
  const CPlaneMarker* Marker(const wchar_t* name) { return doc_->m_planeMarkers.Lookup(name); }
};

TEST_F(PlaneMarkers, AddingAgainChangesTheAxisAndKeepsTheArrowSwitch) {
  VARIANT_BOOL done = 0;
  ASSERT_EQ(Add(L"A", 15, 0.02, &done), S_OK);
  EXPECT_EQ(done, 1);
  ASSERT_EQ(Arrow(L"A", 0, &done), S_OK);
  // Taken after the arrow change, so that only the second Add is counted.
  const int redraws = Redraws();
  // The same name with another kind updates the existing record: the normal moves from Y to Z and
  // the offset from 0.02 to 0, while the count stays 1.
  ASSERT_EQ(Add(L"A", 16, 0.0, &done), S_OK);
  EXPECT_EQ(Redraws(), redraws + 1);
  ASSERT_EQ(doc_->m_planeMarkers.GetCount(), 1u);
  const CPlaneMarker* m = Marker(L"A");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(std::vector<double>(m->normal, m->normal + 3), (std::vector<double>{0, 0, 1}));
  EXPECT_EQ(std::vector<double>(m->direction, m->direction + 3), (std::vector<double>{1, 0, 0}));
  EXPECT_EQ(std::vector<double>(m->origin, m->origin + 3), (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(m->offset, 0.0);
  EXPECT_EQ(m->arrowShown, 0) << "switched off in between, it stays off";
  // Compared exactly, because both sides hold the same float constants.
  EXPECT_EQ(std::vector<float>(m->colour, m->colour + 3), (std::vector<float>{0.5f, 0.6f, 0.2f}));
}

TEST_F(PlaneMarkers, EachAxisKindGivesItsNormalAndDirection) {
  struct Case {
    LONG kind;
    std::vector<double> normal, direction;
  };
  // Kinds 14, 15 and 16 stand for the X, Y and Z normals. The direction has to lie in the plane,
  // so it is Y for the X normal and X for the other two.
  const Case cases[] = {{14, {1, 0, 0}, {0, 1, 0}}, {15, {0, 1, 0}, {1, 0, 0}}, {16, {0, 0, 1}, {1, 0, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    VARIANT_BOOL done = 0;
    // The name is the same in each pass, so the second and third kinds also go through the update
    // of an existing marker.
    ASSERT_EQ(Add(L"M", c.kind, 0.5, &done), S_OK);
    const CPlaneMarker* m = Marker(L"M");
    EXPECT_EQ(std::vector<double>(m->normal, m->normal + 3), c.normal);
    EXPECT_EQ(std::vector<double>(m->direction, m->direction + 3), c.direction);
    EXPECT_EQ(m->offset, 0.5);
    // A new marker starts with its arrow shown.
    EXPECT_EQ(m->arrowShown, 1);
  }
}

TEST_F(PlaneMarkers, RefusedAdditionsChangeNothing) {
  struct Case {
    const char* what;
    const wchar_t* name;
    LONG kind;
    HRESULT expected;
  };
  // 13 and 17 are the neighbours of the accepted range 14 to 16, so an off-by-one in the range
  // check shows up here.
  const Case cases[] = {
      {"kind 13", L"A", 13, S_FALSE}, {"kind 17", L"A", 17, S_FALSE}, {"kind 0", L"A", 0, S_FALSE},
      {"empty name", L"", 15, S_FALSE},
  };
  const int redraws = Redraws();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Preset to a value the call does not produce, so that the 0 checked below must have been
    // written by it.
    VARIANT_BOOL done = 7;
    EXPECT_EQ(Add(c.name, c.kind, 1.0, &done), c.expected);
    EXPECT_EQ(done, 0);
  }
  // The missing result pointer is reported as E_POINTER, not with the S_FALSE that an empty name
  // gets.
  EXPECT_EQ(doc_->AddPlaneMarker(nullptr, 15, 0.0, nullptr), E_POINTER);
  EXPECT_TRUE(doc_->m_planeMarkers.IsEmpty());
  EXPECT_EQ(Redraws(), redraws);
}

TEST_F(PlaneMarkers, ArrowAndOffsetOfKnownUnknownAndEmptyNames) {
  VARIANT_BOOL done = 0;
  ASSERT_EQ(Add(L"A", 14, 0.1, &done), S_OK);
  // The baseline for the whole test: it must hold through all the refused calls and rise by two
  // only at the end.
  int redraws = Redraws();
  // Unknown name: S_OK with done 0 and no redraw.
  done = 7;
  EXPECT_EQ(Arrow(L"B", 0, &done), S_OK);
  EXPECT_EQ(done, 0);
  done = 7;
  EXPECT_EQ(Offset(L"B", 3.0, &done), S_OK);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(Redraws(), redraws);
  // Empty name: S_FALSE, done left as it was.
  done = 7;
  // Unlike Add, which sets done to 0 for an empty name, these two return before they touch it.
  EXPECT_EQ(Arrow(L"", 0, &done), S_FALSE);
  EXPECT_EQ(Offset(L"", 3.0, &done), S_FALSE);
  EXPECT_EQ(done, 7);
  EXPECT_EQ(Arrow(L"A", 0, nullptr), E_POINTER);
  EXPECT_EQ(Offset(L"A", 0.0, nullptr), E_POINTER);
  // Known name: changed, done 1, one redraw each.
  EXPECT_EQ(Arrow(L"A", -1, &done), S_OK);
  EXPECT_EQ(done, 1);
  // The int16_t -1 widens to -1 and not to 65535, so any non-zero switch value keeps its sign in
  // the wider field.
  EXPECT_EQ(Marker(L"A")->arrowShown, -1) << "the 16-bit value sign-extended";
  EXPECT_EQ(Offset(L"A", -2.5, &done), S_OK);
  EXPECT_EQ(Marker(L"A")->offset, -2.5);
  EXPECT_EQ(Marker(L"A")->normal[0], 1.0) << "the axis stays";
  // One redraw for the arrow and one for the offset; the unknown, empty and null calls above added
  // none.
  EXPECT_EQ(Redraws(), redraws + 2);
}

TEST_F(PlaneMarkers, RemovingOneAndAll) {
  VARIANT_BOOL done = 0;
  Add(L"A", 14, 0.0, &done);
  Add(L"B", 15, 0.0, &done);
  Add(L"C", 16, 0.0, &done);
  const int redraws = Redraws();
  // An empty name is refused with S_FALSE, whereas an unknown one counts as success with nothing
  // to do.
  EXPECT_EQ(Remove(L""), S_FALSE);
  EXPECT_EQ(Remove(L"X"), S_OK);
  EXPECT_EQ(Redraws(), redraws) << "nothing removed, no redraw";
  EXPECT_EQ(Remove(L"B"), S_OK);
  EXPECT_EQ(Redraws(), redraws + 1);
  EXPECT_EQ(Marker(L"B"), nullptr);
  EXPECT_EQ(doc_->RemoveAllPlaneMarkers(), S_OK);
  EXPECT_TRUE(doc_->m_planeMarkers.IsEmpty());
  EXPECT_EQ(Redraws(), redraws + 2) << "redrawn while the document holds its project";
  Add(L"A", 14, 0.0, &done);
  // The marker is added while the project is still set, so the second RemoveAllPlaneMarkers has
  // something to remove and only the missing project can suppress the redraw.
  doc_->SetProject(nullptr);
  // Counted anew here, so that a redraw caused by detaching the project would not be mistaken for
  // one by the removal.
  const int before = Redraws();
  EXPECT_EQ(doc_->RemoveAllPlaneMarkers(), S_OK);
  EXPECT_TRUE(doc_->m_planeMarkers.IsEmpty());
  EXPECT_EQ(Redraws(), before) << "no redraw without the project";
}

TEST_F(PlaneMarkers, TheDocumentsCloseTakesMarkersPreviewAndMeshLines) {
  VARIANT_BOOL done = 0;
  Add(L"A", 14, 0.0, &done);
  // The preview and the lists are filled directly, which keeps this test independent of the calls
  // that normally set them.
  doc_->m_cutPlanePreview = std::make_unique<TCutPlaneData>();
  doc_->m_planeLists.coordinates[0] = {1.0};
  doc_->m_planeLists.present[0] = true;
  const int redraws = Redraws();
  // Close must empty all three kinds of aid; for the mesh lines that means both the flag and the
  // coordinates.
  doc_->Close();
  EXPECT_TRUE(doc_->m_planeMarkers.IsEmpty());
  EXPECT_EQ(doc_->m_cutPlanePreview, nullptr);
  EXPECT_FALSE(doc_->m_planeLists.present[0]);
  EXPECT_TRUE(doc_->m_planeLists.coordinates[0].empty());
  EXPECT_EQ(Redraws(), redraws) << "the teardown asks for no redraw";
}

// --- the preview plane ---

// A one-dimensional array of `count` values of type `vt` (doubles or longs).
VARIANT Array(VARTYPE vt, std::vector<double> values) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ARRAY | vt;
  // The returned VARIANT owns this array, so whoever receives it has to call VariantClear once it
  // is done with.
  v.parray = SafeArrayCreateVector(vt, 0, static_cast<ULONG>(values.size()));
  void* data = nullptr;
  SafeArrayAccessData(v.parray, &data);
  for (size_t i = 0; i < values.size(); ++i) {
    // The elements differ in width, 8 bytes for a double and 4 for a LONG, so each type is written
    // through its own pointer. Fractions are cut off for LONG.
    if (vt == VT_R8) static_cast<double*>(data)[i] = values[i];
    else static_cast<LONG*>(data)[i] = static_cast<LONG>(values[i]);
  }
  SafeArrayUnaccessData(v.parray);
  return v;
}

// A 3x3 frame stored row by row: axis, middle row, normal.
const std::vector<double> kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

class PreviewPlane : public PlaneMarkers {
 protected:
  // Takes the VARIANTs by value, but the copies share the caller's arrays. Clearing them here
  // frees those arrays, so only temporaries or values that are not used again may be passed.
  HRESULT Set(VARIANT frame, VARIANT origin) {
    const HRESULT hr = doc_->SetCutPlanePreview(&frame, &origin);
    VariantClear(&frame);
    VariantClear(&origin);
    return hr;
  }
};

TEST_F(PreviewPlane, TheIdentityFrameGivesNormalZAxisXAndTheRecordIsReused) {
  const int redraws = Redraws();
  ASSERT_EQ(Set(Array(VT_R8, kIdentity), Array(VT_R8, {1, 2, 3})), S_OK);
  ASSERT_NE(doc_->m_cutPlanePreview, nullptr);
  // Kept to prove that the second call fills the same record and does not allocate a new one.
  const TCutPlaneData* first = doc_->m_cutPlanePreview.get();
  EXPECT_EQ(std::vector<double>(first->normal, first->normal + 3), (std::vector<double>{0, 0, 1}));
  EXPECT_EQ(std::vector<double>(first->axis, first->axis + 3), (std::vector<double>{1, 0, 0}));
  EXPECT_EQ(std::vector<double>(first->origin, first->origin + 3), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(first->offset, 0.0);
  // A preview always gets offset 0 and scale 1 from this call; the two arrays carry neither.
  EXPECT_EQ(first->scale, 1.0);
  EXPECT_EQ(Redraws(), redraws + 1);
  // Rows one and three are the axis and the normal; row two is not used.
  ASSERT_EQ(Set(Array(VT_R8, {0, 1, 0, 9, 9, 9, 1, 0, 0, 5}), Array(VT_R8, {4, 5, 6})), S_OK);
  // The frame just passed has ten numbers. A longer array is accepted: numbers 1 to 3 give the
  // axis (0,1,0), 7 to 9 the normal (1,0,0), and the tenth is ignored.
  EXPECT_EQ(doc_->m_cutPlanePreview.get(), first);
  EXPECT_EQ(std::vector<double>(first->normal, first->normal + 3), (std::vector<double>{1, 0, 0}));
  EXPECT_EQ(std::vector<double>(first->axis, first->axis + 3), (std::vector<double>{0, 1, 0}));
  // By reference is accepted too.
  VARIANT frame = Array(VT_R8, kIdentity), origin = Array(VT_R8, {7, 8, 9});
  VARIANT byRef;
  VariantInit(&byRef);
  // With VT_BYREF the VARIANT only points at the array pointer held by origin and owns nothing.
  // That is why origin is cleared below and byRef is not.
  byRef.vt = VT_ARRAY | VT_R8 | VT_BYREF;
  byRef.pparray = &origin.parray;
  EXPECT_EQ(doc_->SetCutPlanePreview(&frame, &byRef), S_OK);
  EXPECT_EQ(first->origin[2], 9.0);
  VariantClear(&frame);
  VariantClear(&origin);
  // Cleared without a redraw.
  const int before = Redraws();
  // Clearing frees the record, so the pointer in first must not be used after this call.
  EXPECT_EQ(doc_->ClearCutPlanePreview(), S_OK);
  EXPECT_EQ(doc_->m_cutPlanePreview, nullptr);
  EXPECT_EQ(Redraws(), before);
}

TEST_F(PreviewPlane, ArraysOfAnotherShapeOrValueAreRefusedWithThePreviewUnchanged) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  auto scalar = [] {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = 1.0;
    return v;
  };
  // Holds nine doubles like a valid frame, so only the number of dimensions can be the reason for
  // refusing it.
  auto matrix = [] {
    SAFEARRAYBOUND bounds[2] = {{3, 0}, {3, 0}};
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ARRAY | VT_R8;
    v.parray = SafeArrayCreate(VT_R8, 2, bounds);
    return v;
  };
  // The type announces an array although none is created, so the type check alone would let it
  // through.
  auto nullArray = [] {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ARRAY | VT_R8;
    return v;
  };
  struct Case {
    const char* what;
    VARIANT frame, origin;
  };
  const Case cases[] = {
      {"a frame of 8 doubles", Array(VT_R8, {1, 0, 0, 0, 1, 0, 0, 0}), Array(VT_R8, {1, 2, 3})},
      {"a frame of VT_I4", Array(VT_I4, kIdentity), Array(VT_R8, {1, 2, 3})},
      {"an origin of 2 doubles", Array(VT_R8, kIdentity), Array(VT_R8, {1, 2})},
      {"an origin of VT_I4", Array(VT_R8, kIdentity), Array(VT_I4, {1, 2, 3})},
      {"a two-dimensional frame", matrix(), Array(VT_R8, {1, 2, 3})},
      {"a frame that is no array", scalar(), Array(VT_R8, {1, 2, 3})},
      {"an array variant without an array", nullArray(), Array(VT_R8, {1, 2, 3})},
      {"a frame holding NaN", Array(VT_R8, {1, 0, 0, 0, 1, 0, 0, 0, nan}), Array(VT_R8, {1, 2, 3})},
      {"an origin holding infinity", Array(VT_R8, kIdentity), Array(VT_R8, {1, inf, 3})},
  };
  // No preview yet: none is made.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // These copies share their arrays with the table and are not cleared here, because the second
    // loop passes the same arrays again.
    VARIANT frame = c.frame, origin = c.origin;
    EXPECT_EQ(doc_->SetCutPlanePreview(&frame, &origin), E_INVALIDARG);
    EXPECT_EQ(doc_->m_cutPlanePreview, nullptr);
  }
  // A preview already shown keeps its values.
  ASSERT_EQ(Set(Array(VT_R8, kIdentity), Array(VT_R8, {1, 2, 3})), S_OK);
  const int redraws = Redraws();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VARIANT frame = c.frame, origin = c.origin;
    EXPECT_EQ(doc_->SetCutPlanePreview(&frame, &origin), E_INVALIDARG);
    // Row three of the identity gives normal[2] = 1, and the origin was {1, 2, 3}, so one value of
    // each array is enough to notice an overwrite.
    EXPECT_EQ(doc_->m_cutPlanePreview->normal[2], 1.0);
    EXPECT_EQ(doc_->m_cutPlanePreview->origin[1], 2.0);
    // The last use of the table's arrays, so they are freed here. The VARIANTs left in the table
    // point to freed memory from now on.
    VariantClear(&frame);
    VariantClear(&origin);
  }
  EXPECT_EQ(Redraws(), redraws);
  VARIANT any = Array(VT_R8, {1, 2, 3});
  // The same three-element array stands in for either argument, since the null pointer has to be
  // noticed before the other argument's length matters.
  EXPECT_EQ(doc_->SetCutPlanePreview(nullptr, &any), E_POINTER);
  EXPECT_EQ(doc_->SetCutPlanePreview(&any, nullptr), E_POINTER);
  VariantClear(&any);
}

// --- mesh lines from an outside source ---

// A collection of numbers that can fail as an outside one may: a count of
// its own choosing, a failing item, or an index VARIANT it spoils so that
// clearing it fails. Counts its references and reads.
class FakeNumbers final : public IQVNumberList {
 public:
  // The parameter hides the member and has been moved from by the time count is set, hence
  // this->values. This needs values to be declared before count, as members are initialised in the
  // order of their declaration.
  explicit FakeNumbers(std::vector<double> values) : values(std::move(values)), count(static_cast<LONG>(this->values.size())) {}
  std::vector<double> values;
  // Separate from the vector, so that a test can announce a number of items that the list does not
  // have.
  LONG count;
  // Items are numbered from 1, so the default 0 in this field and the next matches no index and
  // switches the failure off.
  LONG failingItem = 0;   // Item answers E_FAIL for this index
  LONG spoiledIndex = 0;  // Item leaves an invalid VARIANT type for this index
  int reads = 0;
  // Starts with the test's own reference, so 1 means that every other holder has let go.
  ULONG refs = 1;

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IDispatch && iid != IID_IQVNumberList) return E_NOINTERFACE;
    *out = static_cast<IQVNumberList*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  // Does not delete at zero, because the object is a member of FakeSource and lives as long as
  // that does.
  ULONG Release() override { return --refs; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
  HRESULT Item(VARIANT* index, double* value) override {
    // Counted before any check, so failed reads are included and a count of 0 proves that Item was
    // not called at all.
    ++reads;
    // The reader must pass a VT_I4 index from 1 to the number of values; 0 or another type is an
    // error.
    if (index->vt != VT_I4 || index->lVal < 1 || static_cast<size_t>(index->lVal) > values.size()) return E_INVALIDARG;
    if (index->lVal == failingItem) return E_FAIL;
    *value = values[static_cast<size_t>(index->lVal - 1)];
    // The value has been delivered and the call succeeds. Only the reader's later VariantClear of
    // its index fails, with DISP_E_BADVARTYPE for the invalid type.
    if (index->lVal == spoiledIndex) index->vt = 0x7FF;
    return S_OK;
  }
  HRESULT Count(LONG* out) override {
    *out = count;
    return S_OK;
  }
};

// Hands out three fake number lists and lets a test change the answer, the valid flag or the
// presence of the z list, each on its own.
class FakeSource final : public IQVMeshLineSource {
 public:
  // The lists differ in length and content, so a mix-up of the axes would be noticed.
  FakeSource() : x({0.1, 0.2}), y({0.5}), z({1, 2, 3}) {}
  FakeNumbers x, y, z;
  HRESULT answer = S_OK;
  VARIANT_BOOL valid = VARIANT_TRUE;
  bool missingZ = false;

  HRESULT QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IQVMeshLineSource) return E_NOINTERFACE;
    *out = static_cast<IQVMeshLineSource*>(this);
    return S_OK;
  }
  // Fixed counts are enough, because the source lives on the test's stack; only the references to
  // its lists are checked.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetMeshLines(IDispatch** px, IDispatch** py, IDispatch** pz, VARIANT_BOOL* pvalid) override {
    // Every list handed out carries a reference that the caller has to release. This holds even
    // when the answer is a failure or the lists are not valid, which is what makes a leak on those
    // paths visible.
    x.AddRef();
    y.AddRef();
    *px = &x;
    *py = &y;
    *pz = nullptr;
    if (!missingZ) {
      z.AddRef();
      *pz = &z;
    }
    *pvalid = valid;
    return answer;
  }
};

// An object that is no source of mesh lines.
class NotASource final : public IUnknown {
 public:
  // Refuses every interface, so the document cannot get the mesh-line interface from it.
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
};

// Feeds the fake sources to SetMeshLines and checks what the document keeps and that the source's
// lists are released.
class MeshLines : public PlaneMarkers {
 protected:
  // Looks at both the flag and the coordinates of each axis, so a list that was read but not
  // marked present still counts as left over.
  bool NoLines() const {
    const CDoc::SPlaneLists& lists = doc_->m_planeLists;
    for (int axis = 0; axis < 3; ++axis)
      if (lists.present[axis] || !lists.coordinates[axis].empty()) return false;
    return true;
  }
  void ExpectReleased(const FakeSource& source) {
    // Back at 1, the reference each list starts with, so all those handed out by GetMeshLines were
    // released.
    EXPECT_EQ(source.x.refs, 1u);
    EXPECT_EQ(source.y.refs, 1u);
    EXPECT_EQ(source.z.refs, 1u);
  }
};

TEST_F(MeshLines, ThreeListsAreTakenOverWithTheProjectsDomainBox) {
  FakeSource source;
  const int redraws = Redraws();
  ASSERT_EQ(doc_->SetMeshLines(&source), S_OK);
  const CDoc::SPlaneLists& lists = doc_->m_planeLists;
  EXPECT_EQ(lists.coordinates[0], (std::vector<double>{0.1, 0.2}));
  EXPECT_EQ(lists.coordinates[1], (std::vector<double>{0.5}));
  EXPECT_EQ(lists.coordinates[2], (std::vector<double>{1, 2, 3}));
  EXPECT_TRUE(lists.present[0] && lists.present[1] && lists.present[2]);
  double box[6];
  // The box stored with the domain properties must equal the one that GetDomainBox computes, so
  // taking the lines over also refreshes it.
  ASSERT_EQ(doc_->GetDomainBox(box), S_OK);
  const double* taken = doc_->GetDomainProperties().domainBox;
  EXPECT_EQ(std::vector<double>(taken, taken + 6), std::vector<double>(box, box + 6));
  EXPECT_EQ(Redraws(), redraws + 1);
  ExpectReleased(source);
  // Cleared with a redraw; a new project clears them too.
  ASSERT_EQ(doc_->SetMeshLines(&source), S_OK);
  EXPECT_EQ(doc_->ClearMeshLines(), S_OK);
  EXPECT_TRUE(NoLines());
  // Three since the start: the first set, the second set and the clear.
  EXPECT_EQ(Redraws(), redraws + 3);
  ASSERT_EQ(doc_->SetMeshLines(&source), S_OK);
  // The extra reference goes with the pointer given to SetProject and keeps the project alive if
  // the document drops the one it already holds. Even the same project set again clears the lines.
  host_->project()->AddRef();
  doc_->SetProject(host_->project());
  EXPECT_TRUE(NoLines());
}

TEST_F(MeshLines, EveryFailedReadLeavesNoLines) {
  struct Case {
    const char* what;
    // A plain function pointer is enough, since the lambdas in the table capture nothing.
    void (*spoil)(FakeSource&);
    HRESULT expected;
  };
  // All failures are answered with S_FALSE except the last, where the error from clearing the
  // index VARIANT is passed on. The cases strike at different stages, from the source's answer
  // over the counts to single items, so lines already read have to be dropped as well.
  const Case cases[] = {
      {"the source fails", [](FakeSource& s) { s.answer = E_FAIL; }, S_FALSE},
      {"the source answers S_FALSE", [](FakeSource& s) { s.answer = S_FALSE; }, S_FALSE},
      {"the lists are not valid", [](FakeSource& s) { s.valid = 0; }, S_FALSE},
      {"the z list is missing", [](FakeSource& s) { s.missingZ = true; }, S_FALSE},
      {"an empty x list", [](FakeSource& s) { s.x.values.clear(), s.x.count = 0; }, S_FALSE},
      {"an empty y list after x was read", [](FakeSource& s) { s.y.values.clear(), s.y.count = 0; }, S_FALSE},
      {"an empty z list", [](FakeSource& s) { s.z.values.clear(), s.z.count = 0; }, S_FALSE},
      {"a count of -1", [](FakeSource& s) { s.y.count = -1; }, S_FALSE},
      {"a count above a million", [](FakeSource& s) { s.z.count = 1000001; }, S_FALSE},
      {"an item that cannot be read", [](FakeSource& s) { s.x.failingItem = 2; }, S_FALSE},
      {"an index that cannot be cleared", [](FakeSource& s) { s.z.spoiledIndex = 2; }, DISP_E_BADVARTYPE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeSource good;
    // Valid lines are set first; otherwise NoLines would also hold if the failing call simply left
    // the document alone.
    ASSERT_EQ(doc_->SetMeshLines(&good), S_OK);
    FakeSource source;
    c.spoil(source);
    const int redraws = Redraws();
    EXPECT_EQ(doc_->SetMeshLines(&source), c.expected);
    EXPECT_TRUE(NoLines()) << "the old lines are gone and no new ones are kept";
    // The failing call asks for no redraw although the old lines have been removed.
    EXPECT_EQ(Redraws(), redraws);
    ExpectReleased(source);
  }
}

TEST_F(MeshLines, AnEmptyYListIsReadAfterX) {
  FakeSource source;
  source.y.values.clear();
  // Both the values and the count are emptied, as the count does not follow the vector.
  source.y.count = 0;
  EXPECT_EQ(doc_->SetMeshLines(&source), S_FALSE);
  // The x list has two values and each is read once. The empty y list then ends the reading, so z
  // is not touched.
  EXPECT_EQ(source.x.reads, 2) << "the x list was read";
  EXPECT_EQ(source.z.reads, 0);
  EXPECT_TRUE(NoLines());
}

TEST_F(MeshLines, CountsOutOfRangeAreNotReadAtAll) {
  // The values just outside the limits on either side: a negative count and one above a million.
  for (LONG count : {-1, 1000001}) {
    SCOPED_TRACE(count);
    FakeSource source;
    // Only the count is changed. The two values are still there and readable, so 0 reads proves
    // that the count was checked first.
    source.x.count = count;
    EXPECT_EQ(doc_->SetMeshLines(&source), S_FALSE);
    EXPECT_EQ(source.x.reads, 0);
  }
}

TEST_F(MeshLines, NullAndForeignSourcesAndTheColour) {
  FakeSource good;
  ASSERT_EQ(doc_->SetMeshLines(&good), S_OK);
  // A null source is an error, yet the lines set above are removed all the same.
  EXPECT_EQ(doc_->SetMeshLines(nullptr), E_POINTER);
  EXPECT_TRUE(NoLines()) << "the old lines go first";
  NotASource foreign;
  // An object without the mesh-line interface is treated like a source that fails: S_FALSE and not
  // an error code.
  EXPECT_EQ(doc_->SetMeshLines(&foreign), S_FALSE);
  // Points into the document, so the check after SetMeshLineColor sees the new values through the
  // same pointer.
  const float* colour = doc_->m_planeLists.colour;
  EXPECT_EQ(std::vector<float>(colour, colour + 3), (std::vector<float>{0, 0, 1})) << "blue in a new document";
  EXPECT_EQ(doc_->SetMeshLineColor(nullptr), E_POINTER);
  float rgb[3] = {1.0f, 0.5f, 0.25f};
  const int redraws = Redraws();
  EXPECT_EQ(doc_->SetMeshLineColor(rgb), S_OK);
  EXPECT_EQ(std::vector<float>(colour, colour + 3), (std::vector<float>{1.0f, 0.5f, 0.25f}));
  EXPECT_EQ(Redraws(), redraws + 1);
}

// --- the scene's drawing ---

class PlaneMarkerDrawing : public qvtest::GLViewTest {
 protected:
  void SetUp() override {
    GLViewTest::SetUp();
    Clear(0, 0, 0, 128, 48);
    view_->InitFontLists();
    // A size of 2 makes half the model size 1, so the expected corners are plain numbers.
    doc_->m_modelSize = 2.0;
  }
  void AddMarker(const wchar_t* name, LONG kind, double offset) {
    const qv::Bstr text(name);
    VARIANT_BOOL done = 0;
    ASSERT_EQ(doc_->AddPlaneMarker(text.get(), kind, offset, &done), S_OK);
  }
  // Picks the outlines out of the recorded calls: the first argument of glBegin is the primitive
  // type, and a plane's rectangle and its arrow are one line loop each.
  static std::vector<GLCall> Loops(const GLRecorder& r) {
    std::vector<GLCall> loops;
    for (const GLCall& c : r.Named("glBegin"))
      if (c.args[0] == GL_LINE_LOOP) loops.push_back(c);
    return loops;
  }
};

TEST_F(PlaneMarkerDrawing, AMarkerIsARectangleAcrossTheModelAndItsArrow) {
  AddMarker(L"A", 16, 0.5);
  {
    // The recorder sits in its own block, so it is gone before the second one below starts to
    // record.
    GLRecorder r;
    doc_->m_scene.DrawPlaneMarkers();
    EXPECT_EQ(Loops(r).size(), 2u) << "the outline and the arrow";
    const auto colours = r.Named("glColor3fv");
    // One colour call serves both the outline and the arrow.
    ASSERT_EQ(colours.size(), 1u);
    // Needs a tolerance, because the recorded value is 0.6f widened to double, which is not
    // exactly 0.6.
    EXPECT_NEAR(colours[0].args[1], 0.6, 1e-6);
    // The first loop: centre (0, 0, 0.5) +- the half model size along x
    // and +- 0.8 of it along the normal x direction (y).
    const Vertices v = r.Vertices();
    ASSERT_GE(v.size(), 4u);
    // Half the model size is 1, so the corners lie at x = +-1, y = +-0.8 and z = 0.5, the offset
    // along the Z normal. The absolute values make the check independent of the order of the
    // corners.
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_NEAR(std::fabs(v[i][0]), 1.0, 1e-12) << i;
      EXPECT_NEAR(std::fabs(v[i][1]), 0.8, 1e-12) << i;
      EXPECT_NEAR(v[i][2], 0.5, 1e-12) << i;
    }
  }
  const qv::Bstr name(L"A");
  VARIANT_BOOL done = 0;
  doc_->ShowPlaneMarkerArrow(name.get(), 0, &done);
  GLRecorder r;
  doc_->m_scene.DrawPlaneMarkers();
  EXPECT_EQ(Loops(r).size(), 1u) << "no arrow once it is switched off";
}

TEST_F(PlaneMarkerDrawing, ThePreviewIsDrawnOnlyWithoutAnAnimation) {
  {
    GLRecorder r;
    // Without a preview record nothing at all may reach OpenGL, not even a change of state.
    doc_->m_scene.DrawCutPlanePreview();
    EXPECT_TRUE(r.Calls().empty()) << "no preview plane";
  }
  doc_->m_cutPlanePreview = std::make_unique<TCutPlaneData>();
  TCutPlaneData& plane = *doc_->m_cutPlanePreview;
  // The normal is Z and the axis X, two directions at right angles, as a plane and its arrow need.
  plane.normal[2] = plane.axis[0] = 1.0;
  {
    GLRecorder r;
    doc_->m_scene.DrawCutPlanePreview();
    EXPECT_EQ(Loops(r).size(), 2u) << "outline and arrow, always";
    const auto colours = r.Named("glColor3fv");
    ASSERT_EQ(colours.size(), 1u);
    // Exact here, unlike in the marker test, because the expected values are float constants
    // widened to double in the same way.
    EXPECT_EQ(colours[0].args, (std::vector<double>{0.5f, 0.6f, 0.2f}));
  }
  // Any object that is not null will do, as the drawing is hidden by the mere presence of a
  // player.
  NotASource player;
  doc_->m_animationPlayer = &player;
  GLRecorder r;
  doc_->m_scene.DrawCutPlanePreview();
  EXPECT_TRUE(r.Calls().empty()) << "hidden while an animation is attached";
  // The player is a local object that ends with the test body, so it is detached before the
  // fixture's teardown could reach it through the document.
  doc_->m_animationPlayer = nullptr;
}

TEST_F(PlaneMarkerDrawing, TheSceneDrawsMeshLinesDepthTestedAndMarkersOverEverything) {
  CDoc::SPlaneLists& lists = doc_->m_planeLists;
  // One line per axis, so three outlines are expected in the first pass.
  for (int axis = 0; axis < 3; ++axis) {
    lists.coordinates[axis] = {0.25};
    lists.present[axis] = true;
  }
  AddMarker(L"A", 14, 0.0);
  doc_->m_cutPlanePreview = std::make_unique<TCutPlaneData>();
  doc_->m_cutPlanePreview->normal[0] = doc_->m_cutPlanePreview->axis[1] = 1.0;
  GLRecorder r;
  // Draws the whole scene, because the order of the passes and the depth state between them are
  // under test, not a single draw method.
  doc_->m_scene.DrawScene(view_.get());
  const std::vector<GLCall>& calls = r.Calls();
  // The first glDisable(GL_DEPTH_TEST) of the scene separates the passes.
  size_t depthOff = calls.size();
  // The loop ends at the first match, since depthOff then no longer equals the number of calls.
  for (size_t i = 0; i < calls.size() && depthOff == calls.size(); ++i)
    if (calls[i].name == "glDisable" && calls[i].args[0] == GL_DEPTH_TEST) depthOff = i;
  // Without this check, a scene that never switches depth testing off would count every outline as
  // drawn before the switch.
  ASSERT_LT(depthOff, calls.size());
  int loopsBefore = 0, loopsAfter = 0;
  for (size_t i = 0; i < calls.size(); ++i)
    if (calls[i].name == "glBegin" && calls[i].args[0] == GL_LINE_LOOP) (i < depthOff ? loopsBefore : loopsAfter)++;
  EXPECT_EQ(loopsBefore, 3) << "one outline per mesh line, with depth testing";
  // Two loops for the marker and two for the preview, all after depth testing was switched off, so
  // the model cannot hide them.
  EXPECT_EQ(loopsAfter, 4) << "marker and preview: outline and arrow each";
  // Mesh lines in the mesh-line colour: blue.
  bool blue = false;
  // Only calls before the switch are searched, so the colour must have been set in the mesh lines'
  // own pass.
  for (size_t i = 0; i < depthOff; ++i)
    blue = blue || (calls[i].name == "glColor3fv" && calls[i].args == std::vector<double>{0, 0, 1});
  EXPECT_TRUE(blue);
}

}  // namespace
