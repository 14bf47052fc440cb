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

namespace qvtest {
namespace {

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
template <>
inline constexpr const IID& qv::InterfaceId<qvtest::ITestViewSettings> = IID_IQVPostViewSettings;
namespace qvtest {
namespace {

class TestViewSettings : public CQVPostPlot, public CPostDispatch<ITestViewSettings> {
 public:
  using MainInterface = ITestViewSettings;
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
  ~NoisyPlot() override {
    IQVPostIsosurfacePlot* main = this;
    IQVPostFeature* primary = this;
    main->AddRef();
    main->Release();
    primary->Release();  // a lone release while the count is held at 1
    main->Release();
    ++g_destroyed;
  }
};

TEST(PostAutomationTest, TheMainInterfaceIsTheIdentityAndTheFeaturePartIsSeparate) {
  CQVPostMeshPlot* mesh = CreatePostFeature<CQVPostMeshPlot>();
  IUnknown* identity = mesh->GetMainUnknown();
  EXPECT_EQ(identity, static_cast<IUnknown*>(static_cast<IQVPostMeshPlot*>(mesh)));
  for (const IID* iid : {&IID_IUnknown, &IID_IDispatch, &IID_IQVPostPlot, &IID_IQVPostMeshPlot}) {
    auto* p = static_cast<IUnknown*>(Query(identity, *iid));
    EXPECT_EQ(p, identity);
    p->Release();
  }
  auto* feature = static_cast<IQVPostFeature*>(Query(identity, IID_IQVPostFeature));
  EXPECT_NE(static_cast<IUnknown*>(feature), identity);
  EXPECT_EQ(feature, static_cast<IQVPostFeature*>(mesh));
  // Through the feature part: IUnknown is again the main interface, and the
  // count is the one of the object.
  auto* again = static_cast<IUnknown*>(Query(feature, IID_IUnknown));
  EXPECT_EQ(again, identity);
  EXPECT_EQ(mesh->refCount, 3u);
  again->Release();
  EXPECT_EQ(feature->Release(), 1u);
  Query(identity, IID_IQVPostIsosurfacePlot, E_NOINTERFACE);
  Query(feature, IID_IQVPostRefPlot, E_NOINTERFACE);
  EXPECT_EQ(identity->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  EXPECT_EQ(mesh->Release(), 0u);
}

TEST(PostAutomationTest, ViewSettingsAnswerNoFeatureInterface) {
  TestViewSettings* view = CreatePostFeature<TestViewSettings>();
  IUnknown* identity = view->GetMainUnknown();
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
  Query(identity, IID_IQVImageSettings, E_NOINTERFACE);
  Query(identity, IID_IQVPostFeature, E_NOINTERFACE);
  options->Release();
}

TEST(PostAutomationTest, ANameSetThroughOnePointerReadsBackThroughTheOthers) {
  CQVPostIsosurfacePlot* iso = CreatePostFeature<CQVPostIsosurfacePlot>();
  IQVPostIsosurfacePlot* main = iso;
  auto* plot = static_cast<IQVPostPlot*>(Query(main, IID_IQVPostPlot));
  const qv::Bstr name(L"Iso A");
  ASSERT_EQ(main->PutName(name.get()), S_OK);
  CQVPostPlot* primary = iso;  // the primary table of the plot base
  for (IQVPostPlot* reader : {plot, static_cast<IQVPostPlot*>(main)}) {
    BSTR out = nullptr;
    ASSERT_EQ(reader->GetName(&out), S_OK);
    EXPECT_EQ(qv::bstr_to_wstring(out), L"Iso A");
    SysFreeString(out);
  }
  BSTR out = nullptr;
  ASSERT_EQ(primary->GetName(&out), S_OK);
  EXPECT_EQ(qv::bstr_to_wstring(out), L"Iso A");
  SysFreeString(out);
  ASSERT_EQ(primary->PutHidden(VARIANT_TRUE), S_OK);
  VARIANT_BOOL hidden = 0;
  ASSERT_EQ(plot->GetHidden(&hidden), S_OK);
  EXPECT_EQ(hidden, VARIANT_TRUE);
  plot->Release();
  iso->Release();
}

TEST(PostAutomationTest, CountsTakenThroughEveryPointerDestroyTheObjectOnce) {
  const long before = PostObjectCount();
  g_destroyed = 0;
  NoisyPlot* plot = CreatePostFeature<NoisyPlot>();
  EXPECT_EQ(PostObjectCount(), before + 1);
  IUnknown* identity = plot->GetMainUnknown();
  auto* feature = static_cast<IUnknown*>(Query(identity, IID_IQVPostFeature));
  auto* dispatch = static_cast<IUnknown*>(Query(identity, IID_IDispatch));
  EXPECT_EQ(plot->refCount, 3u);
  EXPECT_EQ(static_cast<IQVPostFeature*>(plot)->Release(), 2u);  // the creator's, through the primary part
  EXPECT_EQ(dispatch->Release(), 1u);
  EXPECT_EQ(g_destroyed, 0);
  EXPECT_EQ(feature->Release(), 0u);
  EXPECT_EQ(g_destroyed, 1);
  EXPECT_EQ(PostObjectCount(), before);
}

TEST(PostAutomationTest, ExportOptionsAndImageSettingsAreCountedObjects) {
  const long before = PostObjectCount();
  CQVExportOptions* options = CQVExportOptions::Create();
  CQVImageSettings* settings = CQVImageSettings::Create();
  EXPECT_EQ(PostObjectCount(), before + 2);
  options->SetImageSettings(settings);
  EXPECT_EQ(settings->Release(), 1u);
  EXPECT_EQ(options->Release(), 0u);  // releases the settings with it
  EXPECT_EQ(PostObjectCount(), before);
}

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

TEST(PostAutomationTest, WithoutTheRegisteredLibraryDispatchAnswersTheLoadersError) {
  ReleasePostTypeInfo();
  CQVPostMeshPlot* mesh = CreatePostFeature<CQVPostMeshPlot>();
  IDispatch* main = static_cast<IQVPostMeshPlot*>(mesh);
  ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
  const HRESULT hr = main->GetTypeInfo(0, 0, &info);
  if (hr == S_OK) {  // registered by another test of this process
    info->Release();
    mesh->Release();
    GTEST_SKIP() << "the post type library is registered";
  }
  EXPECT_EQ(hr, TYPE_E_LIBNOTREGISTERED);
  EXPECT_EQ(info, nullptr);
  OLECHAR name[] = u"GetName";
  LPOLESTR names[] = {name};
  DISPID id = 0;
  EXPECT_EQ(main->GetIDsOfNames(IID_IUnknown, names, 1, 0, &id), TYPE_E_LIBNOTREGISTERED);
  EXPECT_EQ(id, 0);
  for (int call = 0; call < 2; ++call) {
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    EXPECT_EQ(main->Invoke(8, IID_IUnknown, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
              TYPE_E_LIBNOTREGISTERED);
  }
  EXPECT_FALSE(PostTypeInfoOf<IQVPostMeshPlot>().IsLoaded());
  mesh->Release();
}

}  // namespace
}  // namespace qvtest
