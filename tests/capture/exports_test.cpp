// The library as the host binds it: libQVCPT01.so loaded by name, its
// exports found with dlsym, nothing of C++ linkage visible.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// Every test loads the library afresh in SetUp and reaches it only through handle_.
class CptExports : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW resolves undefined functions here, so a missing one fails the load instead of a
    // later call.
    handle_ = dlopen(Library().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
  }
  void TearDown() override {
    // TearDown also runs after the assertion in SetUp has failed, when there is no handle to
    // close.
    if (handle_ != nullptr) dlclose(handle_);
  }
  static std::string Library() { return std::string(QV_TEST_BIN_DIR) + "/libQVCPT01.so"; }
  template <class F>
  F Find(const char* name) {
    // The cast checks nothing: F must match the export's real signature, and an unknown name gives
    // a null pointer.
    return reinterpret_cast<F>(dlsym(handle_, name));
  }
  void* handle_ = nullptr;
};

TEST_F(CptExports, EntryPointsAndNoMangledNames) {
  for (const char* name : {"run_cpt", "InitUserDLL3", "CalculationControlAction", "printf_export", "PrjNameEx",
                           "GetBinFolder", "m_sscanf", "m_swscanf"}) {
    EXPECT_NE(dlsym(handle_, name), nullptr) << name;
  }
  const std::string command = "nm -D --defined-only " + Library();
  FILE* nm = popen(command.c_str(), "r");
  ASSERT_NE(nm, nullptr);
  std::string listing;
  char line[512];
  while (std::fgets(line, sizeof line, nm) != nullptr) listing += line;
  // A failed nm must stop the test, since an empty listing would pass the search for mangled
  // names.
  ASSERT_EQ(pclose(nm), 0);
  // The space and newline match the whole name, not part of a longer one.
  EXPECT_NE(listing.find(" run_cpt\n"), std::string::npos);
  EXPECT_EQ(listing.find(" _Z"), std::string::npos) << listing;
}

TEST_F(CptExports, HostCallsAnswer) {
  EXPECT_EQ(Find<int32_t (*)(void*)>("InitUserDLL3")(nullptr), 1);
  auto control = Find<int32_t (*)(int32_t)>("CalculationControlAction");
  for (int32_t code : {2, 2, 3, 3, 3, 4, 5, 6, 7, 8, 1, 0, -1, 99}) EXPECT_EQ(control(code), 0);
  EXPECT_EQ(Find<int32_t (*)(void*)>("run_cpt")(nullptr), -1);
  std::u16string text(5000, u'x');
  auto print = Find<int32_t (*)(const char16_t*)>("printf_export");
  // The results are ignored; both calls only have to return.
  print(text.c_str());
  print(nullptr);
}

}  // namespace
