// COM initialisation counting and the class-factory registry.
#include "platform/com/class_registry.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/com/comobj.h"

namespace {

// {0E2B4C61-7A39-4D8E-B5F0-2C6A1D9E3B74}
constexpr CLSID kClass = {0x0E2B4C61, 0x7A39, 0x4D8E, {0xB5, 0xF0, 0x2C, 0x6A, 0x1D, 0x9E, 0x3B, 0x74}};
// {5D3F8A20-1B6C-4E97-8C21-9A4E7B0D6F13}
constexpr IID IID_IValue = {0x5D3F8A20, 0x1B6C, 0x4E97, {0x8C, 0x21, 0x9A, 0x4E, 0x7B, 0x0D, 0x6F, 0x13}};

// An interface of the test's own, whose number shows which registered factory built the object.
struct IValue : IUnknown {
  virtual int Value() = 0;
};

}  // namespace

// Stands outside the unnamed namespace because a template can be specialised only in a namespace
// that encloses its own.
template <>
inline constexpr const IID& qv::InterfaceId<IValue> = IID_IValue;

namespace {

// The number is part of the type, so make_value<1> and make_value<2> are separate plain functions
// that a factory can be given without any state.
template <int N>
class CValue final : public qv::ComObject<IValue> {
 public:
  int Value() override { return N; }
};

// The new object starts with one reference. QueryInterface adds the caller's on success, and
// Release drops the first one, so a refused interface destroys the object here and its error goes
// back unchanged.
template <int N>
HRESULT make_value(REFIID iid, void** object) {
  auto* made = new CValue<N>;
  const HRESULT hr = made->QueryInterface(iid, object);
  made->Release();
  return hr;
}

// Gives 0 when nothing was created, so the registered classes must use other numbers. The HRESULT
// goes out through hr and tells the failures apart.
int value_of(HRESULT* hr) {
  IValue* value = nullptr;
  *hr = CoCreateInstance(kClass, nullptr, CLSCTX_INPROC_SERVER, IID_IValue, reinterpret_cast<void**>(&value));
  if (value == nullptr) return 0;
  const int v = value->Value();
  value->Release();
  return v;
}

class ClassRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(qv::com_initialized()); }
  // Unwinds whatever count a test leaves on this thread, nested calls included, so that the check
  // in SetUp holds for the next test.
  void TearDown() override {
    while (qv::com_initialized()) CoUninitialize();
  }
};

TEST_F(ClassRegistryTest, InitialisationCountsPerThread) {
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  // S_FALSE is still a success and still counts: two initialisations here need the two
  // CoUninitialize calls below before the thread is uninitialised.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
  std::thread other([] {
    EXPECT_FALSE(qv::com_initialized());
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    CoUninitialize();
  });
  other.join();
  CoUninitialize();
  EXPECT_TRUE(qv::com_initialized());
  CoUninitialize();
  EXPECT_FALSE(qv::com_initialized());
  CoUninitialize();  // one too many does nothing
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
}

TEST_F(ClassRegistryTest, CreatesRegisteredClassesOnInitialisedThreads) {
  IClassFactory* factory = qv::new_class_factory(make_value<7>);
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(kClass, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
  factory->Release();  // the registry keeps its own reference
  EXPECT_NE(cookie, 0u);

  HRESULT hr = S_OK;
  // Registering worked on a thread without COM; creating an object does not.
  EXPECT_EQ(value_of(&hr), 0);
  EXPECT_EQ(hr, CO_E_NOTINITIALIZED);
  CoInitialize(nullptr);
  EXPECT_EQ(value_of(&hr), 7);
  EXPECT_EQ(hr, S_OK);

  // Starts non-null so that the null check below proves the failed call cleared it.
  void* object = &hr;
  EXPECT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IValue, &object), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(object, nullptr);
  // The class is found this time, and the error comes from the QueryInterface in make_value.
  EXPECT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_ALL, IID_IClassFactory, &object), E_NOINTERFACE);
  IClassFactory* got = nullptr;
  ASSERT_EQ(CoGetClassObject(kClass, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&got)),
            S_OK);
  // Any non-null outer object will do to ask for aggregation.
  IUnknown* outer = got;
  EXPECT_EQ(got->CreateInstance(outer, IID_IValue, &object), CLASS_E_NOAGGREGATION);
  got->Release();

  EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
  EXPECT_EQ(CoRevokeClassObject(cookie), E_INVALIDARG);
  EXPECT_EQ(value_of(&hr), 0);
  EXPECT_EQ(hr, REGDB_E_CLASSNOTREG);
}

TEST_F(ClassRegistryTest, TheLaterRegistrationServesUntilRevoked) {
  CoInitialize(nullptr);
  // Counted against a baseline, so registrations made elsewhere in the process do not matter.
  const size_t before = qv::registered_class_count();
  DWORD first = 0, second = 0;
  IClassFactory* a = qv::new_class_factory(make_value<1>);
  IClassFactory* b = qv::new_class_factory(make_value<2>);
  CoRegisterClassObject(kClass, a, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &first);
  CoRegisterClassObject(kClass, b, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &second);
  EXPECT_EQ(qv::registered_class_count(), before + 2);
  HRESULT hr = S_OK;
  EXPECT_EQ(value_of(&hr), 2);
  CoRevokeClassObject(second);
  EXPECT_EQ(value_of(&hr), 1);
  CoRevokeClassObject(first);
  EXPECT_EQ(qv::registered_class_count(), before);
  // Revoking released the registry's references: one left for us each.
  EXPECT_EQ(a->Release(), 0u);
  EXPECT_EQ(b->Release(), 0u);
}

TEST_F(ClassRegistryTest, NullArgumentsAreRefused) {
  // A non-zero start shows that the refused registration resets the cookie.
  DWORD cookie = 5;
  EXPECT_EQ(CoRegisterClassObject(kClass, nullptr, CLSCTX_INPROC_SERVER, 0, &cookie), E_INVALIDARG);
  EXPECT_EQ(cookie, 0u);
  IClassFactory* f = qv::new_class_factory(make_value<1>);
  EXPECT_EQ(CoRegisterClassObject(kClass, f, CLSCTX_INPROC_SERVER, 0, nullptr), E_POINTER);
  f->Release();
  EXPECT_EQ(CoCreateInstance(kClass, nullptr, CLSCTX_INPROC_SERVER, IID_IValue, nullptr), E_POINTER);
  EXPECT_EQ(qv::new_class_factory(nullptr), nullptr);
}

}  // namespace
