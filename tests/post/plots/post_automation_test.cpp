// The final objects of the post features: QueryInterface identities, the
// one reference count behind every pointer, destruction with the count
// held at 1, the module's object count, and IDispatch through the post
// type library's holders.
#include <gtest/gtest.h>

#include "platform/com/bstr.h"
#include "platform/com/typelib.h"
#include "post/plots/CQVExportOptions.h"
#include "post/plots/CQVPostIsosurfacePlot.h"
#include "post/plots/CQVPostMeshPlot.h"
#include "post/plots/plot_fixture.h"
#include "post/register_post_typelib.h"
#include "postapi/post_typelib.h"

namespace qvtest {
namespace {

// The out pointer starts as 1 rather than null, so the check after a refused query shows that
// QueryInterface itself wrote the null. After a successful query the returned pointer carries a
// reference that the caller has to release.
void* Query(IUnknown* p, const IID& iid, HRESULT expected = S_OK) {
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(p->QueryInterface(iid, &out), expected);
  if (expected != S_OK) {
    EXPECT_EQ(out, nullptr);
  }
  return out;
}

// A view-settings-like feature: its table has no IQVPostFeature.
struct ITestViewSettings : IQVPostPlot {};
}  // namespace
}  // namespace qvtest
// An explicit specialization has to stand in a namespace that encloses qv, so qvtest is closed
// around it and opened again below. It also has to come before the first use of the id for
// ITestViewSettings, which adds no methods of its own and borrows the view settings id.
template <>
inline constexpr const IID& qv::InterfaceId<qvtest::ITestViewSettings> = IID_IQVPostViewSettings;
namespace qvtest {
namespace {

// Two bases give the object two interface parts: the plot base, and the dispatch base that carries
// the main interface.
class TestViewSettings : public CQVPostPlot, public CPostDispatch<ITestViewSettings> {
 public:
  using MainInterface = ITestViewSettings;
  // Each entry maps an id to the part that answers it, and here all are answered by the main part.
  // IID_IQVPostFeature is left out on purpose of the test below: adding it would make that query
  // succeed.
  static constexpr PostInterfaceEntry kInterfaceTable[] = {
      {&IID_IQVPostPlot, PostPart::Main},
      {&IID_IDispatch, PostPart::Main},
      {&IID_IQVPostViewSettings, PostPart::Main},
  };
  QV_POST_PLOT_LEVEL_A
};

// A feature whose destructor makes counting calls through both pointers.
int g_destroyed = 0;
class NoisyPlot : public CQVPostIsosurfacePlot {
 public:
  using MainInterface = IQVPostIsosurfacePlot;
  // This destructor body runs before those of the bases, so both interface parts are still whole
  // when the calls are made. No release in it may start a second destruction.
  ~NoisyPlot() override {
    IQVPostIsosurfacePlot* main = this;
    IQVPostFeature* primary = this;
    main->AddRef();
    main->Release();
    primary->Release();  // a lone release while the count is held at 1
    main->Release();
    // Counts runs of the destructor, so an object destroyed twice would show as 2 instead of 1.
    ++g_destroyed;
  }
};

TEST(PostAutomationTest, TheMainInterfaceIsTheIdentityAndTheFeaturePartIsSeparate) {
  CQVPostMeshPlot* mesh = CreatePostFeature<CQVPostMeshPlot>();
  IUnknown* identity = mesh->GetMainUnknown();
  // The cast goes through IQVPostMeshPlot because the feature part has an IUnknown base as well,
  // which makes a direct cast from the class ambiguous.
  EXPECT_EQ(identity, static_cast<IUnknown*>(static_cast<IQVPostMeshPlot*>(mesh)));
  // All four ids have to give the very same pointer. Each successful query adds a reference, which
  // is released at once so that the counts checked further down stay exact.
  for (const IID* iid : {&IID_IUnknown, &IID_IDispatch, &IID_IQVPostPlot, &IID_IQVPostMeshPlot}) {
    auto* p = static_cast<IUnknown*>(Query(identity, *iid));
    EXPECT_EQ(p, identity);
    p->Release();
  }
  auto* feature = static_cast<IQVPostFeature*>(Query(identity, IID_IQVPostFeature));
  // Both sides are compared as IUnknown pointers, so this tells apart the addresses of two parts
  // of one object.
  EXPECT_NE(static_cast<IUnknown*>(feature), identity);
  EXPECT_EQ(feature, static_cast<IQVPostFeature*>(mesh));
  // Through the feature part: IUnknown is again the main interface, and the
  // count is the one of the object.
  auto* again = static_cast<IUnknown*>(Query(feature, IID_IUnknown));
  EXPECT_EQ(again, identity);
  // The three references are the creator's, the one held by feature and the one held by again.
  // Releasing again leaves 2, and releasing feature then returns 1.
  EXPECT_EQ(mesh->refCount, 3u);
  again->Release();
  EXPECT_EQ(feature->Release(), 1u);
  Query(identity, IID_IQVPostIsosurfacePlot, E_NOINTERFACE);
  Query(feature, IID_IQVPostRefPlot, E_NOINTERFACE);
  EXPECT_EQ(identity->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  // The creator's reference is the last one, so this destroys the object and neither mesh nor
  // identity may be used afterwards.
  EXPECT_EQ(mesh->Release(), 0u);
}

TEST(PostAutomationTest, ViewSettingsAnswerNoFeatureInterface) {
  TestViewSettings* view = CreatePostFeature<TestViewSettings>();
  IUnknown* identity = view->GetMainUnknown();
  // The refusal follows from the interface table of TestViewSettings, which has no entry for the
  // feature id.
  Query(identity, IID_IQVPostFeature, E_NOINTERFACE);
  auto* p = static_cast<IUnknown*>(Query(identity, IID_IQVPostViewSettings));
  EXPECT_EQ(p, identity);
  p->Release();
  view->Release();
}

TEST(PostAutomationTest, SmallObjectsAnswerTheirInterfaceAndIDispatchOnOnePointer) {
  CQVExportOptions* options = CQVExportOptions::Create();
  IUnknown* identity = static_cast<IQVExportOptions*>(options);
  for (const IID* iid : {&IID_IUnknown, &IID_IDispatch, &IID_IQVExportOptions}) {
    auto* p = static_cast<IUnknown*>(Query(identity, *iid));
    EXPECT_EQ(p, identity);
    p->Release();
  }
  // The ids of another small object and of the feature part are both refused, with the out pointer
  // set to null.
  Query(identity, IID_IQVImageSettings, E_NOINTERFACE);
  Query(identity, IID_IQVPostFeature, E_NOINTERFACE);
  options->Release();
}

TEST(PostAutomationTest, ANameSetThroughOnePointerReadsBackThroughTheOthers) {
  CQVPostIsosurfacePlot* iso = CreatePostFeature<CQVPostIsosurfacePlot>();
  IQVPostIsosurfacePlot* main = iso;
  // Only this pointer carries a reference of its own, given back near the end. The pointers main
  // and primary are plain conversions that live on the creator's reference.
  auto* plot = static_cast<IQVPostPlot*>(Query(main, IID_IQVPostPlot));
  const qv::Bstr name(L"Iso A");
  ASSERT_EQ(main->PutName(name.get()), S_OK);
  CQVPostPlot* primary = iso;  // the primary table of the plot base
  for (IQVPostPlot* reader : {plot, static_cast<IQVPostPlot*>(main)}) {
    // GetName hands the caller a string to free, so each pass starts from null and ends with
    // SysFreeString.
    BSTR out = nullptr;
    ASSERT_EQ(reader->GetName(&out), S_OK);
    EXPECT_EQ(qv::bstr_to_wstring(out), L"Iso A");
    SysFreeString(out);
  }
  BSTR out = nullptr;
  ASSERT_EQ(primary->GetName(&out), S_OK);
  EXPECT_EQ(qv::bstr_to_wstring(out), L"Iso A");
  SysFreeString(out);
  // The flag goes the other way round from the name: written through the primary table and read
  // through the queried interface.
  ASSERT_EQ(primary->PutHidden(VARIANT_TRUE), S_OK);
  VARIANT_BOOL hidden = 0;
  ASSERT_EQ(plot->GetHidden(&hidden), S_OK);
  EXPECT_EQ(hidden, VARIANT_TRUE);
  plot->Release();
  iso->Release();
}

TEST(PostAutomationTest, CountsTakenThroughEveryPointerDestroyTheObjectOnce) {
  // The object count belongs to the whole module, so the test compares against its starting value
  // instead of expecting zero.
  const long before = PostObjectCount();
  g_destroyed = 0;
  NoisyPlot* plot = CreatePostFeature<NoisyPlot>();
  EXPECT_EQ(PostObjectCount(), before + 1);
  IUnknown* identity = plot->GetMainUnknown();
  auto* feature = static_cast<IUnknown*>(Query(identity, IID_IQVPostFeature));
  auto* dispatch = static_cast<IUnknown*>(Query(identity, IID_IDispatch));
  EXPECT_EQ(plot->refCount, 3u);
  // The count goes 3, 2, 1, 0 over the releases, each through a different pointer. From here plot
  // owns nothing and stays valid only because feature and dispatch still hold the object.
  EXPECT_EQ(static_cast<IQVPostFeature*>(plot)->Release(), 2u);  // the creator's, through the primary part
  EXPECT_EQ(dispatch->Release(), 1u);
  EXPECT_EQ(g_destroyed, 0);
  // The last release comes through the feature part, so destruction has to work from a pointer
  // that is not the main interface.
  EXPECT_EQ(feature->Release(), 0u);
  EXPECT_EQ(g_destroyed, 1);
  EXPECT_EQ(PostObjectCount(), before);
}

TEST(PostAutomationTest, ExportOptionsAndImageSettingsAreCountedObjects) {
  const long before = PostObjectCount();
  CQVExportOptions* options = CQVExportOptions::Create();
  CPlotViewRecord* settings = CPlotViewRecord::Create();
  EXPECT_EQ(PostObjectCount(), before + 2);
  // The options take a reference of their own, which raises the settings from 1 to 2. The
  // creator's release below therefore returns 1, and the settings live on until the options go.
  options->SetImageSettings(settings);
  EXPECT_EQ(settings->Release(), 1u);
  EXPECT_EQ(options->Release(), 0u);  // releases the settings with it
  EXPECT_EQ(PostObjectCount(), before);
}

// A plain TEST, not the fixture below, so nothing here registers the library. The count of 1 and
// the E_POINTER answers must not depend on a successful load.
TEST(PostAutomationTest, EveryPartAnswersOneTypeInfoCountAlsoBeforeTheLibraryLoads) {
  CQVPostMeshPlot* mesh = CreatePostFeature<CQVPostMeshPlot>();
  CQVExportOptions* options = CQVExportOptions::Create();
  for (IDispatch* part : {static_cast<IDispatch*>(static_cast<IQVPostMeshPlot*>(mesh)),
                          static_cast<IDispatch*>(static_cast<IQVPostFeature*>(mesh)),
                          static_cast<IDispatch*>(options)}) {
    UINT count = 0;
    ASSERT_EQ(part->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(part->GetTypeInfoCount(nullptr), E_POINTER);
    EXPECT_EQ(part->GetTypeInfo(0, 0, nullptr), E_POINTER);
  }
  options->Release();
  mesh->Release();
}

// The post type library registered by the test helper for the rest of
// the process; a test that unregisters it registers it again.
class PostDispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Drops the type information held from earlier tests, so each test starts with a fresh load
    // from the registered library.
    ReleasePostTypeInfo();
    ASSERT_EQ(qv::test::RegisterPostTypeLib(), S_OK);
  }
  // Runs also when an ASSERT stops a test halfway, so a test that has unregistered the library
  // cannot leave it that way for the next one.
  void TearDown() override { ASSERT_EQ(qv::test::RegisterPostTypeLib(), S_OK); }
};

// The VARIANT only borrows the string. The owner has to outlive the Invoke call, and the VARIANT
// must not be cleared, since that would free the string a second time.
VARIANT BstrArg(BSTR text) {
  VARIANT v{};
  v.vt = VT_BSTR;
  v.bstrVal = text;
  return v;
}

TEST_F(PostDispatchTest, PutNameAndGetNameByDispidReachThePlotBase) {
  CQVPostMeshPlot* mesh = CreatePostFeature<CQVPostMeshPlot>();
  IDispatch* main = static_cast<IQVPostMeshPlot*>(mesh);
  // The names are writable arrays because LPOLESTR points to non-const characters.
  OLECHAR get[] = u"GetName", put[] = u"PutName";
  LPOLESTR names[] = {get, put};
  // The value -5 is neither expected id, so the checks show that both entries were written.
  DISPID ids[2] = {-5, -5};
  ASSERT_EQ(main->GetIDsOfNames(IID_IUnknown, names, 2, 0, ids), S_OK);
  EXPECT_EQ(ids[0], 8);
  EXPECT_EQ(ids[1], 9);

  const qv::Bstr name(L"Mesh B");
  VARIANT arg = BstrArg(name.get());
  DISPPARAMS params{&arg, nullptr, 1, 0};
  ASSERT_EQ(main->Invoke(9, IID_IUnknown, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
  // The field is read directly, without GetName, so this shows that the call by DISPID reached the
  // storage in the plot base.
  EXPECT_EQ(mesh->name, L"Mesh B");

  BSTR out = nullptr;
  // An out parameter travels as a by-reference VARIANT: GetName writes through pbstrVal into out,
  // and the test then owns that string and frees it.
  VARIANT outArg{};
  outArg.vt = VT_BSTR | VT_BYREF;
  outArg.pbstrVal = &out;
  DISPPARAMS outParams{&outArg, nullptr, 1, 0};
  ASSERT_EQ(main->Invoke(8, IID_IUnknown, 0, DISPATCH_METHOD, &outParams, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(qv::bstr_to_wstring(out), L"Mesh B");
  SysFreeString(out);
  mesh->Release();
}

TEST_F(PostDispatchTest, ForeignCallsAreRefusedAndTouchNothing) {
  CQVPostMeshPlot* mesh = CreatePostFeature<CQVPostMeshPlot>();
  IDispatch* main = static_cast<IQVPostMeshPlot*>(mesh);
  OLECHAR bad[] = u"NoSuchMethod", get[] = u"GetName";
  LPOLESTR names[] = {bad, get};
  DISPID ids[2] = {-5, -5};
  EXPECT_EQ(main->GetIDsOfNames(IID_IUnknown, names, 2, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_NE(ids[1], 8);  // names after the first unknown are not looked up

  const qv::Bstr name(L"Other");
  VARIANT arg = BstrArg(name.get());
  DISPPARAMS one{&arg, nullptr, 1, 0};
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VARIANT number{};
  number.vt = VT_R8;
  number.dblVal = 2.0;
  DISPPARAMS wrongType{&number, nullptr, 1, 0};
  // Each of the three calls has one fault. Here the argument is good but 999 is no method; next
  // PutName gets no argument; last it gets a double, which is refused instead of being converted
  // to text.
  EXPECT_EQ(main->Invoke(999, IID_IUnknown, 0, DISPATCH_METHOD, &one, nullptr, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(main->Invoke(9, IID_IUnknown, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
            DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(main->Invoke(9, IID_IUnknown, 0, DISPATCH_METHOD, &wrongType, nullptr, nullptr, nullptr),
            DISP_E_TYPEMISMATCH);
  // The name a new mesh plot starts with is still there, so none of the refused calls reached
  // PutName.
  EXPECT_EQ(mesh->name, L"Mesh");
  mesh->Release();
}

TEST_F(PostDispatchTest, EachPartDispatchesThroughItsOwnInterfacesInformation) {
  CQVPostIsosurfacePlot* iso = CreatePostFeature<CQVPostIsosurfacePlot>();
  IDispatch* main = static_cast<IQVPostIsosurfacePlot*>(iso);
  IDispatch* primary = static_cast<IQVPostFeature*>(iso);
  ITypeInfo* first = nullptr;
  ITypeInfo* fifth = nullptr;
  ASSERT_EQ(main->GetTypeInfo(0, 0, &first), S_OK);
  ASSERT_EQ(main->GetTypeInfo(5, 0, &fifth), S_OK);  // the index is not looked at
  // Both indexes give the same object, yet each call returned its own reference, hence the two
  // releases below.
  EXPECT_EQ(first, fifth);
  GUID guid{};
  ASSERT_EQ(first->GetGuid(&guid), S_OK);
  EXPECT_EQ(guid, IID_IQVPostIsosurfacePlot);
  first->Release();
  fifth->Release();
  ITypeInfo* feature = nullptr;
  ASSERT_EQ(primary->GetTypeInfo(0, 0, &feature), S_OK);
  ASSERT_EQ(feature->GetGuid(&guid), S_OK);
  EXPECT_EQ(guid, IID_IQVPostFeature);
  feature->Release();
  // GetReferences (DISPID 7) of the primary part: the base has no list.
  VARIANT keys{};
  VARIANT keysArg{};
  keysArg.vt = VT_VARIANT | VT_BYREF;
  keysArg.pvarVal = &keys;
  DISPPARAMS params{&keysArg, nullptr, 1, 0};
  // E_FAIL is the result of the method itself, passed on by Invoke. A call refused by the dispatch
  // layer would give one of the DISP_E codes instead.
  EXPECT_EQ(primary->Invoke(7, IID_IUnknown, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), E_FAIL);
  iso->Release();
}

TEST_F(PostDispatchTest, AFailedLoadIsTriedAgainOnceTheLibraryIsRegistered) {
  // Has to come before the library is unregistered and used: type information that is still held
  // would answer the calls below without a new load.
  ReleasePostTypeInfo();
  ASSERT_EQ(UnRegisterTypeLib(LIBID_QVPostLib, kQVPostLibMajor, kQVPostLibMinor, 0, SYS_WIN32), S_OK);
  CQVPostMeshPlot* mesh = CreatePostFeature<CQVPostMeshPlot>();
  IDispatch* main = static_cast<IQVPostMeshPlot*>(mesh);
  ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
  EXPECT_EQ(main->GetTypeInfo(0, 0, &info), TYPE_E_LIBNOTREGISTERED);
  EXPECT_EQ(info, nullptr);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // GetName takes one argument and gets none, but the missing library is reported first, so the
  // load comes before the check of the argument count.
  EXPECT_EQ(main->Invoke(8, IID_IUnknown, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
            TYPE_E_LIBNOTREGISTERED);
  EXPECT_FALSE(PostTypeInfoOf<IQVPostMeshPlot>().IsLoaded());
  ASSERT_EQ(qv::test::RegisterPostTypeLib(), S_OK);
  // The same object asks again. The earlier failure must not have been remembered, otherwise
  // registering the library would have no effect on it.
  ASSERT_EQ(main->GetTypeInfo(0, 0, &info), S_OK);
  info->Release();
  EXPECT_TRUE(PostTypeInfoOf<IQVPostMeshPlot>().IsLoaded());
  mesh->Release();
}

}  // namespace
}  // namespace qvtest
