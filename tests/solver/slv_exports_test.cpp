// The solver library's exports of the host channel, reached by name from
// the built libflowsolver.so as the host reaches them.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using ControlFn = int32_t (*)(int32_t);
using PrintfFn = int32_t (*)(const char16_t*);

class SlvExports : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string path = std::string(QV_TEST_BIN_DIR) + "/libflowsolver.so";
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
  }
  void TearDown() override {
    if (handle_ != nullptr) dlclose(handle_);
  }
  void* handle_ = nullptr;
};

TEST_F(SlvExports, ControlActionTakesEveryCode) {
  auto control = reinterpret_cast<ControlFn>(dlsym(handle_, "CalculationControlAction"));
  ASSERT_NE(control, nullptr);
  for (int32_t code : {2, 2, 3, 4, 1, 0, 5, 6, 7, 8, 9, -1}) EXPECT_EQ(control(code), 0);
}

TEST_F(SlvExports, PrintfExportTakesTextAndNull) {
  auto print = reinterpret_cast<PrintfFn>(dlsym(handle_, "printf_export"));
  ASSERT_NE(print, nullptr);
  print(u"100%s from the host\n");
  print(nullptr);
}

// The library entry sets up and tears down the memory watcher as the loader
// calls it; both calls succeed, and attaching again after a detach works.
TEST_F(SlvExports, LibraryEntryAttachesAndDetaches) {
  using EntryFn = int32_t (*)(void*, uint32_t, void*);
  auto entry = reinterpret_cast<EntryFn>(dlsym(handle_, "DllMain"));
  ASSERT_NE(entry, nullptr);
  for (uint32_t reason : {1u, 0u, 1u, 0u}) EXPECT_EQ(entry(nullptr, reason, nullptr), 1);
}

// The entry points answer without a project and without a run.
TEST_F(SlvExports, EntryPointsWithoutAProject) {
  using InitFn = int32_t (*)(void*);
  using NoArgsFn = int32_t (*)();
  using RunFn = int32_t (*)(void*);
  using StandAloneFn = int32_t (*)(void*, const wchar_t*);
  auto init = reinterpret_cast<InitFn>(dlsym(handle_, "InitUserDLL3"));
  auto disconnect = reinterpret_cast<NoArgsFn>(dlsym(handle_, "DisconnectFromCAD"));
  auto triangles = reinterpret_cast<NoArgsFn>(dlsym(handle_, "CollectGeometryTriangles"));
  auto run = reinterpret_cast<RunFn>(dlsym(handle_, "run_slv"));
  auto standAlone = reinterpret_cast<StandAloneFn>(dlsym(handle_, "run_slv_stand_alone"));
  ASSERT_TRUE(init && disconnect && triangles && run && standAlone);
  ASSERT_NE(dlsym(handle_, "SetLibPathU"), nullptr);
  ASSERT_NE(dlsym(handle_, "CollectSurfaceFeatures"), nullptr);
  EXPECT_EQ(init(nullptr), 1);
  EXPECT_EQ(disconnect(), 1);
  EXPECT_EQ(disconnect(), 1);
  EXPECT_EQ(triangles(), 1);
  EXPECT_EQ(run(nullptr), -1);
  EXPECT_EQ(standAlone(nullptr, nullptr), -1);
  EXPECT_EQ(run(nullptr), -1) << "a refused run leaves the library ready for the next";
}

// The library's own channel and log stay private: nothing else of the
// channel's modules is visible by name.
TEST_F(SlvExports, ModuleStateIsNotExported) {
  for (const char* name : {"Terminal", "slv_printf", "_Z10slv_printfPKcz", "stream_open_write2"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(dlsym(handle_, name), nullptr);
  }
}

}  // namespace
