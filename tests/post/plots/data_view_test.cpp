// The data-view objects of the parameter features and the value
// container: a data handle released once with its own function, owned
// elements destroyed by RemoveAll and with the object, the interfaces each
// answers, and the container's stream.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "post/plots/CDataViewObject.h"
#include "post/plots/record_bytes.h"

namespace qvtest {
namespace {

// These are shared by the cases of the test below, because ReleaseHandle receives nothing but the
// handle. Without a reset per case, the count of one case would carry into the next.
int g_released = 0;
void* g_handle = nullptr;
void ReleaseHandle(void* handle) {
  ++g_released;
  g_handle = handle;
}

TEST(DataView, TheHandleIsReleasedWithItsFunctionWhenBothAreSet) {
  const struct {
    bool handle, function;
    int released;
  } cases[] = {{true, true, 1}, {true, false, 0}, {false, true, 0}};
  int data = 0;
  for (const auto& c : cases) {
    g_released = 0;
    g_handle = nullptr;
    CParamsDataView* view = CParamsDataView::CreateObject();
    EXPECT_EQ(view->refCount, 1u);
    EXPECT_TRUE(view->name.empty());
    EXPECT_EQ(view->iteration, 0);
    if (c.handle) view->dataHandle = &data;
    if (c.function) view->releaseData = &ReleaseHandle;
    // The view was created with a reference count of 1, so this call destroys it, and the handle's
    // function has to run here or not at all.
    view->Release();
    EXPECT_EQ(g_released, c.released);
    if (c.released) {
      EXPECT_EQ(g_handle, &data);
    }
  }
}

// The destructor writes through the pointer, so the counter must outlive the elements that hold
// it.
struct SCounted : CPointParamsDataView::SElement {
  explicit SCounted(int* alive) : alive(alive) { ++*alive; }
  ~SCounted() override { --*alive; }
  int* alive;
};

TEST(DataView, OwnedElementsGoWithRemoveAllAndWithTheObject) {
  int alive = 0;
  CPointParamsDataView* view = CPointParamsDataView::CreateObject();
  for (int i = 0; i < 3; ++i) view->Add(std::make_unique<SCounted>(&alive));
  EXPECT_EQ(alive, 3);
  view->RemoveAll();
  EXPECT_EQ(alive, 0);
  // A capacity of 0 means that the array gave up its storage too, not just its elements.
  EXPECT_EQ(view->elements.capacity(), 0u);
  // One more element takes the counter from 0 to 1, so the last Release has something to destroy.
  view->Add(std::make_unique<SCounted>(&alive));
  // Both interfaces reach the one object; the second is a part of its own.
  IUnknown* second = nullptr;
  ASSERT_EQ(static_cast<IPostParamValue*>(view)->QueryInterface(IID_IPostPointParamsValue,
                                                                reinterpret_cast<void**>(&second)),
            S_OK);
  IUnknown* identity = nullptr;
  ASSERT_EQ(second->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  // COM identity: asking for IUnknown through either interface must give the same pointer.
  EXPECT_EQ(identity, static_cast<IUnknown*>(static_cast<IPostParamValue*>(view)));
  EXPECT_NE(second, identity);
  IUnknown* other = nullptr;
  EXPECT_EQ(second->QueryInterface(IID_IPostParamsValue, reinterpret_cast<void**>(&other)), E_NOINTERFACE);
  // The two successful queries added a reference each and the failed one added none, so three
  // releases balance the object.
  second->Release();
  identity->Release();
  view->Release();
  EXPECT_EQ(alive, 0);
}

TEST(DataView, TheValueContainerStoresItsValuesInArrayForm) {
  CValueContainer* values = CValueContainer::CreateObject();
  EXPECT_TRUE(values->values.empty());
  values->values = {1.5, -2.0};
  const std::vector<uint8_t> bytes = store(*values);
  EXPECT_EQ(bytes, RecordBytes().count(2).f64(1.5).f64(-2.0).bytes);
  CValueContainer* back = CValueContainer::CreateObject();
  // The old 9.0 shows that loading replaces the array; appending would give 9.0, 1.5, -2.0.
  back->values = {9.0};
  ASSERT_TRUE(load_all(*back, bytes));
  EXPECT_EQ(back->values, values->values);
  values->Release();
  back->Release();
}

}  // namespace
}  // namespace qvtest
