// Type libraries: the process-wide registry (registration, loading the
// module, versions, bad modules) and the table-driven type information
// (names, calls by DISPID, foreign calls that must touch nothing).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/typelib.h"
#include "platform/com/variant.h"
#include "platform/win/dynlib.h"
#include "platform/win/wtext.h"
#include "platform/typelib_module/test_interface.h"

namespace {

// Exercises type libraries on two levels. TypeInfoTest builds a CTableTypeInfo from the shared
// entry table and calls a CTestPlot through it by DISPID, with no registry involved.
// TypeLibRegistryTest registers real module files, loads them by LIBID and version, and uses the
// descriptions they hand out. The plot records its calls, arguments and references, which is how a
// test sees whether a call arrived, arrived in the right order, or was refused before it reached
// the object. Registrations last for the whole process, so the second fixture removes them after
// each test.
const std::wstring kModule = qv::from_utf8(QV_PROBE_BIN_DIR "/libqvtesttlb.so");
const std::wstring kOtherModule = qv::from_utf8(QV_PROBE_BIN_DIR "/libqvtesttlb_other.so");
const std::wstring kNoExport = qv::from_utf8(QV_PROBE_BIN_DIR "/libqvprobe.so");

// The test object: records its state and how often a method ran.
class CTestPlot final : public ITestPlot {
 public:
  // The IUnknown and IDispatch parts are stubs. The tests go through the type information's
  // Invoke, which calls the methods from slot 7 on directly.
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ++refs; }
  // Only counts and never deletes, since each plot is a fixture member or a local variable.
  ULONG Release() override { return --refs; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

  HRESULT GetOwner(IUnknown** out) override {
    // Counted before the null check, so that a call that ends in E_POINTER still shows as having
    // reached the object.
    ++calls;
    if (out == nullptr) return E_POINTER;
    *out = this;
    // The reference is for the caller, who has to release it.
    AddRef();
    return S_OK;
  }
  HRESULT GetName(BSTR* out) override {
    ++calls;
    if (out == nullptr) return E_POINTER;
    *out = qv::bstr_from_wstring(name);
    return S_OK;
  }
  HRESULT PutName(BSTR text) override {
    ++calls;
    // Keeps its own copy of the text; the BSTR stays with the caller.
    name = qv::bstr_to_wstring(text);
    return S_OK;
  }
  HRESULT GetHidden(VARIANT_BOOL* out) override {
    ++calls;
    if (out == nullptr) return E_POINTER;
    *out = hidden;
    return S_OK;
  }
  HRESULT PutHidden(VARIANT_BOOL value) override {
    ++calls;
    hidden = value;
    return S_OK;
  }
  HRESULT Configure(LONG o, VARIANT_BOOL f, BSTR t) override {
    ++calls;
    order = o;
    flag = f;
    title = qv::bstr_to_wstring(t);
    return S_OK;
  }
  HRESULT GetSelf(ITestPlot** out) override {
    ++calls;
    *out = this;
    AddRef();
    return S_OK;
  }
  HRESULT Answer(LONG code) override {
    ++calls;
    // Hands the number back as the result, so a test can choose what a method answers.
    return static_cast<HRESULT>(code);
  }

  // Starts at 1 for the owner, so a test that gives back each reference ends at 1 again.
  ULONG refs = 1;
  int calls = 0;
  std::wstring name = L"Mesh 1";
  VARIANT_BOOL hidden = 0;
  LONG order = 0;
  VARIANT_BOOL flag = 0;
  std::wstring title;
};

VARIANT Long(LONG v) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_I4;
  x.lVal = v;
  return x;
}
VARIANT Bool(VARIANT_BOOL v) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_BOOL;
  x.boolVal = v;
  return x;
}
// Borrows the string without copying it. A VARIANT made here must not be cleared, or the string
// would be freed while its owner still holds it.
VARIANT Text(BSTR v) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_BSTR;
  x.bstrVal = v;
  return x;
}
// Carries the address of the caller's variable, which must outlive the call. The flag is added to
// the plain type: VT_I4 is 3 and VT_BYREF 0x4000, giving 0x4003.
VARIANT ByRef(VARTYPE vt, void* p) {
  VARIANT x;
  VariantInit(&x);
  x.vt = static_cast<VARTYPE>(vt | VT_BYREF);
  x.byref = p;
  return x;
}

// Arguments in the method's order; DISPPARAMS holds them last first.
struct SArgs {
  // Copies the list backwards: order, flag, title becomes title, flag, order, so index 0 holds the
  // last argument.
  explicit SArgs(std::vector<VARIANT> in_order) : v(in_order.rbegin(), in_order.rend()) {
    // params points into v, so v must not be resized and the object must not be copied while
    // params is in use.
    params = {v.empty() ? nullptr : v.data(), nullptr, static_cast<UINT>(v.size()), 0};
  }
  std::vector<VARIANT> v;
  DISPPARAMS params{};
};

constexpr auto kEntries = TestPlotEntries();

class TypeInfoTest : public ::testing::Test {
 protected:
  // Takes the arguments in reading order and lets SArgs turn them round. Invoke receives the
  // object as an untyped pointer, so the cast to ITestPlot makes sure it is the address of that
  // interface.
  HRESULT Call(DISPID id, std::vector<VARIANT> args, VARIANT* result = nullptr, WORD flags = DISPATCH_METHOD) {
    SArgs a(std::move(args));
    return info_.Invoke(static_cast<ITestPlot*>(&plot_), id, flags, &a.params, result, nullptr, &badArg_);
  }
  qv::CTableTypeInfo info_{IID_ITestPlot, kEntries};
  CTestPlot plot_;
  // 99 is no possible index here, so it shows whether Invoke wrote a position.
  UINT badArg_ = 99;
};

TEST_F(TypeInfoTest, NamesGiveTheirDispidsWithoutRegardToCase) {
  std::u16string a = u"getname", b = u"PUTNAME", c = u"Configure";
  LPOLESTR names[] = {a.data(), b.data(), c.data()};
  MEMBERID ids[3] = {0, 0, 0};
  EXPECT_EQ(info_.GetIDsOfNames(names, 3, ids), S_OK);
  EXPECT_EQ(ids[0], 8);
  EXPECT_EQ(ids[1], 9);
  EXPECT_EQ(ids[2], 12);
}

TEST_F(TypeInfoTest, NamesStopAtTheFirstUnknownName) {
  std::u16string a = u"GetName", b = u"GetNam", c = u"PutName";
  LPOLESTR names[] = {a.data(), b.data(), c.data()};
  MEMBERID ids[3] = {0, 0, 0};
  // The first name keeps its DISPID, 8. The unknown second one ends the search, and the rest are
  // filled with DISPID_UNKNOWN.
  EXPECT_EQ(info_.GetIDsOfNames(names, 3, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], 8);
  EXPECT_EQ(ids[1], DISPID_UNKNOWN);
  EXPECT_EQ(ids[2], DISPID_UNKNOWN);  // known, but not looked up
  EXPECT_EQ(info_.GetIDsOfNames(nullptr, 1, ids), E_POINTER);
}

TEST_F(TypeInfoTest, PutNameAndGetNameByDispid) {
  qv::Bstr text(L"Cut Plot 2");
  EXPECT_EQ(Call(9, {Text(text.get())}), S_OK);
  EXPECT_EQ(plot_.name, L"Cut Plot 2");

  // GetName with its out argument given ...
  BSTR out = nullptr;
  EXPECT_EQ(Call(8, {ByRef(VT_BSTR, &out)}), S_OK);
  EXPECT_EQ(qv::bstr_to_wstring(out), L"Cut Plot 2");
  // GetName made a new string, and it belongs to the caller.
  SysFreeString(out);
  // ... and left off, so that the result carries it.
  VARIANT result = Long(7);
  // The result began as the number 7, so a text type afterwards proves that Invoke replaced it.
  EXPECT_EQ(Call(8, {}, &result), S_OK);
  ASSERT_EQ(result.vt, VT_BSTR);
  EXPECT_EQ(qv::bstr_to_wstring(result.bstrVal), L"Cut Plot 2");
  VariantClear(&result);
}

TEST_F(TypeInfoTest, ArgumentsArriveInTheMethodsOrder) {
  qv::Bstr title(L"Pressure");
  EXPECT_EQ(Call(12, {Long(3), Bool(VARIANT_TRUE), Text(title.get())}), S_OK);
  EXPECT_EQ(plot_.order, 3);
  EXPECT_EQ(plot_.flag, VARIANT_TRUE);
  EXPECT_EQ(plot_.title, L"Pressure");
  // In arguments also by reference.
  LONG order = 5;
  VARIANT_BOOL flag = 0;
  BSTR text = title.get();
  // Order 5 and flag 0 differ from the 3 and VARIANT_TRUE of the first call, so leftovers could
  // not pass for a new call.
  EXPECT_EQ(Call(12, {ByRef(VT_I4, &order), ByRef(VT_BOOL, &flag), ByRef(VT_BSTR, &text)}), S_OK);
  EXPECT_EQ(plot_.order, 5);
  EXPECT_EQ(plot_.flag, 0);
}

TEST_F(TypeInfoTest, BooleansAndInterfacesInAndOut) {
  EXPECT_EQ(Call(11, {Bool(VARIANT_TRUE)}), S_OK);
  VARIANT_BOOL hidden = 0;
  EXPECT_EQ(Call(10, {ByRef(VT_BOOL, &hidden)}), S_OK);
  EXPECT_EQ(hidden, VARIANT_TRUE);
  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(Call(10, {}, &result), S_OK);
  EXPECT_EQ(result.vt, VT_BOOL);
  EXPECT_EQ(result.boolVal, VARIANT_TRUE);

  // An IUnknown result travels as VT_UNKNOWN, a dual interface as VT_DISPATCH.
  EXPECT_EQ(Call(7, {}, &result), S_OK);
  EXPECT_EQ(result.vt, VT_UNKNOWN);
  // One reference from the start and one taken by GetOwner, which the result now holds until
  // VariantClear gives it back.
  EXPECT_EQ(plot_.refs, 2u);
  VariantClear(&result);
  EXPECT_EQ(Call(13, {}, &result), S_OK);
  EXPECT_EQ(result.vt, VT_DISPATCH);
  EXPECT_EQ(result.pdispVal, static_cast<IDispatch*>(&plot_));
  VariantClear(&result);
  EXPECT_EQ(plot_.refs, 1u);
  IUnknown* owner = nullptr;
  EXPECT_EQ(Call(7, {ByRef(VT_UNKNOWN, &owner)}), S_OK);
  EXPECT_EQ(owner, static_cast<IUnknown*>(&plot_));
  // A pointer received by reference is not held by any VARIANT, so it is released by hand.
  owner->Release();
}

TEST_F(TypeInfoTest, TheMethodsOwnAnswerComesBack) {
  // A success code other than S_OK and a failure code both come back unchanged.
  EXPECT_EQ(Call(14, {Long(S_FALSE)}), S_FALSE);
  EXPECT_EQ(Call(14, {Long(E_POINTER)}), E_POINTER);
}

// Foreign calls: the error, and neither the object nor the result touched.
TEST_F(TypeInfoTest, ForeignCallsTouchNothing) {
  qv::Bstr text(L"Other");
  LONG wrong = 0;
  struct SCase {
    const char* what;
    DISPID id;
    std::vector<VARIANT> args;
    WORD flags;
    HRESULT expected;
    UINT badArg;
  };
  // badArg counts in the reversed array: for Configure with a wrong title the index is 0, and with
  // a wrong flag 1. It stays at 99 where the error is not about a type.
  const SCase cases[] = {
      {"unknown DISPID", 99, {Text(text.get())}, DISPATCH_METHOD, DISP_E_MEMBERNOTFOUND, 99},
      {"IDispatch's own DISPID", 3, {}, DISPATCH_METHOD, DISP_E_MEMBERNOTFOUND, 99},
      {"property access", 9, {Text(text.get())}, DISPATCH_PROPERTYPUT, DISP_E_MEMBERNOTFOUND, 99},
      {"no argument", 9, {}, DISPATCH_METHOD, DISP_E_BADPARAMCOUNT, 99},
      {"two arguments", 9, {Text(text.get()), Text(text.get())}, DISPATCH_METHOD, DISP_E_BADPARAMCOUNT, 99},
      {"a number for a text", 9, {Long(5)}, DISPATCH_METHOD, DISP_E_TYPEMISMATCH, 0},
      {"a number's slot for a text's", 8, {ByRef(VT_I4, &wrong)}, DISPATCH_METHOD, DISP_E_TYPEMISMATCH, 0},
      {"second of three wrong", 12, {Long(3), Text(text.get()), Text(text.get())}, DISPATCH_METHOD,
       DISP_E_TYPEMISMATCH, 1},
      {"last of three wrong", 12, {Long(3), Bool(0), Long(1)}, DISPATCH_METHOD, DISP_E_TYPEMISMATCH, 0},
      {"too few of three", 12, {Long(3), Bool(0)}, DISPATCH_METHOD, DISP_E_BADPARAMCOUNT, 99},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    badArg_ = 99;
    // A known value of 42, so that any write to the result would show.
    VARIANT result = Long(42);
    EXPECT_EQ(Call(c.id, c.args, &result, c.flags), c.expected);
    EXPECT_EQ(badArg_, c.badArg);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 42);
    // The plot is shared by all the cases, so the count stays 0 only if none of them reached it.
    EXPECT_EQ(plot_.calls, 0);
    EXPECT_EQ(plot_.name, L"Mesh 1");
    EXPECT_EQ(plot_.order, 0);
  }
  // Named arguments, and an out argument left off with no result to take it.
  SArgs named({Text(text.get())});
  DISPID put = DISPID_PROPERTYPUT;
  // One named argument, as a property put would carry. The flags, DISPID and text would be
  // accepted without it, so the naming alone causes the refusal.
  named.params.rgdispidNamedArgs = &put;
  named.params.cNamedArgs = 1;
  EXPECT_EQ(info_.Invoke(static_cast<ITestPlot*>(&plot_), 9, DISPATCH_METHOD, &named.params, nullptr, nullptr,
                         nullptr),
            DISP_E_NONAMEDARGS);
  // Without an argument or a result there is nowhere to put the name, so this counts as a missing
  // argument.
  EXPECT_EQ(Call(8, {}, nullptr), DISP_E_BADPARAMCOUNT);
  // Null parameters count as an empty argument list, which is one too few for PutName.
  EXPECT_EQ(info_.Invoke(static_cast<ITestPlot*>(&plot_), 9, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr),
            DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(plot_.calls, 0);
}

// ---- the registry ----

class TypeLibRegistryTest : public ::testing::Test {
 protected:
  // Covers the versions registered by the tests below: 1.0, 1.2 and 1.5. For a version that is not
  // registered the call only answers with an error, which is ignored.
  void TearDown() override {
    for (WORD minor : {0, 1, 2, 5}) UnRegisterTypeLib(LIBID_TestTlb, 1, minor, 0, SYS_WIN64);
    UnRegisterTypeLib(LIBID_TestTlb, 2, 0, 0, SYS_WIN64);
  }
};

TEST_F(TypeLibRegistryTest, NotRegisteredThenRegisteredThenUnregistered) {
  // Starts as a pointer that is not null, so the null found afterwards must have been written by
  // the failed load.
  ITypeLib* library = reinterpret_cast<ITypeLib*>(1);
  EXPECT_EQ(LoadRegTypeLib(LIBID_TestTlb, 1, 0, 0, &library), TYPE_E_LIBNOTREGISTERED);
  EXPECT_EQ(library, nullptr);
  EXPECT_EQ(LoadRegTypeLib(LIBID_TestTlb, 1, 0, 0, nullptr), E_POINTER);

  ASSERT_EQ(RegisterTypeLibFile(LIBID_TestTlb, 1, 0, kModule.c_str()), S_OK);
  // The registration carries no language, and a request for a specific one still finds it.
  ASSERT_EQ(LoadRegTypeLib(LIBID_TestTlb, 1, 0, 0x409, &library), S_OK);
  ASSERT_NE(library, nullptr);
  GUID libid{};
  WORD major = 0, minor = 9;
  EXPECT_EQ(library->GetLibId(&libid, &major, &minor), S_OK);
  EXPECT_EQ(libid, LIBID_TestTlb);
  EXPECT_EQ(major, 1);
  EXPECT_EQ(minor, 0);

  ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
  // The library describes only ITestPlot, so asking for another interface fails and clears the
  // pointer.
  EXPECT_EQ(library->GetTypeInfoOfGuid(IID_IDispatch, &info), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(info, nullptr);
  ASSERT_EQ(library->GetTypeInfoOfGuid(IID_ITestPlot, &info), S_OK);
  GUID iid{};
  EXPECT_EQ(info->GetGuid(&iid), S_OK);
  EXPECT_EQ(iid, IID_ITestPlot);
  ITypeLib* container = nullptr;
  UINT index = 9;
  // The library comes back with a reference of its own, hence the Release below. Index 0 is the
  // place of the only description.
  EXPECT_EQ(info->GetContainingTypeLib(&container, &index), S_OK);
  EXPECT_EQ(container, library);
  EXPECT_EQ(index, 0u);
  container->Release();
  library->Release();

  // A second load answers the same library; the descriptions handed out
  // stay usable after the registration is gone.
  ITypeLib* again = nullptr;
  ASSERT_EQ(LoadRegTypeLib(LIBID_TestTlb, 1, 0, 0, &again), S_OK);
  // The earlier reference has been given back, so library serves only as an address to compare.
  EXPECT_EQ(again, library);
  again->Release();
  EXPECT_EQ(UnRegisterTypeLib(LIBID_TestTlb, 1, 0, 0, SYS_WIN64), S_OK);
  EXPECT_EQ(UnRegisterTypeLib(LIBID_TestTlb, 1, 0, 0, SYS_WIN64), TYPE_E_LIBNOTREGISTERED);
  EXPECT_EQ(LoadRegTypeLib(LIBID_TestTlb, 1, 0, 0, &again), TYPE_E_LIBNOTREGISTERED);

  CTestPlot plot;
  qv::Bstr text(L"After");
  SArgs args({Text(text.get())});
  // info was obtained before the registration was removed, and it still calls a new object
  // correctly.
  EXPECT_EQ(info->Invoke(static_cast<ITestPlot*>(&plot), 9, DISPATCH_METHOD, &args.params, nullptr, nullptr,
                         nullptr),
            S_OK);
  EXPECT_EQ(plot.name, L"After");
  info->Release();

  // Registered again: loads again.
  ASSERT_EQ(RegisterTypeLibFile(LIBID_TestTlb, 1, 0, kModule.c_str()), S_OK);
  EXPECT_EQ(LoadRegTypeLib(LIBID_TestTlb, 1, 0, 0, &again), S_OK);
  again->Release();
}

TEST_F(TypeLibRegistryTest, TheSameMajorAndAtLeastTheMinorVersion) {
  // The module describes itself as 1.0 but is registered as 1.2. The lookup goes by the registered
  // version.
  ASSERT_EQ(RegisterTypeLibFile(LIBID_TestTlb, 1, 2, kModule.c_str()), S_OK);
  struct SCase {
    WORD major, minor;
    HRESULT expected;
  };
  // A registered 1.2 serves requests for 1.0 and 1.2 but not 1.3, and another major version,
  // higher or lower, never matches.
  for (const SCase c : {SCase{1, 0, S_OK}, SCase{1, 2, S_OK}, SCase{1, 3, TYPE_E_LIBNOTREGISTERED},
                        SCase{2, 0, TYPE_E_LIBNOTREGISTERED}, SCase{0, 0, TYPE_E_LIBNOTREGISTERED}}) {
    SCOPED_TRACE(testing::Message() << c.major << "." << c.minor);
    ITypeLib* library = nullptr;
    EXPECT_EQ(LoadRegTypeLib(LIBID_TestTlb, c.major, c.minor, 0, &library), c.expected);
    if (library != nullptr) library->Release();
  }
  GUID other = LIBID_TestTlb;
  // Flips one bit of the last byte, 0x13 to 0x12, to get a LIBID that differs as little as
  // possible.
  other.Data4[7] ^= 1;
  ITypeLib* library = nullptr;
  EXPECT_EQ(LoadRegTypeLib(other, 1, 0, 0, &library), TYPE_E_LIBNOTREGISTERED);
}

TEST_F(TypeLibRegistryTest, ModulesThatCannotServeTheLibrary) {
  EXPECT_EQ(RegisterTypeLibFile(LIBID_TestTlb, 1, 0, nullptr), E_INVALIDARG);
  EXPECT_EQ(RegisterTypeLibFile(LIBID_TestTlb, 1, 0, L""), E_INVALIDARG);
  // A bare file name is refused as well; the other registrations give a path with a folder.
  EXPECT_EQ(RegisterTypeLibFile(LIBID_TestTlb, 1, 0, L"libqvtesttlb.so"), E_INVALIDARG);

  const std::wstring missing = qv::from_utf8(QV_PROBE_BIN_DIR "/libno_such_tlb.so");
  // The file is missing, lacks the library, or serves LIBID_TestTlbOther instead. Registering
  // succeeds in each case, and the failure appears only on loading. Each round also replaces the
  // registration made before it.
  for (const std::wstring* path : {&missing, &kNoExport, &kOtherModule}) {
    SCOPED_TRACE(qv::to_utf8(*path));
    ASSERT_EQ(RegisterTypeLibFile(LIBID_TestTlb, 1, 0, path->c_str()), S_OK);
    ITypeLib* library = reinterpret_cast<ITypeLib*>(1);
    EXPECT_EQ(LoadRegTypeLib(LIBID_TestTlb, 1, 0, 0, &library), TYPE_E_CANTLOADLIBRARY);
    EXPECT_EQ(library, nullptr);
  }
  // A registration that names a good module again works.
  ASSERT_EQ(RegisterTypeLibFile(LIBID_TestTlb, 1, 0, kModule.c_str()), S_OK);
  ITypeLib* library = nullptr;
  EXPECT_EQ(LoadRegTypeLib(LIBID_TestTlb, 1, 0, 0, &library), S_OK);
  if (library != nullptr) library->Release();
}

// The registry is the process's: the module's own copy of the platform
// layer sees the registrations the program made.
TEST_F(TypeLibRegistryTest, OneRegistryForEveryModule) {
  HMODULE module = qv::load_library_path(qv::to_utf8(kModule));
  ASSERT_NE(module, nullptr) << qv::last_load_error();
  // This export runs the count inside the module, so it reports what the module's own copy of the
  // layer sees.
  auto count = reinterpret_cast<size_t (*)()>(GetProcAddress(module, "test_tlb_registered_count"));
  ASSERT_NE(count, nullptr);
  // Comparing with the count at the start keeps the test independent of registrations made
  // elsewhere in the process.
  const size_t before = qv::registered_type_library_count();
  EXPECT_EQ(count(), before);
  ASSERT_EQ(RegisterTypeLibFile(LIBID_TestTlb, 1, 5, kModule.c_str()), S_OK);
  EXPECT_EQ(count(), before + 1);
  EXPECT_EQ(qv::registered_type_library_count(), before + 1);
  // Unloaded last, because count points into the module and must not be called after this.
  FreeLibrary(module);
}

}  // namespace
