// The post type library module (libQVPostTLB.so of the bin folder): every
// feature interface is described under its IID, each method's name gives
// its slot number as DISPID, and a call by DISPID reaches that very method
// of the interface with its arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/typelib.h"
#include "platform/com/variant.h"
#include "post/register_post_typelib.h"
#include "postapi/IQVPostFeature.h"
#include "postapi/IQVPostIsosurfacePlot.h"
#include "postapi/IQVPostMeshPlot.h"
#include "postapi/IQVPostRefPlot.h"
#include "postapi/post_typelib.h"

namespace {

// Records the last method called and the in argument it was given.
struct SRecord {
  // Overwritten by every recording call. The other fields keep their last value, so a test should
  // look only at the one that belongs to the method just called.
  std::string method;
  std::wstring text;
  LONG number = 0;
  VARIANT_BOOL flag = 0;
};

// Builds an override with a single parameter called value, which the Field statement may use. The
// recorded text is made from the same token as the method name, so the two cannot drift apart.
#define QV_RECORD(Name, Type, Field)                  \
  HRESULT Name(Type value) override {                 \
    record.method = #Name;                            \
    Field;                                            \
    return S_OK;                                      \
  }
#define QV_TEXT_IN(Name) QV_RECORD(Name, BSTR, record.text = qv::bstr_to_wstring(value))
#define QV_FLAG_IN(Name) QV_RECORD(Name, VARIANT_BOOL, record.flag = value)
// An out method writes a null pointer or zero through its argument, so the caller must pass a real
// slot. Text, number and flag of the record stay as they were.
#define QV_OUT(Name, Type) QV_RECORD(Name, Type*, *value = {})

// Level A over the interface I of the object's main pointer.
template <class I>
class CRecordingPlot : public I {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // The recorders live on the stack of a test. The counts are fixed numbers and Release deletes
  // nothing, so references left over or given back too often have no effect.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  // The object's own Invoke refuses. A call that succeeds through the type info must therefore
  // have gone straight to the method's slot and not through this function.
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

  // The slots are set by the interface I, not by the order of these lines, so reordering them
  // changes nothing. A method added to level A needs a line here and a row in kLevelA.
  QV_OUT(GetDocument, IPostDoc*)
  QV_OUT(GetName, BSTR)
  QV_TEXT_IN(PutName)
  QV_OUT(GetIdentifier, BSTR)
  QV_TEXT_IN(PutIdentifier)
  QV_OUT(GetKind, LONG)
  QV_OUT(GetUserFlag, VARIANT_BOOL)
  QV_FLAG_IN(PutUserFlag)
  QV_OUT(GetTitle, BSTR)
  QV_TEXT_IN(PutTitle)
  QV_OUT(GetCoordSysName, BSTR)
  QV_TEXT_IN(PutCoordSysName)
  QV_OUT(GetCoordSysId, BSTR)
  QV_TEXT_IN(PutCoordSysId)
  QV_OUT(GetUseSWGeometry, VARIANT_BOOL)
  QV_FLAG_IN(PutUseSWGeometry)
  QV_OUT(GetShowBoundaryLayer, VARIANT_BOOL)
  QV_FLAG_IN(PutShowBoundaryLayer)
  QV_OUT(GetInterpolateResults, VARIANT_BOOL)
  QV_FLAG_IN(PutInterpolateResults)
  QV_OUT(GetHidden, VARIANT_BOOL)
  QV_FLAG_IN(PutHidden)

  SRecord record;
};

// Adds level B to the recorder. Methods with an in and an out argument do not fit the
// one-parameter macros and go through Text and Number instead.
class CRecordingRefPlot final : public CRecordingPlot<IQVPostRefPlot> {
 public:
  HRESULT GetReferenceByName(BSTR name, IUnknown** out) override { return Text("GetReferenceByName", name, out); }
  HRESULT GetReference(LONG index, IUnknown** out) override { return Number("GetReference", index, out); }
  HRESULT RemoveReferenceByName(BSTR name, VARIANT_BOOL* out) override {
    return Text("RemoveReferenceByName", name, out);
  }
  HRESULT RemoveReference(LONG index, VARIANT_BOOL* out) override { return Number("RemoveReference", index, out); }
  QV_OUT(get_ReferenceNames, IUnknown*)
  QV_OUT(get_FirstReferenceType, LONG)
  QV_OUT(get_FirstReference, IUnknown*)
  QV_OUT(get_ReferenceCount, LONG)
  HRESULT RemoveAllReferences() override {
    record.method = "RemoveAllReferences";
    return S_OK;
  }

 private:
  // Shared body of the methods that take a name: it records the method and the text and clears the
  // out argument, whose type T follows from the call.
  template <class T>
  HRESULT Text(const char* name, BSTR text, T* out) {
    record.method = name;
    record.text = qv::bstr_to_wstring(text);
    *out = T{};
    return S_OK;
  }
  // The same for methods that take an index.
  template <class T>
  HRESULT Number(const char* name, LONG number, T* out) {
    record.method = name;
    record.number = number;
    *out = T{};
    return S_OK;
  }
};

// The feature interface does not contain level A, so it needs its own recorder with the IUnknown
// and IDispatch methods repeated.
class CRecordingFeature final : public IQVPostFeature {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT GetReferences(VARIANT* out) override {
    record.method = "GetReferences";
    VariantInit(out);
    // A failure code on purpose distinct from the S_OK of the other methods: ExpectMethods checks
    // that it comes back unchanged as the result of Invoke.
    return E_FAIL;
  }
  SRecord record;
};

// A method of the interfaces: its name, DISPID and parameters, one letter
// each: S text, L number, V flag in; s text, l number, v flag, u IUnknown,
// d IPostDoc, x VARIANT out.
struct SMethod {
  const char* name;
  DISPID id;
  const char* params;
};

// The numbers are zero-based slots. IUnknown takes 0 to 2 and IDispatch 3 to 6, so the first
// method of an interface has 7. The 22 rows here run from 7 to 28.
const SMethod kLevelA[] = {
    {"GetDocument", 7, "d"},
    {"GetName", 8, "s"},
    {"PutName", 9, "S"},
    {"GetIdentifier", 10, "s"},
    {"PutIdentifier", 11, "S"},
    {"GetKind", 12, "l"},
    {"GetUserFlag", 13, "v"},
    {"PutUserFlag", 14, "V"},
    {"GetTitle", 15, "s"},
    {"PutTitle", 16, "S"},
    {"GetCoordSysName", 17, "s"},
    {"PutCoordSysName", 18, "S"},
    {"GetCoordSysId", 19, "s"},
    {"PutCoordSysId", 20, "S"},
    {"GetUseSWGeometry", 21, "v"},
    {"PutUseSWGeometry", 22, "V"},
    {"GetShowBoundaryLayer", 23, "v"},
    {"PutShowBoundaryLayer", 24, "V"},
    {"GetInterpolateResults", 25, "v"},
    {"PutInterpolateResults", 26, "V"},
    {"GetHidden", 27, "v"},
    {"PutHidden", 28, "V"},
};
// Level B follows level A without a gap: 7 + 22 = 29 is its first slot and 37 its last.
const SMethod kLevelB[] = {
    {"GetReferenceByName", 29, "Su"},
    {"GetReference", 30, "Lu"},
    {"RemoveReferenceByName", 31, "Sv"},
    {"RemoveReference", 32, "Lv"},
    {"get_ReferenceNames", 33, "u"},
    {"get_FirstReferenceType", 34, "l"},
    {"get_FirstReference", 35, "u"},
    {"get_ReferenceCount", 36, "l"},
    {"RemoveAllReferences", 37, ""},
};
// This interface has no level A before its method, so its numbering starts at 7 again and shares
// that number with GetDocument.
const SMethod kFeature[] = {{"GetReferences", 7, "x"}};

// The arguments of one call, with the out slots they point to.
class CCall {
 public:
  // The by-reference arguments and params_ point into this object, so it has to stay where it is
  // until the call is over. A copy would still point into the first object.
  explicit CCall(const char* params) : text_(L"Plot 7") {
    for (const char* p = params; *p != 0; ++p) v_.push_back(Argument(*p));
    // DISPPARAMS holds the arguments last first. For "Su" the out slot is at index 0 and the text
    // at index 1.
    std::reverse(v_.begin(), v_.end());
    // The address of the array is taken only after the last push_back, because growth may move it.
    // Without parameters the pointer is null and the count 0.
    params_ = {v_.empty() ? nullptr : v_.data(), nullptr, static_cast<UINT>(v_.size()), 0};
  }
  DISPPARAMS* params() { return &params_; }

 private:
  VARIANT Argument(char kind) {
    VARIANT x;
    VariantInit(&x);
    switch (kind) {
      // The VARIANT borrows the string from text_, which stays the owner. It must not be cleared
      // through the argument.
      case 'S': x.vt = VT_BSTR; x.bstrVal = text_.get(); break;
      case 'L': x.vt = VT_I4; x.lVal = 41; break;
      case 'V': x.vt = VT_BOOL; x.boolVal = VARIANT_TRUE; break;
      case 's': x.vt = VT_BSTR | VT_BYREF; x.pbstrVal = &bstr_; break;
      case 'l': x.vt = VT_I4 | VT_BYREF; x.plVal = &long_; break;
      case 'v': x.vt = VT_BOOL | VT_BYREF; x.pboolVal = &bool_; break;
      case 'u': x.vt = VT_UNKNOWN | VT_BYREF; x.byref = &unknown_; break;
      // The slot holds an IPostDoc pointer but travels as VT_DISPATCH, which fits because IPostDoc
      // derives from IDispatch.
      case 'd': x.vt = VT_DISPATCH | VT_BYREF; x.byref = &doc_; break;
      case 'x': x.vt = VT_VARIANT | VT_BYREF; x.pvarVal = &variant_; break;
    }
    return x;
  }
  qv::Bstr text_;
  BSTR bstr_ = nullptr;
  LONG long_ = 0;
  VARIANT_BOOL bool_ = 0;
  IUnknown* unknown_ = nullptr;
  IPostDoc* doc_ = nullptr;
  VARIANT variant_{};
  std::vector<VARIANT> v_;
  DISPPARAMS params_{};
};

class PostTypeLibTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // LoadRegTypeLib finds the library by its registration, so registering has to come first.
    ASSERT_EQ(qv::test::RegisterPostTypeLib(), S_OK);
    ASSERT_EQ(LoadRegTypeLib(LIBID_QVPostLib, kQVPostLibMajor, kQVPostLibMinor, 0, &library_), S_OK);
  }
  void TearDown() override {
    // TearDown also runs when an ASSERT in SetUp has failed, and then library_ may still be null.
    if (library_ != nullptr) library_->Release();
  }
  // The caller owns the reference returned and has to release it. On failure the result is null,
  // which is why the tests assert on it before use.
  ITypeInfo* Info(const IID& iid) {
    ITypeInfo* info = nullptr;
    EXPECT_EQ(library_->GetTypeInfoOfGuid(iid, &info), S_OK);
    return info;
  }
  // Every method by name and by DISPID; `record` is what the instance saw.
  void ExpectMethods(ITypeInfo* info, void* instance, const SRecord& record, std::span<const SMethod> all) {
    for (const SMethod& m : all) {
      SCOPED_TRACE(m.name);
      // Widens the name character by character, which is enough for these plain ASCII names.
      // GetIDsOfNames wants a writable pointer, hence the local copy.
      std::u16string name(m.name, m.name + std::char_traits<char>::length(m.name));
      LPOLESTR names[] = {name.data()};
      MEMBERID id = 0;
      EXPECT_EQ(info->GetIDsOfNames(names, 1, &id), S_OK);
      EXPECT_EQ(id, m.id);
      CCall call(m.params);
      // The call uses the number from the table and not the one just looked up, so a wrong name
      // lookup cannot hide a wrong slot.
      EXPECT_EQ(info->Invoke(instance, m.id, DISPATCH_METHOD, call.params(), nullptr, nullptr, nullptr),
                m.name == std::string("GetReferences") ? E_FAIL : S_OK);
      // record is a reference to the instance's own record, so it shows the call just made.
      EXPECT_EQ(record.method, m.name);
      // Only the first letter matters because an in argument always comes first in these tables.
      // For a method without parameters it is the terminating zero and no branch applies.
      if (m.params[0] == 'S') {
        EXPECT_EQ(record.text, L"Plot 7");
      } else if (m.params[0] == 'L') {
        EXPECT_EQ(record.number, 41);
      } else if (m.params[0] == 'V') {
        EXPECT_EQ(record.flag, VARIANT_TRUE);
      }
    }
  }
  // DISPIDs and names of other levels are foreign.
  void ExpectForeign(ITypeInfo* info, void* instance, std::span<const SMethod> foreign) {
    for (const SMethod& m : foreign) {
      SCOPED_TRACE(m.name);
      std::u16string name(m.name, m.name + std::char_traits<char>::length(m.name));
      LPOLESTR names[] = {name.data()};
      MEMBERID id = 0;
      EXPECT_EQ(info->GetIDsOfNames(names, 1, &id), DISP_E_UNKNOWNNAME);
      CCall call(m.params);
      // The arguments are well formed for the foreign method, so the refusal must come from the
      // unknown DISPID and not from a wrong argument count.
      EXPECT_EQ(info->Invoke(instance, m.id, DISPATCH_METHOD, call.params(), nullptr, nullptr, nullptr),
                DISP_E_MEMBERNOTFOUND);
    }
  }
  ITypeLib* library_ = nullptr;
};

TEST_F(PostTypeLibTest, TheLibraryIsTheRegisteredOne) {
  GUID libid{};
  // minor starts at 9 so that the 0 expected below can only come from GetLibId.
  WORD major = 0, minor = 9;
  EXPECT_EQ(library_->GetLibId(&libid, &major, &minor), S_OK);
  EXPECT_EQ(libid, LIBID_QVPostLib);
  EXPECT_EQ(major, 1);
  EXPECT_EQ(minor, 0);
  for (const IID* iid : {&IID_IQVPostFeature, &IID_IQVPostPlot, &IID_IQVPostRefPlot, &IID_IQVPostMeshPlot,
                         &IID_IQVPostIsosurfacePlot}) {
    ITypeInfo* info = Info(*iid);
    ASSERT_NE(info, nullptr);
    GUID got{};
    EXPECT_EQ(info->GetGuid(&got), S_OK);
    EXPECT_EQ(got, *iid);
    info->Release();
  }
}

TEST_F(PostTypeLibTest, LevelAOnEveryInterfaceThatHasIt) {
  CRecordingPlot<IQVPostPlot> plot;
  CRecordingPlot<IQVPostMeshPlot> mesh;
  CRecordingPlot<IQVPostIsosurfacePlot> isosurfaces;
  struct SCase {
    const IID* iid;
    // Invoke reads this address as the interface itself. It must be cast to that interface before
    // it becomes void, since no adjustment is possible afterwards.
    void* instance;
    const SRecord* record;
  };
  for (const SCase& c : {SCase{&IID_IQVPostPlot, static_cast<IQVPostPlot*>(&plot), &plot.record},
                         SCase{&IID_IQVPostMeshPlot, static_cast<IQVPostMeshPlot*>(&mesh), &mesh.record},
                         SCase{&IID_IQVPostIsosurfacePlot, static_cast<IQVPostIsosurfacePlot*>(&isosurfaces),
                               &isosurfaces.record}}) {
    ITypeInfo* info = Info(*c.iid);
    ASSERT_NE(info, nullptr);
    ExpectMethods(info, c.instance, *c.record, kLevelA);
    // Level B numbers start right after level A, so this also shows that these three interfaces
    // end at slot 28.
    ExpectForeign(info, c.instance, kLevelB);
    info->Release();
  }
}

TEST_F(PostTypeLibTest, TheReferencePlotHasLevelAThenLevelB) {
  CRecordingRefPlot plot;
  ITypeInfo* info = Info(IID_IQVPostRefPlot);
  ASSERT_NE(info, nullptr);
  void* instance = static_cast<IQVPostRefPlot*>(&plot);
  ExpectMethods(info, instance, plot.record, kLevelA);
  ExpectMethods(info, instance, plot.record, kLevelB);
  // 38 is the first number after RemoveAllReferences at 37, and the name belongs to another
  // interface.
  const SMethod past[] = {{"GetReferences", 38, "x"}};
  ExpectForeign(info, instance, past);
  info->Release();
}

TEST_F(PostTypeLibTest, ThePrimaryInterface) {
  CRecordingFeature feature;
  ITypeInfo* info = Info(IID_IQVPostFeature);
  ASSERT_NE(info, nullptr);
  ExpectMethods(info, static_cast<IQVPostFeature*>(&feature), feature.record, kFeature);
  // Takes one row, GetName with 8. GetDocument would not do, because its 7 is the valid number of
  // GetReferences here.
  ExpectForeign(info, &feature, std::span(kLevelA).subspan(1, 1));
  info->Release();
}

TEST_F(PostTypeLibTest, AnOutArgumentLeftOffComesBackAsTheResult) {
  CRecordingPlot<IQVPostMeshPlot> mesh;
  ITypeInfo* info = Info(IID_IQVPostMeshPlot);
  ASSERT_NE(info, nullptr);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VARIANT result;
  VariantInit(&result);
  // 12 is GetKind, whose only parameter is the out value. With no argument given, Invoke has to
  // supply the slot itself and pass the value back in result.
  EXPECT_EQ(info->Invoke(static_cast<IQVPostMeshPlot*>(&mesh), 12, DISPATCH_METHOD, &none, &result, nullptr,
                         nullptr),
            S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(mesh.record.method, "GetKind");
  // result still holds the LONG of the first call. That type owns nothing, so it can be reused
  // without being cleared.
  EXPECT_EQ(info->Invoke(static_cast<IQVPostMeshPlot*>(&mesh), 7, DISPATCH_METHOD, &none, &result, nullptr,
                         nullptr),
            S_OK);
  EXPECT_EQ(result.vt, VT_DISPATCH);  // IPostDoc is a dual interface
  EXPECT_EQ(result.pdispVal, nullptr);
  info->Release();
}

}  // namespace
